// Pixel operations on a full-HD picture: the Gaussian blur, the toolkit's
// five-factor adjustment and the sharpness enhancement, on all cores and on one. bench/compare_pil.py runs
// the same work in the common Python raster library for comparison.
#include "toolkit/imaging_adjust.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <random>

namespace {

raster::Image noise(raster::Mode mode) {
    raster::Image img(1920, 1080, mode);
    std::mt19937 gen(7);
    uint8_t* p = img.mat().data;
    for (size_t i = 0, n = img.mat().total() * img.mat().elemSize(); i < n; ++i) p[i] = uint8_t(gen());
    return img;
}

// Runs `op` with OpenCV's worker pool limited to `threads` (0: all cores).
template <class Op>
void timed(benchmark::State& state, raster::Mode mode, int threads, Op&& op) {
    const raster::Image img = noise(mode);
    const int before = cv::getNumThreads();
    if (threads > 0) cv::setNumThreads(threads);
    for (auto _ : state) benchmark::DoNotOptimize(op(img));
    cv::setNumThreads(before);
}

void BM_GaussianBlur10(benchmark::State& state, raster::Mode mode, int threads) {
    timed(state, mode, threads, [](const raster::Image& img) { return raster::gaussian_blur(img, 10.0); });
}

void BM_AdjustAllFive(benchmark::State& state, raster::Mode mode, int threads) {
    timed(state, mode, threads,
          [](const raster::Image& img) { return toolkit::imaging::adjust(img, 1.1, 1.2, 1.3, 1.4, 20); });
}

void BM_Sharpness(benchmark::State& state, raster::Mode mode, int threads) {
    timed(state, mode, threads, [](const raster::Image& img) { return raster::sharpness(img, 1.4); });
}

}  // namespace

#define PINDO_OPS_BENCH(fn)                                                                                 \
    BENCHMARK_CAPTURE(fn, rgb, raster::Mode::RGB, 0)->Unit(benchmark::kMillisecond)->UseRealTime();         \
    BENCHMARK_CAPTURE(fn, rgba, raster::Mode::RGBA, 0)->Unit(benchmark::kMillisecond)->UseRealTime();       \
    BENCHMARK_CAPTURE(fn, rgb_1thread, raster::Mode::RGB, 1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(fn, rgba_1thread, raster::Mode::RGBA, 1)->Unit(benchmark::kMillisecond)->UseRealTime()

PINDO_OPS_BENCH(BM_GaussianBlur10);
PINDO_OPS_BENCH(BM_AdjustAllFive);
PINDO_OPS_BENCH(BM_Sharpness);
