// Palette quantisation, written here (no GPL quantiser is linked).
#pragma once

#include "raster/image.h"

namespace raster {

// An adaptive palette of at most `colors` entries (1..256) for an image of any
// mode; returns a "P" image. Fully transparent pixels of an "RGBA"/"LA" input
// share one palette index that the result's transparency marks transparent.
// An image with no more than `colors` distinct colours keeps them exactly.
Image quantize(const Image& img, int colors = 256, bool dither = false);

}  // namespace raster
