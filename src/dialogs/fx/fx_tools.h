// The widget-free half of the filter, frame and lookup-table dialog: what is
// picked, with the slider values and the frame colour, and the one call that
// applies it to the proxy for the preview or to the full image for the result.
#pragma once

#include "engines/frames/frames.h"
#include "engines/fx/fx.h"
#include "raster/image.h"
#include "toolkit/imaging_lut.h"

#include <memory>
#include <optional>
#include <variant>

namespace dialogs::fx {

// Longest side of the preview proxy, in pixels.
inline constexpr int PROXY = 720;

// Slider ranges and start values.
inline constexpr int STRENGTH_MIN = 10, STRENGTH_MAX = 100, STRENGTH_START = 60;
inline constexpr int WIDTH_MIN = 2, WIDTH_MAX = 80, WIDTH_START = 24;

// The loaded lookup table as a pick (the table itself is FxParams::lut).
struct LoadedLut {
    bool operator==(const LoadedLut&) const = default;
};

// The one thing picked: an effect, a frame or the loaded table, by id.
using Pick = std::variant<engines::fx::Fx, engines::frames::Frame, LoadedLut>;

// Everything one render reads.
struct FxParams {
    std::optional<Pick> pick;
    int strength = STRENGTH_START;                        // slider value, 10..100
    int width = WIDTH_START;                              // frame width in image pixels
    raster::Color frame_color{255, 255, 255, 255};        // alpha always 255
    std::shared_ptr<const toolkit::imaging::Lut3D> lut;  // the last table loaded
};

// The strength handed to the effect: the slider value / 100.
double effect_strength(int slider);

// The pick applied to `src`: an effect at effect_strength, a frame of `width`
// pixels in `frame_color`, or the loaded table. With nothing picked, `src`
// itself. Throws raster::Error for a table pick without a table, and whatever
// the engine throws.
raster::Image compute(const raster::Image& src, const FxParams& p);

// The frame colour as the dialog keeps it: the chosen red, green and blue, opaque.
raster::Color opaque(int r, int g, int b);

}  // namespace dialogs::fx
