// What the editor dialogs share below their widgets: the reduced preview
// copy they compute on, the box a preview pixmap is fitted into, and the
// latest-only gate of live previews.
#pragma once

#include "raster/image.h"

#include <functional>

namespace dialogs {

struct ProxySize {
    int width = 0;
    int height = 0;
    bool operator==(const ProxySize&) const = default;
};

// The preview size of a w x h image whose longer side may be at most `side`:
// s = min(side / w, side / h, 1) in double precision, each side trunc(x * s),
// at least 1. Never enlarges.
ProxySize proxy_size(int w, int h, int side);

// `base` converted to "RGBA" and resampled bilinearly to proxy_size (also when
// that is its own size, which gives a same-size copy).
raster::Image make_proxy(const raster::Image& base, int side);

// The box a preview pixmap is fitted into inside a label of label_w x label_h:
// 4 px less on every side, at least 1 x 1.
ProxySize preview_box(int label_w, int label_h);

// Runs live previews on the GUI thread so that only the newest request is
// rendered: a request that arrives while a render runs (a nested event loop,
// such as a warning box, can deliver one) does not start a second render
// inside the first; it waits, and any newer request replaces it, so one render
// follows with the state current then.
class LatestOnly {
public:
    void request(std::function<void()> render);
    bool busy() const { return _busy; }

private:
    bool _busy = false;
    std::function<void()> _pending;
};

}  // namespace dialogs
