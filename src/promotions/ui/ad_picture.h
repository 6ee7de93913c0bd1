// The product picture of an ad as the surfaces show it: loaded from the
// picture cache only, never downloaded, refused from its header when it is
// larger than the caches keep, decoded by the program's own bounded decoder
// off the GUI thread and made to the surface's box by the toolkit's
// size-checked operations (a picture of an extreme shape never asks for more
// than its box). What is kept is the picture at the size it is shown.
#pragma once

#include "promotions/affiliate.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>

#include <functional>

namespace promotions {

// How a surface places a picture in its box.
enum class Fit {
    Cover,    // fills the box exactly, the overflow cut evenly
    Contain,  // scaled (up or down) to lie within the box, its shape kept
};

// The cached picture of `ad` made to `box`, or a null image when it has none,
// it is not cached yet, its header states no size within the caches' picture
// size or it does not decode. Long work: for a pool thread.
QImage cached_ad_picture(const promotions::affiliate::Ad& ad, QSize box, Fit fit);

// The pictures of one surface, made to its box. Lives as a child of the surface.
class AdPictures : public QObject {
public:
    AdPictures(QSize box, Fit fit, QObject* surface);

    using Show = std::function<void(const QPixmap&)>;
    // Shows the picture of `ad` through `show`: at once when it was made
    // before (a null pixmap when it has none), else a null pixmap at once and
    // the picture once cached_ad_picture has made it on the jobs pool. A later
    // call leaves the picture of an earlier one unshown.
    void show(const promotions::affiliate::Ad& ad, Show show);

private:
    QSize _box;
    Fit _fit;
    int _ticket = 0;
};

}  // namespace promotions
