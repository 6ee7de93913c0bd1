// Mode conversions, bands and per-band lookup tables.
#pragma once

#include "raster/image.h"

#include <array>
#include <span>
#include <vector>

namespace raster {

// The ITU-R 601-2 luma of one colour, rounded: (299 R + 587 G + 114 B) / 1000.
inline uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    // Fixed-point 601-2 weights (0.299, 0.587, 0.114 in 16.16) with rounding.
    return uint8_t((r * 19595u + g * 38470u + b * 7471u + 0x8000u) >> 16);
}

// Converts between modes with the usual raster-library rules:
// - to "L": ITU-R 601-2 luma, rounded; alpha dropped; "1" gives 0/255.
// - "L"/"LA" to colour: grey copied to R, G, B.
// - to "RGBA"/"LA" from a mode without alpha: alpha 255, except that a
//   "transparency" entry becomes alpha (transparent palette index or per-entry
//   alpha for "P", the colour key for "L" and "RGB").
// - from "RGBA"/"LA" to a mode without alpha: the alpha is dropped (colour kept as is).
// - "P" expands through its palette. "CMYK" to RGB: (255 - ink)(255 - K) / 255, rounded;
//   RGB to "CMYK": ink 255 - R (and so on), no black.
// - "I;16" to any other mode: its 16-bit samples on the 8-bit scale, v / 257
//   rounded (sample_8_bits, depth.h); "I" and "F" to 8-bit: clipped to 0..255.
//   The one-band modes "I;16", "I" and "F" are made from those 8-bit levels.
// - to "1": threshold at 128.
// - to "P" is not a conversion here: use quantize() (quantize.h).
// A conversion to the image's own mode returns a copy (new pixels).
// Metadata (EXIF, ICC, XMP, dpi) is kept; transparency is kept only where it still means something
// (a grey key k on "L" or "1" becomes the key (k, k, k) of "RGB"),
// and a colour profile only while the samples stay in its colour model (a colour profile leaves
// with the colour when a picture turns grey, a grey one when grey becomes colour).
Image convert(const Image& img, Mode to);

// The bands of an image as one-band "L" images (for 8-bit modes).
std::vector<Image> split(const Image& img);
// Merges one-band "L" images of one size into an image of `mode`.
Image merge(Mode mode, const std::vector<Image>& bands);
// One band (0-based) as an "L" image.
Image band(const Image& img, int index);
// The alpha band of "RGBA"/"LA" as "L"; opaque "L" for other modes.
Image alpha_band(const Image& img);
// Whether every pixel of an "RGBA"/"LA" image has alpha 255; true for the
// modes without an alpha band, false for a palette or key with transparency.
bool fully_opaque(const Image& img);
// A copy of `img` whose alpha is `alpha` ("L", same size); "RGB" becomes "RGBA", "L" becomes "LA".
Image with_alpha(const Image& img, const Image& alpha);

using Table = std::array<uint8_t, 256>;

// Maps every band of an 8-bit image through one 256-entry table.
Image point(const Image& img, const Table& table);
// Maps each band through its own table (tables.size() == channels()).
Image point(const Image& img, std::span<const Table> tables);
// Builds a table from a function of the level.
template <class F>
Table make_table(F&& f) {
    Table t{};
    for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(f(v));
    return t;
}

// Clamps a real value to 0..255 and truncates it toward zero.
inline uint8_t clip_trunc(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v); }
// Clamps a real value to 0..255 and rounds it (half away from zero).
inline uint8_t clip_round(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v + 0.5); }

}  // namespace raster
