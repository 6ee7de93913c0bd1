/*
 * Sizes and makes the reduced RGBA copy that previews compute on, and runs preview renders one at
 * a time, folding requests made during a render into a single later one.
 */
#include "dialogs/proxy.h"

#include "raster/convert.h"
#include "raster/resample.h"

#include <algorithm>
#include <utility>

namespace dialogs {

ProxySize proxy_size(int w, int h, int side) {
    if (w < 1 || h < 1 || side < 1) throw raster::Error("proxy: the image and the side must be at least 1 pixel");
    // A 1440 x 1 image with side 720 gives s = 0.5 and truncates to 720 x 0, which the floor of 1
    // lifts to 720 x 1.
    const double s = std::min({double(side) / w, double(side) / h, 1.0});
    return {std::max(1, int(w * s)), std::max(1, int(h * s))};
}

raster::Image make_proxy(const raster::Image& base, int side) {
    raster::require_nonempty(base, "proxy");
    const raster::Image rgba = raster::convert(base, raster::Mode::RGBA);
    const ProxySize p = proxy_size(rgba.width(), rgba.height(), side);
    return raster::resize(rgba, p.width, p.height, raster::Filter::Bilinear);
}

ProxySize preview_box(int label_w, int label_h) { return {std::max(1, label_w - 8), std::max(1, label_h - 8)}; }

void LatestOnly::request(std::function<void()> render) {
    if (_busy) {
        _pending = std::move(render);
        return;
    }
    _busy = true;
    // The destructor also runs when a render throws; otherwise the gate would stay busy and no
    // later request would ever render.
    struct Reset {
        LatestOnly* g;
        ~Reset() {
            g->_busy = false;
            g->_pending = nullptr;
        }
    } reset{this};
    render();
    while (_pending) {
        auto next = std::move(_pending);
        _pending = nullptr;
        next();
    }
}

}  // namespace dialogs
