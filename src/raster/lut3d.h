// Three-dimensional colour lookup tables and their trilinear application.
#pragma once

#include "raster/image.h"

#include <array>
#include <optional>
#include <vector>

namespace raster {

// A colour lookup table with n lattice points on each axis (2 <= n <= 65) and
// three output channels. Entries are ordered with the red index changing
// fastest, then green, then blue: entry (r, g, b) is number (b * n + g) * n + r.
// Each entry holds the output red, green and blue as reals, 0.0 meaning 0 and
// 1.0 meaning 255; values outside 0..1 are kept and clip when applied.
// A table never changes once built, so it may be shared between threads.
class Lut3D {
public:
    static constexpr int kMinSize = 2;
    static constexpr int kMaxSize = 65;

    // Throws Error unless kMinSize <= size <= kMaxSize and rgb holds 3 * size^3 values.
    Lut3D(int size, const std::vector<float>& rgb);

    int size() const { return _size; }
    // The entry at lattice indices (r, g, b), each 0..size-1.
    std::array<float, 3> entry(int r, int g, int b) const;

    // Entries padded to four floats each, in entry order (for the interpolation loop).
    const float* padded() const { return _cells.data(); }

private:
    int _size = 0;
    std::vector<float> _cells;
};

// Maps every pixel through the table by trilinear interpolation: the channel
// values (R, G, B) sit at lattice position (R, G, B) / 255 * (n - 1); each output
// channel is interpolated over the eight surrounding entries, scaled by 255,
// rounded and clipped to 0..255. The image is taken as "RGB" (other modes are
// converted first, dropping any alpha); the result is "RGB".
Image apply_lut3d(const Image& img, const Lut3D& lut);
// The same with an alpha band put back in the one pass: the result is "RGBA"
// with the alpha of `alpha` (an "L" image of img's size), or 255 everywhere.
Image apply_lut3d(const Image& img, const Lut3D& lut, const std::optional<Image>& alpha);

}  // namespace raster
