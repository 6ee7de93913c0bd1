// The product picture of an ad as the surfaces show it: loaded from the
// picture cache only, never downloaded.
#pragma once

#include "promotions/affiliate.h"

#include <QPixmap>

namespace promotions {

// The cached picture of `ad`, or a null pixmap when it has none, it is not
// cached yet or the file does not decode (by the program's own bounded
// decoder) within the caches' picture size.
QPixmap cached_ad_picture(const promotions::affiliate::Ad& ad);

}  // namespace promotions
