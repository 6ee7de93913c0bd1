// Layering helpers built on the composites of enhance.h: placing an "RGBA"
// layer over a picture at an offset, and finding the visible part of a layer.
#pragma once

#include "raster/image.h"

#include <optional>

namespace raster {

// Porter-Duff "over" (straight alpha) of the "RGBA" image `src` onto the "RGBA"
// image `dst`, in place, with src's top-left corner at (x, y). Any position is
// allowed: the parts of src outside dst (negative offsets included) are dropped.
void alpha_composite_at(Image& dst, const Image& src, int x, int y);

// The smallest box [x0, x1) x [y0, y1) holding every pixel whose alpha is not 0
// ("RGBA", "LA"), or whose bands are not all 0 (other modes); nothing when there is none.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Box&) const = default;
};
std::optional<Box> content_box(const Image& img);

}  // namespace raster
