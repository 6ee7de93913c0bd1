// Speed of the colour corrections on a preview proxy (760 x 570) and a full photo (4032 x 3024), and of
// single brush dabs of radius 40. Targets: each tone and hue correction under 8 ms on the proxy and under
// 250 ms on the photo; one dab under 2 ms.
#include "engines/brush/brushes.h"
#include "engines/color/coloredit.h"
#include "toolkit/cv_switch.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <random>

namespace ce = engines::color;
namespace br = engines::brush;
using raster::Image;
using raster::Mode;

namespace {

// A photo-like RGBA picture: smooth colour gradients with noise, so every hue and tone occurs.
Image photo(int w, int h) {
    static std::map<std::pair<int, int>, Image> made;
    auto& img = made[{w, h}];
    if (!img.empty()) return img;
    img = Image(w, h, Mode::RGBA);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const unsigned n = rng();
            p[0] = uint8_t((x * 255 / w + (n & 31)) & 255);
            p[1] = uint8_t((y * 255 / h + ((n >> 5) & 31)) & 255);
            p[2] = uint8_t(((x + y) * 128 / (w + h) + ((n >> 10) & 63)) & 255);
            p[3] = uint8_t(255 - ((n >> 16) & 15));
        }
    }
    return img;
}

using Op = std::function<Image(const Image&)>;

void run(benchmark::State& state, const Op& op) {
    const Image img = photo(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(op(img));
    state.SetItemsProcessed(state.iterations() * img.pixel_count());
}

#define CORRECTION(name, body)                                                                      \
    void BM_##name(benchmark::State& s) { run(s, [](const Image& i) { return body; }); }             \
    BENCHMARK(BM_##name)->Args({760, 570})->Args({4032, 3024})->Unit(benchmark::kMillisecond)->UseRealTime()

// Tone
CORRECTION(temp_tint, ce::temp_tint(i, 30, -10));
CORRECTION(levels, ce::levels(i, 10, 240, 1.4, 0, 255));
CORRECTION(curves, ce::curves(i, {{0, 0}, {64, 50}, {192, 210}, {255, 255}}, {{0, 10}, {255, 240}}));
CORRECTION(highlights_shadows, ce::highlights_shadows(i, -30, 40, 10, -10));
CORRECTION(color_balance, ce::color_balance(i, {20, 0, -20}, {0, 0, 0}, {-10, 5, 10}));
// Hue and saturation
CORRECTION(hsl_three_bands, ce::hsl(i, {{ce::BandId::Red, {20, 10, 0}},
                                        {ce::BandId::Green, {0, 30, -10}},
                                        {ce::BandId::Blue, {-10, 0, 20}}}));
CORRECTION(hsl_all_bands, ce::hsl(i, {{ce::BandId::Red, {20, 10, 5}},
                                      {ce::BandId::Orange, {5, 10, 5}},
                                      {ce::BandId::Yellow, {5, 10, 5}},
                                      {ce::BandId::Green, {5, 10, 5}},
                                      {ce::BandId::Cyan, {5, 10, 5}},
                                      {ce::BandId::Blue, {5, 10, 5}},
                                      {ce::BandId::Purple, {5, 10, 5}},
                                      {ce::BandId::Magenta, {5, 10, 5}}}));
CORRECTION(vibrance, ce::vibrance(i, 40));
CORRECTION(saturation, ce::saturation(i, 25));
CORRECTION(point_color, ce::point_color(i, 0, 45));
CORRECTION(replace_color, ce::replace_color(i, 0, 120, 35));
CORRECTION(gradient_map, ce::gradient_map(i));
// Automatic and detail (one-shot or chain steps; no target of their own)
CORRECTION(auto_white_balance, ce::auto_white_balance(i));
CORRECTION(auto_levels, ce::auto_levels(i));
CORRECTION(auto_contrast, ce::auto_contrast(i));
CORRECTION(clarity, ce::clarity(i, 40));
CORRECTION(sharpen, ce::sharpen(i, 40));

void BM_noise_reduce_proxy(benchmark::State& s) {
    run(s, [](const Image& i) { return ce::noise_reduce(i, 0.5); });
}
BENCHMARK(BM_noise_reduce_proxy)->Args({760, 570})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_noise_reduce_fallback(benchmark::State& s) {
    toolkit::ScopedOpenCvDisabled no_cv;
    run(s, [](const Image& i) { return ce::noise_reduce(i, 0.5); });
}
BENCHMARK(BM_noise_reduce_fallback)->Args({760, 570})->Args({4032, 3024})->Unit(benchmark::kMillisecond)->UseRealTime();

// One dab of radius 40 in the middle of a 2000 x 1500 picture; each iteration dabs a fresh spot of the
// same picture, as a stroke does.
using Dab = std::function<void(Image&, double, double)>;

void dab(benchmark::State& state, const Dab& d) {
    Image img = photo(2000, 1500).clone();
    int i = 0;
    for (auto _ : state) {
        const double cx = 200 + (i * 37) % 1600, cy = 200 + (i * 53) % 1100;
        d(img, cx, cy);
        ++i;
    }
}

#define DAB(name, body)                                                                            \
    void BM_dab_##name(benchmark::State& s) { dab(s, [](Image& img, double cx, double cy) { body; }); } \
    BENCHMARK(BM_dab_##name)->Unit(benchmark::kMicrosecond)

DAB(heal, br::heal(img, cx, cy, 40));
DAB(clone, br::clone(img, cx, cy, cx + 90, cy + 30, 40));
DAB(dodge, br::dodge(img, cx, cy, 40));
DAB(burn, br::burn(img, cx, cy, 40));
DAB(blur, br::blur(img, cx, cy, 40));
DAB(sharpen, br::sharpen(img, cx, cy, 40));
DAB(mosaic, br::mosaic(img, cx, cy, 40));
DAB(red_eye, br::red_eye(img, cx, cy, 40));
DAB(paint, br::paint(img, cx, cy, 40, raster::Color(10, 200, 30, 255), 0.7));
DAB(erase, br::erase(img, cx, cy, 40, 0.5));

void BM_dab_heal_fallback(benchmark::State& s) {
    toolkit::ScopedOpenCvDisabled no_cv;
    dab(s, [](Image& img, double cx, double cy) { br::heal(img, cx, cy, 40); });
}
BENCHMARK(BM_dab_heal_fallback)->Unit(benchmark::kMicrosecond);

}  // namespace
