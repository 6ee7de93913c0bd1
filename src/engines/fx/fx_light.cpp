// Light effects: glow and lens flare.
#include "engines/fx/fx.h"
#include "engines/fx/fx_internal.h"
#include "toolkit/imaging_alpha.h"
#include "raster/draw.h"
#include "raster/filter.h"

#include <algorithm>

namespace engines::fx {

using raster::Color;
using raster::Mode;
using namespace detail;

namespace {

// A filled disc of radius r around (cx, cy). Discs wholly outside the image cover no pixel
// and are skipped, which also keeps far-away light sources out of the drawing's coordinates.
void disc(raster::Draw& draw, int w, int h, double cx, double cy, int r, Color fill) {
    if (cx + r < -1 || cx - r > w || cy + r < -1 || cy - r > h) return;
    draw.ellipse(cx - r, cy - r, cx + r, cy + r, fill);
}

}  // namespace

Image glow(const Image& pil, double amount, int radius) {
    const float k = float(finite(amount, "glow"));
    const auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    const Image blur = raster::gaussian_blur(rgb, radius);
    const Image res = map_pixels<3>(Mode::RGB, {&rgb, &blur}, [&](int, int, const uint8_t* const* p, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = screen(p[0][c], k * float(p[1][c]));
    });
    return detail::merge(res, a);
}

Image lens_flare(const Image& pil, double x, double y, double strength) {
    finite(x, "lens_flare");
    finite(y, "lens_flare");
    const float k = float(finite(strength, "lens_flare"));
    const auto [rgb, a] = detail::suffix_split(pil);
    const int w = rgb.width(), h = rgb.height(), m = std::min(w, h);
    const double cx = x * w, cy = y * h;

    Image layer(w, h, Mode::RGB);
    raster::Draw draw(layer);
    disc(draw, w, h, cx, cy, int(m * 0.55), Color(120, 90, 40));    // halo
    disc(draw, w, h, cx, cy, int(m * 0.32), Color(255, 200, 120));  // ring
    disc(draw, w, h, cx, cy, int(m * 0.16), Color(255, 240, 200));  // core
    // Ghosts on the line from the source through the centre, beyond the centre.
    for (const double t : {0.25, 0.5, 0.8, 1.2}) {
        const double gx = w / 2.0 + (w / 2.0 - cx) * t, gy = h / 2.0 + (h / 2.0 - cy) * t;
        disc(draw, w, h, gx, gy, int(m * (0.03 + 0.02 * t)), Color(90, 80, 50));
    }
    layer = raster::gaussian_blur(layer, m / 50);

    const Image res = map_pixels<3>(Mode::RGB, {&rgb, &layer}, [&](int, int, const uint8_t* const* p, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = screen(p[0][c], float(p[1][c]) * k);
    });
    return detail::merge(res, a);
}

}  // namespace engines::fx
