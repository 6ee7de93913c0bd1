// Basic colour correction of the toolkit: brightness, contrast, saturation and
// sharpness as factors around 1.0, colour temperature around 0.
#pragma once

#include "raster/image.h"

namespace toolkit::imaging {

// A new "RGBA" image of pil's size: the colour is enhanced in the order
// brightness, contrast, saturation, sharpness (a factor of exactly 1.0 skips its
// step), then warmed by `warmth`; the input's alpha is kept (opaque without one).
// No factor is clamped.
raster::Image adjust(const raster::Image& pil, double brightness = 1.0, double contrast = 1.0, double saturation = 1.0,
                     double sharpness = 1.0, double warmth = 0.0);

}  // namespace toolkit::imaging
