// Selection masks of the studio: "L" images of the picture's size, 255
// inside, 0 outside, edges softened. They confine applied results only.
#pragma once

#include "features/studio/view.h"
#include "raster/image.h"

#include <vector>

namespace features::studio {

// The closed polygon through `pts` (picture pixels, any of them outside)
// filled on a w x h mask and blurred with sigma 1.5. Needs 3 or more points.
raster::Image lasso_mask(const std::vector<PointF>& pts, int w, int h);

// 25 + strength x 165.
inline double wand_tolerance(double strength) { return 25.0 + strength * 165.0; }
// Every pixel of the picture, joined to the clicked one or not, whose RGB
// distance from the pixel (ix, iy) is strictly below `tol` (alpha ignored),
// blurred with sigma 1. (ix, iy) must lie inside the picture.
raster::Image wand_mask(const raster::Image& rgba, int ix, int iy, double tol);

// A mask made elsewhere, stretched to w x h when its size differs (bicubic)
// and blurred with sigma 1.
raster::Image fit_mask(const raster::Image& mask, int w, int h);

// `result` over `current` through `mask`, every channel alpha included:
// round((new x m + old x (255 - m)) / 255). All three of one size.
raster::Image blend_through_mask(const raster::Image& result, const raster::Image& current, const raster::Image& mask);

}  // namespace features::studio
