// Where a picture is drawn on a canvas that shows it whole: scaled to fill the
// widget less a fixed margin (small pictures are enlarged too), and centred.
// The canvases of the pages that show one picture without zoom share it.
#pragma once

#include <QRect>
#include <QSize>

namespace core::fit {

// Free pixels kept on every side of the picture.
inline constexpr int MARGIN = 8;

// The rectangle a `pix`-sized picture is drawn into on a `widget`-sized canvas;
// the null rectangle when there is nothing to draw or no room.
QRect fit_rect(QSize widget, QSize pix);

}  // namespace core::fit
