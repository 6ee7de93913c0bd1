// Layering helpers built on the composites of enhance.h: placing an "RGBA"
// layer over a picture at an offset, finding the visible part of a layer, and
// giving the colour under its transparent part a meaning.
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

// A copy of the "RGBA" or "LA" image `img` in which every fully transparent
// pixel takes the colour of the nearest visible pixel (alpha above 0; the
// Euclidean distance between pixel centres; of several at one distance, any
// one). Visible pixels, partly transparent ones included, and the alpha stay
// as they are. The colour under a transparent pixel shows nothing and is
// whatever a program stored there (often black or white): an outside
// program, or a filter that reaches across edges, would carry it into the
// visible edge. A picture without a visible pixel turns black under its
// transparency; one without a transparent pixel, and every other mode, comes
// back as it is.
Image fill_hidden(const Image& img);

}  // namespace raster
