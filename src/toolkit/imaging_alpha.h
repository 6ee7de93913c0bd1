// The toolkit's transparency rule and warmth curve.
//
// Every colour operation of the toolkit splits the alpha off, works on the RGB
// part only and puts the alpha back, so the result is always "RGBA" with the
// input's alpha (or opaque when the input had none).
#pragma once

#include "raster/convert.h"
#include "raster/image.h"

#include <array>

#include <optional>

namespace toolkit::imaging {

struct AlphaSplit {
    raster::Image rgb;               // always "RGB"
    std::optional<raster::Image> a;  // "L" alpha band, or none
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// Alpha counts for "RGBA", "LA" and "P" with a transparency entry; everything
// else (a colour key on "L"/"RGB" included) comes back as opaque RGB.
AlphaSplit split_alpha(const raster::Image& image);
// `rgb` (converted to "RGB") with alpha `a`, or fully opaque when `a` is none.
raster::Image merge_alpha(const raster::Image& rgb, const std::optional<raster::Image>& a);
// Red + 0.6 * warmth, blue - 0.6 * warmth, each truncated toward zero and
// clamped to 0..255; green untouched. Warmth 0 hands back `rgb` itself.
raster::Image warm(const raster::Image& rgb, double warmth);
// The red, green and blue tables of _warm.
std::array<raster::Table, 3> warm_tables(double warmth);

}  // namespace detail

}  // namespace toolkit::imaging
