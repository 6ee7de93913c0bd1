// The editor's live looks without widgets: the five adjustment sliders with
// what their positions pass to the toolkit's adjust, and the one-click filter
// rendered at a strength. Both work on the full-resolution picture.
#pragma once

#include "raster/image.h"
#include "toolkit/imaging_presets.h"

#include <array>
#include <string_view>

namespace features::editor {

// One adjustment slider: its label, key, range and neutral position.
struct SliderSpec {
    std::string_view label;
    std::string_view key;
    int lo = 0;
    int hi = 0;
    int neutral = 0;
};

// The sliders in the order the page shows them.
inline constexpr std::array<SliderSpec, 5> ADJUST_SLIDERS = {{
    {"밝기", "brightness", 20, 200, 100},
    {"대비", "contrast", 20, 200, 100},
    {"채도", "saturation", 0, 200, 100},
    {"선명", "sharpness", 0, 200, 100},
    {"색온도", "warmth", -100, 100, 0},
}};

// The parameters of adjust: four factors around 1.0 and a warmth around 0.
struct AdjustValues {
    double brightness = 1.0;
    double contrast = 1.0;
    double saturation = 1.0;
    double sharpness = 1.0;
    double warmth = 0.0;
};

// The parameters for slider positions given in ADJUST_SLIDERS order: the four
// factors are position / 100, the warmth is the position itself.
AdjustValues adjust_values(const std::array<int, 5>& positions);

// Whether the values change nothing (every factor within 1e-6 of 1.0 and the
// warmth within 1e-6 of 0).
bool is_neutral(const AdjustValues& v);

// The toolkit's adjust of `base` with `v`.
raster::Image render_adjust(const raster::Image& base, const AdjustValues& v);

// The preset `id` over `base`, mixed with `base` at `strength_percent` / 100
// when that is below 1 (base x (1 - s) + result x s); unmixed at 100.
raster::Image render_filter(const raster::Image& base, toolkit::imaging::PresetId id, int strength_percent);

}  // namespace features::editor
