// The optimiser's memory against its own estimate, measured: every block the
// program takes with new is counted here, so the test binary knows how many
// bytes are live at once and the most there were.
#include "features/optimize/png_optimizer.h"

#include "raster/codec.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>

namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};

void count(void* p) {
    const int64_t now = g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    count(p);
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
// The library's temporary buffers come through the nothrow form: it must be
// this file's too, or its blocks would reach this file's delete from another heap.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) count(p);
    return p;
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

namespace po = features::optimize::png_optimizer;

// The most bytes held at once while `fn` runs, above what was held before it.
template <class F>
int64_t measured_peak(F&& fn) {
    const int64_t before = g_live.load();
    g_peak.store(before);
    fn();
    return g_peak.load() - before;
}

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
                    const int64_t peak = measured_peak([&] { (void)po::optimize_from_memory(png, level); });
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

}  // namespace
