// The optimiser's memory against its own estimate, measured: every block the
// program takes, through new or the C allocator (the coders' own state), is
// counted, so the test binary knows how many bytes are live at once and the
// most there were.
#include "features/optimize/png_optimizer.h"

#include "raster/codec.h"
#include "support/heap_count.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <random>
#include <utility>

namespace {

namespace po = features::optimize::png_optimizer;

// A photo-like picture: smooth shading under sensor noise, opaque.
std::string photo_png(int w, int h) {
    std::mt19937 rng(4);
    const raster::Image img = testutil::make_image(w, h, raster::Mode::RGBA, [&](int x, int y) {
        const int n = int(rng() % 9) - 4;
        return raster::Color(uint8_t(std::clamp(x * 200 / w + n, 0, 255)), uint8_t(std::clamp(y * 200 / h + n, 0, 255)),
                             uint8_t(std::clamp(90 + ((x / 40 + y / 40) % 3) * 50 + n, 0, 255)), 255);
    });
    return raster::encode(img, {.format = "PNG", .compress_level = 1});
}

std::string noise_png(int w, int h) {
    std::mt19937 rng(5);
    const raster::Image img = testutil::make_image(w, h, raster::Mode::RGBA, [&](int, int) {
        const uint32_t v = rng();
        return raster::Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
    });
    return raster::encode(img, {.format = "PNG", .compress_level = 1});
}

// The estimate holds the measured peak at every level on one thread and on
// several. Noise is the case it is written for: every deflated result is as
// large as its stream, and the estimate is within a finalist's stream of the
// peak, so one that left the finalists' streams out would fall below it.
// The 480 x 360 pictures are one band of work; 1030 x 1030 makes two,
// ranked apart (the other levels rank as the lowest does, and take long there).
TEST(PngOptimizerMemory, PeakStaysWithinTheEstimateAtEveryLevel) {
    const int threads = cv::getNumThreads();
    for (const auto& [w, h] : {std::pair{480, 360}, std::pair{1030, 1030}}) {
        for (const std::string& png : {photo_png(w, h), noise_png(w, h)}) {
            for (const int level : {po::LEVEL_FAST, po::LEVEL_DEFAULT, po::LEVEL_MAX}) {
                if (w > 480 && level != po::LEVEL_FAST) continue;
                for (const int t : {1, 4}) {
                    cv::setNumThreads(t);
                    const int64_t peak =
                        testutil::heap::peak_while([&] { (void)po::optimize_from_memory(png, level); });
                    EXPECT_LE(peak, po::peak_bytes(w, h, level, t))
                        << w << "x" << h << ", level " << level << ", " << t << " threads";
                    // What adds up beside other calls leaves out only the working budget.
                    EXPECT_LE(peak, po::held_bytes(w, h, level) + po::WORK_BUDGET);
                }
            }
        }
    }
    cv::setNumThreads(threads);
}

// On many threads the working budget, not the threads, bounds what the jobs
// hold: a noisy picture of six bands, whose eighteen ranking jobs each take
// about thirteen mebibytes, more than fit in the budget at once.
TEST(PngOptimizerMemory, ManyThreadsStayWithinTheWorkingBudget) {
    const int threads = cv::getNumThreads();
    const int w = 1024, h = 6 * 1023;
    const std::string png = noise_png(w, h);
    cv::setNumThreads(16);
    const int64_t peak = testutil::heap::peak_while([&] { (void)po::optimize_from_memory(png, po::LEVEL_FAST); });
    cv::setNumThreads(threads);
    EXPECT_LE(peak, po::peak_bytes(w, h, po::LEVEL_FAST, 16));
    EXPECT_LE(peak, po::held_bytes(w, h, po::LEVEL_FAST) + po::WORK_BUDGET);
}

// A final coder of a noisy picture of thirty million bytes of rows needs more
// than half the working budget, so however many threads there are the coders
// run one at a time: on four threads, where they hold more than the ranking
// does, the most held is what one thread holds.
TEST(PngOptimizerMemory, CodersLargerThanHalfTheBudgetRunOneAtATime) {
    const int threads = cv::getNumThreads();
    const int w = 2740, h = 2740;
    const std::string png = noise_png(w, h);
    int64_t peak[2] = {};
    for (const int t : {1, 4}) {
        cv::setNumThreads(t);
        peak[t > 1] = testutil::heap::peak_while([&] { (void)po::optimize_from_memory(png, po::LEVEL_FAST); });
    }
    cv::setNumThreads(threads);
    // A second coder beside the first would hold its own result, some thirty
    // million bytes; the threads' own small buffers come and go beside the
    // coder (some megabytes, more under a sanitizer's allocator).
    EXPECT_LE(peak[1], peak[0] + (int64_t(12) << 20));
}

}  // namespace
