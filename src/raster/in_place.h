// In-place forms of operations of the raster layer, for pipelines that own
// their working picture and would otherwise pay for a fresh full-size store
// at every step. Each gives exactly the pixels of its copying form. An image
// whose pixels are shared with another handle gets a store of its own (and
// the other handles keep theirs), so these never change a copy.
#pragma once

#include "raster/image.h"

namespace raster {

// flip_left_right, into the image's own store. Metadata and palette are kept.
void flip_left_right_in_place(Image& img);

// The box [x0, x1) x [y0, y1), which must lie inside the image and not be
// empty, moved to the start of the image's own store; `img` then shows just
// that box. Metadata and palette are kept. Throws Error for a box outside the
// image.
void crop_in_place(Image& img, int x0, int y0, int x1, int y1);

}  // namespace raster
