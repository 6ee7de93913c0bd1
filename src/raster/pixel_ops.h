// Building blocks of the pixel loops of the raster layer and the toolkit: row-parallel
// bands, the rounding of blends, band layouts and tables over pairs of samples.
#pragma once

#include "raster/convert.h"
#include "raster/image.h"
#include "raster/parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace raster::detail {

// The pixel store of a const image as a Mat, for the pixel loops of this layer
// that hand it to helpers written over `const cv::Mat&`. Those helpers only
// read it; code outside the raster layer and the toolkit reads through
// ConstMat and never sees a Mat of a const image.
struct PixelAccess {
    static const cv::Mat& of(const Image& img) { return img._mat; }
    static const cv::Mat& of(const ConstMat& view) { return view._m; }
};
inline const cv::Mat& pixels(const Image& img) { return PixelAccess::of(img); }
inline const cv::Mat& pixels(const ConstMat& view) { return PixelAccess::of(view); }

// Calls fn(y0, y1) over [0, rows) in bands. Small jobs run on the calling
// thread; large ones are cut into a few bands per worker thread (not one band
// per row: neighbourhood filters pay their border rows once per band).
template <class F>
void parallel_rows(int rows, int64_t samples, F&& fn) {
    constexpr int64_t kSerialBelow = 1 << 18;
    const int threads = std::max(1, cv::getNumThreads());
    if (samples < kSerialBelow || threads == 1 || rows < 2) {
        fn(0, rows);
        return;
    }
    const int bands = std::min(rows, threads * 2);
    parallel_for(
        cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); }, bands);
}

// Porter-Duff "over" of w straight-alpha RGBA pixels `s` onto `d`, written to
// `o`, which may be `d` itself: each pixel is read before it is written.
void over_row(const uint8_t* d, const uint8_t* s, uint8_t* o, int w);

// The rounding of every blend-style result: half away from zero, clipped to
// 0..255. Results are computed in double precision; one that lies within 1e-9
// below a half counts as that half, so decimal factors such as 0.3 or 1.1 round
// as they read on paper rather than as their nearest binary value happens to fall.
inline uint8_t round_clip(double v) { return clip_round(v + 1e-9); }

// D + f * (I - D), the enhancement blend, rounded and clipped.
inline uint8_t mix(double d, double i, double f) { return round_clip(d + f * (i - d)); }

// How an image's bands divide into colour and alpha.
struct BandLayout {
    int colour = 0;      // colour bands, first in each pixel
    int total = 0;       // all bands
    bool alpha = false;  // the last band is alpha
};

// The layout of an "L", "LA", "RGB" or "RGBA" image; any other mode raises
// Error naming the operation.
BandLayout colour_layout(const Image& img, const char* what);
// Raises Error unless `img` holds 8-bit samples that are not palette indices.
void require_8bit_samples(const Image& img, const char* what);

// A new image of img's mode, palette and metadata over `pixels`.
Image derived(const Image& img, cv::Mat pixels);

// A table of an operation on pairs of samples: t[(d << 8) | i].
using PairTable = std::vector<uint8_t>;
template <class F>
PairTable make_pair_table(F&& f) {
    PairTable t(65536);
    for (int d = 0; d < 256; ++d)
        for (int i = 0; i < 256; ++i) t[size_t(d << 8 | i)] = uint8_t(f(d, i));
    return t;
}
// out[k] = t[d[k], i[k]] for every sample of two 8-bit stores of one size and type.
cv::Mat apply_pair_table(const cv::Mat& d, const cv::Mat& i, const PairTable& t);

// Maps colour band c through colour[c] (or every colour band through colour[0]
// when only one table is given); the alpha band is kept.
Image point_colour(const Image& img, const BandLayout& bands, std::span<const Table> colour);
inline Image point_colour(const Image& img, const BandLayout& bands, const Table& colour) {
    return point_colour(img, bands, std::span<const Table>(&colour, 1));
}

}  // namespace raster::detail
