/*
 * Scales a picture by the smaller axis ratio and centres it.
 */
#include "core/fit.h"

#include <algorithm>

namespace core::fit {

QRect fit_rect(QSize widget, QSize pix) {
    const int aw = widget.width() - 2 * MARGIN, ah = widget.height() - 2 * MARGIN;
    const int iw = pix.width(), ih = pix.height();
    if (iw <= 0 || ih <= 0 || aw <= 0 || ah <= 0) return {};
    // A 100x50 picture on a 216x216 widget: min(200/100, 200/50) = 2, so 200x100 at (8, 58).
    const double scale = std::min(double(aw) / iw, double(ah) / ih);
    const int w = int(iw * scale), h = int(ih * scale);
    return QRect((widget.width() - w) / 2, (widget.height() - h) / 2, w, h);
}

}  // namespace core::fit
