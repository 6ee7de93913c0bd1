// Neighbourhood filters. Borders are extended by repeating the edge pixel
// unless a function says otherwise. "RGBA"/"LA" images are filtered on all
// bands (alpha included) unless a function says otherwise; callers that must
// keep the alpha split it off first.
#pragma once

#include "raster/image.h"

#include <span>

namespace raster {

// All of them take 8-bit images of any mode but "P" and return the same mode.
// Results are rounded to the nearest level and clipped to 0..255.

// Gaussian blur whose standard deviation is `radius` pixels (radius <= 0: copy; NaN: Error).
// Below 16 an exact, separable Gaussian whose kernel reaches 3 standard deviations each way;
// from 16 on three extended box filters of the same variance, whose cost does not grow with
// the radius (within a few levels of the exact kernel at hard edges).
Image gaussian_blur(const Image& img, double radius);
// Mean over a (2r+1)^2 box; fractional radii weight the outer ring by the fraction.
Image box_blur(const Image& img, double radius);
// Unsharp mask: blurred = gaussian_blur(radius); where |I - blurred| >= threshold,
// out = I + (I - blurred) * percent / 100, rounded half away from zero; elsewhere I.
Image unsharp_mask(const Image& img, double radius = 2.0, int percent = 150, int threshold = 3);
// Rank filters over a size x size window (size odd; 1 copies).
Image median_filter(const Image& img, int size = 3);
Image min_filter(const Image& img, int size = 3);
Image max_filter(const Image& img, int size = 3);
// A 3x3 or 5x5 kernel laid over each pixel's neighbourhood in reading order
// (kernel[0] weighs the upper-left neighbour): out = sum(k * I) / scale + offset,
// rounded half away from zero and clipped. scale 0 means the sum of the kernel (or 1
// when that is 0). Only "L", "LA", "RGB" and "RGBA"; alpha is not filtered, and the
// outermost size / 2 rows and columns keep their input values.
Image kernel_filter(const Image& img, int size, std::span<const double> kernel, double scale = 0, double offset = 0);

// The usual named 3x3 kernels (SMOOTH is the sharpness kernel 1 1 1 / 1 5 1 / 1 1 1).
enum class NamedFilter { Smooth, SmoothMore, Sharpen, Detail, EdgeEnhance, EdgeEnhanceMore, FindEdges, Emboss, Contour };
Image named_filter(const Image& img, NamedFilter which);

}  // namespace raster
