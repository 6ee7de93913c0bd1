// The brush engine: one dab of a local tool, applied in place to an "RGBA" image.
//
// A dab touches the image at (cx, cy) with radius r (image pixels, may be fractional). Its box is the
// square of side size = max(2, trunc(2r)) whose top-left corner is (trunc(cx - r), trunc(cy - r)), so the
// box, the crop taken from it and the feathered mask always have one size, also where the box overhangs
// an image edge. Pixels of a crop outside the image are transparent black; the paste back drops them, so
// nothing outside the image is read from or written to.
//
// The masks are cached process-wide (at most 64 after any call) behind a lock, so dabs may run on
// several threads at once on different images.
#pragma once

#include "raster/image.h"

#include <functional>

namespace engines::brush {

using raster::Image;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int size() const { return x1 - x0; }
    bool operator==(const Box&) const = default;
};

// Receives the RGBA crop of the dab box and returns a patch of the same size (any mode that converts to
// RGBA). It must not change its argument.
using PatchFn = std::function<Image(const Image&)>;

// Blemish removal: inpainting of the disc of radius max(2, trunc(r)) from its surroundings, faded in over a
// soft edge (changes pixels up to 2r from the centre, never alpha); without the OpenCV path, a median and
// Gaussian patch through the dab frame.
void heal(Image& img, double cx, double cy, double r, double strength = 1.0);
// Clone stamp: the box around (sx, sy), taken before the dab, painted at (cx, cy).
void clone(Image& img, double cx, double cy, double sx, double sy, double r, double strength = 1.0);
void dodge(Image& img, double cx, double cy, double r, double strength = 0.5);
void burn(Image& img, double cx, double cy, double r, double strength = 0.5);
void blur(Image& img, double cx, double cy, double r, double strength = 0.6);
void sharpen(Image& img, double cx, double cy, double r, double strength = 0.6);
// Cells of `block` pixels (at least 2), laid out from the dab box's corner, each one sampled colour.
void mosaic(Image& img, double cx, double cy, double r, double block = 12);
void red_eye(Image& img, double cx, double cy, double r, double strength = 1.0);
void paint(Image& img, double cx, double cy, double r, raster::Color color = {255, 0, 0, 255}, double strength = 1.0);
// Lowers alpha only; the colour of an erased pixel stays.
void erase(Image& img, double cx, double cy, double r, double strength = 1.0);

// Internals of this folder, for its own code and its tests.
namespace detail {

// A feathered disc ("L", size x size): 255 within hardness x size / 2 of the centre (hardness clamped to
// 0..0.98), 0 from size / 2 on, a linear ramp between (truncated).
Image soft_mask(int size, double hardness = 0.5);
// The cached mask for (size, hardness rounded to two decimals). Shared: callers must not change it.
Image mask(int size, double hardness);
// The dab box: start corner (trunc(cx - r), trunc(cy - r)) plus the dab size on both axes.
Box box(double cx, double cy, double r);
// One masked dab: the patch, weakened by strength (< 1: blended with the crop, alpha included), is
// composited through the mask into the box. A box wholly outside the image changes nothing.
void paste_through(Image& img, double cx, double cy, double r, const PatchFn& patch_fn, double hardness = 0.5,
                   double strength = 1.0);

}  // namespace detail

}  // namespace engines::brush
