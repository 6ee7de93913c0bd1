// Enhancement by a factor, blends, composites and automatic contrast.
//
// Every "enhancement by f" blends a degenerate image D with the image I:
// out = D + f * (I - D), rounded and clipped to 0..255. The alpha band of
// "RGBA"/"LA" images is carried through unchanged; the colour bands are enhanced.
#pragma once

#include "raster/convert.h"
#include "raster/image.h"

#include <array>
#include <optional>

namespace raster {

// D is black: every colour channel times f.
Image brightness(const Image& img, double f);
// D is a uniform grey at the image's mean luminance, rounded (mean + 0.5, truncated).
Image contrast(const Image& img, double f);
// D is the image's ITU-R 601-2 greyscale version.
Image color(const Image& img, double f);
// D is the image smoothed with 1 1 1 / 1 5 1 / 1 1 1 (/13); the one-pixel border stays as it is.
Image sharpness(const Image& img, double f);

// Brightness, contrast, colour and sharpness by their factors, in that order, each seeing the
// result of the one before (a factor of exactly 1 skips its step), then the red, green and blue
// bands through `after` when set: the same pixels as the calls one after another and the tables
// last, made in one pass over the picture with no store between the steps. "RGB" or "RGBA" (alpha
// carried through).
struct EnhanceChain {
    double brightness = 1.0;
    double contrast = 1.0;
    double color = 1.0;
    double sharpness = 1.0;
    std::optional<std::array<Table, 3>> after;
};
Image enhance_chain(const Image& img, const EnhanceChain& chain);

// A * (1 - t) + B * t, both of one mode and size; t is not clamped, results are clipped.
Image blend(const Image& a, const Image& b, double t);
// A * M / 255 + B * (1 - M / 255); A and B of one mode and size, M an "L" image of that size.
Image composite(const Image& a, const Image& b, const Image& mask);
// An "RGB" copy of `img` with its transparency (alpha, a palette's
// transparent entry or a colour key) composited onto `background`: what a format without
// alpha (JPEG) is to show. An image without transparency is only converted.
Image flatten(const Image& img, Color background);
// Porter-Duff "over" of straight-alpha "RGBA" images of one size: src over dst.
Image alpha_composite(const Image& dst, const Image& src);
// Pastes `src` into `dst` (in place) with its top-left corner at (x, y), clipped to dst.
// With a mask ("L", or the alpha of "RGBA"/"LA", the size of src): composite through it.
// src is converted to dst's mode first.
void paste(Image& dst, const Image& src, int x, int y);
void paste(Image& dst, const Image& src, int x, int y, const Image& mask);
// Fills a rectangle [x0, x1) x [y0, y1) of dst with one colour (clipped).
void fill_rect(Image& dst, int x0, int y0, int x1, int y1, Color c);

// Maximises contrast: per band, cuts `cutoff_low` / `cutoff_high` per cent of the
// histogram at each end and stretches the rest to 0..255 (the usual autocontrast).
Image autocontrast(const Image& img, double cutoff_low = 0.0, double cutoff_high = -1.0 /* = low */);
// Per-band histogram equalisation (ImageOps-style equalize).
Image equalize(const Image& img);
// 255 - v for every colour band (alpha kept).
Image invert(const Image& img);
// Keeps the top `bits` bits of every colour band (1..8).
Image posterize(const Image& img, int bits);
// Inverts every colour sample at or above `threshold`.
Image solarize(const Image& img, int threshold = 128);

}  // namespace raster
