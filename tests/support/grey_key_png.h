// Grey PNGs of 1, 2, 4 and 8 bits whose one transparent grey is a tRNS key,
// written by libpng, and a check of what a route made of them.
#pragma once

#include "raster/image.h"

#include <cstdint>
#include <string>

namespace testutil {

// The transparent level of the grey-key pictures of `depth` bits.
int grey_key(int depth);
// The level (0 .. 2^depth - 1) at (x, y): the key on a third of the pixels,
// in 2 x 2 blocks, and other levels around them.
int grey_key_level(int depth, int x, int y);
// A `w` x `h` grey PNG of `depth` bits with grey_key_level samples and
// grey_key(depth) as its tRNS key, its rows stored undeflated.
std::string grey_key_png(int depth, int w, int h);

struct GreyKeyCheck {
    int64_t transparent = 0;   // pixels of the source's key
    int64_t kept = 0;          // of those, transparent in the result
    int64_t wrong_opaque = 0;  // other pixels not of their own grey, opaque
};
// Compares `out` (any mode; the same size as the source) with the picture grey_key_png made.
GreyKeyCheck check_grey_key(const raster::Image& out, int depth);

}  // namespace testutil
