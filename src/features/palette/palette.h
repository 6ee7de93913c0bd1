// The palette page below its widgets: a colour's HEX code and the dominant
// colours of a picture, most dominant first.
#pragma once

#include "raster/dominant.h"
#include "raster/image.h"

#include <QString>

#include <vector>

namespace features::palette {

using Rgb = raster::Rgb;

// At most `count` (1..) dominant colours of a picture of any mode (only its
// visible pixels count, see raster::DominantColors). The extractor is asked for one colour more
// than wanted and the list is cut to `count`, never filled up; where the
// palette cannot be built the result is the one dominant colour. Throws
// raster::Error when even that fails (a picture without pixels).
std::vector<Rgb> extract_palette(const raster::Image& image, int count);

// Internals of this folder, for its own code and its tests.
namespace detail {

// "#RRGGBB" in upper-case hexadecimal.
QString hex(const Rgb& rgb);

}  // namespace detail

}  // namespace features::palette
