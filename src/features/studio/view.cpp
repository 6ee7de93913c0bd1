/*
 * Computes the zoom and offsets that place a picture on the canvas, and words the zoom for
 * display.
 */
#include "features/studio/view.h"

#include <algorithm>
#include <cmath>

namespace features::studio {

void StudioView::fit(double W, double H, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const double z = std::min((W - 20) / w, (H - 20) / h);
    zoom = std::max(FIT_MIN, std::min(FIT_MAX, z));
    offx = (W - w * zoom) / 2;
    offy = (H - h * zoom) / 2;
}

void StudioView::zoom_to(double z, double cx, double cy) {
    // Taken before zoom changes, as w2i reads the current zoom and offsets; the offsets below then
    // bring this picture point back under (cx, cy).
    const PointF anchor = w2i(cx, cy);
    zoom = std::max(ZOOM_MIN, std::min(ZOOM_MAX, z));
    offx = cx - anchor.x * zoom;
    offy = cy - anchor.y * zoom;
}

std::string zoom_status(double zoom, int w, int h) {
    const long long pct = static_cast<long long>(std::trunc(zoom * 100.0));
    return std::to_string(pct) + "%  \u00B7  " + std::to_string(w) + "\u00D7" + std::to_string(h);
}

}  // namespace features::studio
