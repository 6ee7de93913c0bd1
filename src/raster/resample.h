// Resampling. Colour of "RGBA"/"LA" images is premultiplied by alpha while it
// is filtered, so transparent pixels never bleed into visible ones; "P" and
// "1" images are always sampled by nearest neighbour. The support of the
// filter widens by the scale factor when shrinking (no aliasing).
#pragma once

#include "raster/image.h"

namespace raster {

enum class Filter { Nearest, Box, Bilinear, Hamming, Bicubic, Lanczos };

// How far the filter reaches on each side of an output sample when it
// shrinks, in output samples (whole ones, rounded up).
int filter_reach(Filter filter);

// Resamples to width x height (both >= 1). The mode is kept, except that an
// "L" or "RGB" image with a colour key is filtered with the key as alpha and
// comes back "LA" or "RGBA" (nearest keeps the mode and the key); metadata is kept.
// A target that require_output_size (raster/memory.h) refuses is an Error
// before anything is allocated.
Image resize(const Image& img, int width, int height, Filter filter = Filter::Lanczos);
// Resamples the box (x0, y0, x1, y1) of the source (in source pixels, may be fractional) to width x height.
Image resize_box(const Image& img, int width, int height, double x0, double y0, double x1, double y1,
                 Filter filter = Filter::Lanczos);

}  // namespace raster
