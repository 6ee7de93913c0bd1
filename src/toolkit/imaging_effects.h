// Four one-touch photo effects. Each takes an image of any mode and returns a
// new "RGBA" image whose colour carries the effect and whose alpha is the
// input's (opaque when the input had none).
#pragma once

#include "raster/image.h"

#include <array>

namespace toolkit::imaging {

// Monochrome film grain: one normal sample per pixel with standard deviation
// 255 * amount, added to R, G and B alike; a new pattern on every call.
// raster::Error for a negative amount.
raster::Image effect_grain(const raster::Image& image, double amount = 0.09);

// Darker edges: each pixel times clip(1 - strength * max(d - 0.55, 0) / 0.85, 0, 1),
// d being the distance from the centre with the half width and half height as unit.
raster::Image effect_vignette(const raster::Image& image, double strength = 0.55);

// A warm glow from (0.85 w, 0.15 h), screen-blended: glow g = clip(1 - 1.6 d, 0, 1)
// with d normalised by the full width and height, leak colour g * (255, 170, 90) * strength.
raster::Image effect_lightleak(const raster::Image& image, double strength = 0.55);

// Grey levels mapped from `dark` (black) to `light` (white).
raster::Image effect_duotone(const raster::Image& image, std::array<int, 3> dark = {28, 30, 80},
                             std::array<int, 3> light = {255, 145, 170});

}  // namespace toolkit::imaging
