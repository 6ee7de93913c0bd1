// Sample depth.
#pragma once

#include "raster/image.h"

#include <cstdint>

namespace raster {

// A 16-bit sample on the 8-bit scale: v / 257, rounded (65535 is white as 255
// is, 257 k is k). No value lies half-way, so there is nothing to break a tie.
// Every conversion of "I;16" samples to 8 bits goes through this.
constexpr uint8_t sample_8_bits(uint16_t v) { return uint8_t((unsigned(v) + 128u) / 257u); }

// An "I;16" picture scaled to 8-bit "L" (sample_8_bits), so that a 16-bit grey
// file keeps its look when it is stored again with 8-bit samples. Any other
// picture comes back as it is (the same pixels). A grey key becomes alpha:
// "LA", transparent exactly where the 16-bit samples equal the key.
Image to_8_bits(const Image& img);

}  // namespace raster
