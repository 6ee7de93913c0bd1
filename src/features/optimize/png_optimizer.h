// Lossless PNG optimisation in memory.
//
// The picture is decoded, stored again in the smallest colour type and bit
// depth that hold every sample exactly (grey, palette, no alpha, 1/2/4-bit),
// rows are filtered by several strategies and the stream is deflated by several
// compressors; the smallest file wins. Ancillary chunks that do not change how
// the picture looks are left out (text, time, background, histogram, EXIF
// without an orientation). Before anything is handed back, the new file is
// decoded again and compared sample by sample with the old one; when the two
// differ, or nothing smaller was found, the input itself comes back.
#pragma once

#include <cstdint>
#include <string>

namespace features::optimize::png_optimizer {

// The optimisation levels: more trials, more time, smaller files.
inline constexpr int LEVEL_FAST = 2;
inline constexpr int LEVEL_DEFAULT = 4;
inline constexpr int LEVEL_MAX = 6;

// Optimises the PNG file `png` (its whole bytes) at `level` (values below 3
// work as 2, 3 and 4 as 4, above 4 as 6). Returns a PNG whose decoded samples
// (alpha and the colour of transparent pixels included) equal the input's, or
// `png` itself (also for an animated PNG, whose later frames would be lost).
// Throws raster::Error when `png` is not a PNG that decodes, or holds more
// than raster::MAX_IMAGE_PIXELS pixels. The trials run on the shared worker
// threads (raster::parallel_tasks), as many as OpenCV's thread count allows.
std::string optimize_from_memory(const std::string& png, int level = LEVEL_DEFAULT);

// Whether optimize_from_memory takes a `width` x `height` picture of `depth`
// (8 or 16) bit samples, and the Error it throws for one it does not: known
// from a header, before anything is decoded.
bool fits(int64_t width, int64_t height, int depth);
void require_fits(int64_t width, int64_t height, int depth);

// The working memory that the trials of every optimize_from_memory call in
// flight share: calls side by side draw on it together, beyond what each
// holds for its picture.
inline constexpr int64_t WORK_BUDGET = int64_t(128) << 20;

// The most memory one optimize_from_memory call holds at once for a `width`
// x `height` picture of 8-bit samples at `level`: the decoded picture, its
// stored layouts and, one stage at a time, the bands of rows being ranked,
// the final coders in flight with their finalists' streams and results beside
// the smallest result so far, or the new file and its check decode. Its jobs
// in flight on `threads` threads hold at most WORK_BUDGET, so more threads
// raise the figure only up to that budget. 16-bit pictures take up to twice
// as much.
int64_t peak_bytes(int64_t width, int64_t height, int level, int threads);

// What of peak_bytes a call holds outside WORK_BUDGET, however many threads
// it has: the part that adds up when calls run side by side.
int64_t held_bytes(int64_t width, int64_t height, int level);

}  // namespace features::optimize::png_optimizer
