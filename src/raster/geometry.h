// Crops, flips, rotations and affine / perspective transforms.
#pragma once

#include "raster/image.h"
#include "raster/resample.h"

#include <array>

namespace raster {

// The box [x0, x1) x [y0, y1); parts outside the image are zero (transparent, black, index 0).
Image crop(const Image& img, int x0, int y0, int x1, int y1);
Image flip_left_right(const Image& img);
Image flip_top_bottom(const Image& img);
Image rotate90(const Image& img);   // counter-clockwise
Image rotate180(const Image& img);
Image rotate270(const Image& img);  // counter-clockwise by 270 = clockwise by 90
Image transpose(const Image& img);  // mirror over the main diagonal
Image transverse(const Image& img); // mirror over the other diagonal

// Rotates counter-clockwise by `degrees` around the centre. With expand the
// canvas grows to the turned picture's bounding box, taken outward to whole
// pixels; uncovered pixels get `fill` (default: zero, i.e. transparent for
// "RGBA"). Half turns, and quarter turns with expand or of square images, move
// pixels exactly. Sampling: nearest, bilinear or bicubic (others fail);
// "P" and "1" always nearest; colour of "RGBA"/"LA" weighted by alpha.
Image rotate(const Image& img, double degrees, Filter filter = Filter::Nearest, bool expand = false,
             std::optional<Color> fill = std::nullopt);

// Inverse-mapped affine transform: the output pixel (x, y) takes the source at
// (a x + b y + c, d x + e y + f), with coefficients {a, b, c, d, e, f}.
// Coordinates are continuous with pixel centres at +0.5: the centre of output
// pixel (i, j) is mapped, and a point outside the source [0, w) x [0, h) gives
// `fill` (default zero); inside, the edge pixels repeat for the interpolation.
Image affine(const Image& img, int width, int height, const std::array<double, 6>& coeffs,
             Filter filter = Filter::Bilinear, std::optional<Color> fill = std::nullopt);
// Inverse-mapped perspective transform: source = ((a x + b y + c) / (g x + h y + 1),
// (d x + e y + f) / (g x + h y + 1)), coefficients {a, b, c, d, e, f, g, h}.
Image perspective(const Image& img, int width, int height, const std::array<double, 8>& coeffs,
                  Filter filter = Filter::Bilinear, std::optional<Color> fill = std::nullopt);
// Coefficients of the perspective map that takes the four output corners `dst` onto source points `src`.
std::array<double, 8> perspective_coeffs(const std::array<std::array<double, 2>, 4>& dst,
                                         const std::array<std::array<double, 2>, 4>& src);

// Adds borders of the given widths on each side, in `fill`.
Image expand(const Image& img, int left, int top, int right, int bottom, Color fill);

}  // namespace raster
