// Dominant colours of a picture by modified median cut: the colour space of a
// 5-bit histogram of sampled pixels is cut into boxes, first always splitting
// the box holding most pixels, and for the last quarter of the boxes the one
// with the largest pixels × volume product, so that large areas of a little
// used colour still get an entry. Each box gives its mean colour. The result
// is deterministic.
#pragma once

#include "raster/image.h"

#include <array>
#include <vector>

namespace raster {

using Rgb = std::array<int, 3>;

class DominantColors {
public:
    // Pixels at or below this alpha are not seen, so the fringe of a cut-out
    // does not weigh as much as its subject.
    static constexpr int VISIBLE_ALPHA = 16;

    // Any mode: grey and palette pictures are read as RGB. Where the picture
    // has alpha, only pixels with alpha above VISIBLE_ALPHA count; a picture
    // with no such pixel counts all of them (the hidden colour then counts).
    // Keeps a handle to the picture.
    explicit DominantColors(const Image& img);

    // At most `n` (2..256) colours, most dominant first. `quality` is the
    // sampling stride: every quality-th pixel in reading order counts (1..).
    // Throws Error for an n out of range or a picture without pixels.
    std::vector<Rgb> palette(int n, int quality = 5) const;

    // The most dominant colour (the first of a palette of 5).
    Rgb dominant(int quality = 5) const;

private:
    Image _img;
};

}  // namespace raster
