/*
 * Branches on the type held by the pick, so one call serves effects, frames and lookup tables.
 */
#include "dialogs/fx/fx_tools.h"

#include <algorithm>

namespace dialogs::fx {

double effect_strength(int slider) { return slider / 100.0; }

raster::Image compute(const raster::Image& src, const FxParams& p) {
    if (!p.pick) return src;
    if (const auto* fx = std::get_if<engines::fx::Fx>(&*p.pick))
        return engines::fx::apply_fx(src, *fx, effect_strength(p.strength));
    if (const auto* frame = std::get_if<engines::frames::Frame>(&*p.pick))
        return engines::frames::apply_frame(src, *frame, p.width, p.frame_color);
    // Only a LoadedLut pick gets here; its table is stored apart from it and may be null.
    if (!p.lut) throw raster::Error("no lookup table is loaded");
    return toolkit::imaging::apply_cube_lut(src, *p.lut);
}

raster::Color opaque(int r, int g, int b) {
    // Clamps before narrowing: 300 becomes 255 instead of wrapping to 44.
    auto c = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    return raster::Color(c(r), c(g), c(b), 255);
}

}  // namespace dialogs::fx
