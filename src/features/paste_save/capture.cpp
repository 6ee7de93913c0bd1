#include "features/paste_save/capture.h"

#include "toolkit/imaging_qt.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace features::paste_save::capture {

std::optional<raster::Image> capture_full() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QPixmap pix = screen->grabWindow(0);
    if (pix.isNull()) return std::nullopt;
    const QImage img = pix.toImage();
    if (img.isNull()) return std::nullopt;
    return toolkit::imaging::qimage_to_pil(img);
}

// Built from the corner extremes and the distance dragged: QRect's
// corner constructor counts both corners (one pixel too many each way), and
// normalized() treats a reversed rectangle differently across Qt versions.
QRect selection_rect(QPoint a, QPoint b) {
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

bool selection_is_large_enough(const QRect& r) { return r.width() > 4 && r.height() > 4; }

}  // namespace features::paste_save::capture
