// Sample depth.
#pragma once

#include "raster/image.h"

namespace raster {

// An "I;16" picture scaled to 8-bit "L" (value / 257, rounded), so that a
// 16-bit grey file keeps its look when it is stored again with 8-bit samples
// (a mode conversion would clip everything above 255 to white). Any other
// picture comes back as it is (the same pixels). A grey key becomes alpha:
// "LA", transparent exactly where the 16-bit samples equal the key.
Image to_8_bits(const Image& img);

}  // namespace raster
