/*
 * Turns slider positions into adjustment values and renders adjustments and filters as new
 * pictures. The base is only read, so the same base can be rendered again for each new slider
 * position.
 */
#include "features/editor/adjustments.h"

#include "raster/enhance.h"
#include "toolkit/imaging_adjust.h"
#include "toolkit/imaging_presets.h"

#include <cmath>

namespace features::editor {

AdjustValues adjust_values(const std::array<int, 5>& p) {
    return {p[0] / 100.0, p[1] / 100.0, p[2] / 100.0, p[3] / 100.0, double(p[4])};
}

bool is_neutral(const AdjustValues& v) {
    // Written as a negated less-than so that a NaN factor counts as a change.
    for (double f : {v.brightness, v.contrast, v.saturation, v.sharpness})
        if (!(std::abs(f - 1.0) < 1e-6)) return false;
    return std::abs(v.warmth) < 1e-6;
}

raster::Image render_adjust(const raster::Image& base, const AdjustValues& v) {
    return toolkit::imaging::adjust(base, v.brightness, v.contrast, v.saturation, v.sharpness, v.warmth);
}

raster::Image render_filter(const raster::Image& base, toolkit::imaging::PresetId id, int strength_percent) {
    raster::Image res = toolkit::imaging::apply_preset(base, id);
    const double s = strength_percent / 100.0;
    if (s < 1.0) res = raster::blend(base, res, s);
    return res;
}

}  // namespace features::editor
