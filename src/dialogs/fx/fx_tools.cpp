#include "dialogs/fx/fx_tools.h"

#include "engines/frames/frames.h"
#include "engines/fx/fx.h"

#include <algorithm>

namespace dialogs::fx {

double effect_strength(int slider) { return slider / 100.0; }

raster::Image compute(const raster::Image& src, const FxParams& p) {
    if (!p.pick) return src;
    const Pick& k = *p.pick;
    if (k.kind == KIND_FX) return engines::fx::apply_fx(src, k.name, effect_strength(p.strength));
    if (k.kind == KIND_FRAME) return engines::frames::apply_frame(src, k.name, p.width, p.frame_color);
    if (k.kind == KIND_LUT) {
        if (!p.lut) throw raster::Error("no lookup table is loaded");
        return toolkit::imaging::apply_cube_lut(src, *p.lut);
    }
    return src;
}

raster::Color opaque(int r, int g, int b) {
    auto c = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    return raster::Color(c(r), c(g), c(b), 255);
}

}  // namespace dialogs::fx
