// The product picture of an ad as the surfaces show it: loaded from the
// picture cache only, never downloaded, and made to the surface's box by the
// toolkit's size-checked operations (a picture of an extreme shape never
// asks for more than its box).
#pragma once

#include "promotions/affiliate.h"

#include <QPixmap>
#include <QSize>

namespace promotions {

// How a surface places a picture in its box.
enum class Fit {
    Cover,    // fills the box exactly, the overflow cut evenly
    Contain,  // scaled (up or down) to lie within the box, its shape kept
};

// The cached picture of `ad` made to `box`, or a null pixmap when it has none,
// it is not cached yet or the file does not decode (by the program's own
// bounded decoder) within the caches' picture size.
QPixmap cached_ad_picture(const promotions::affiliate::Ad& ad, QSize box, Fit fit);

}  // namespace promotions
