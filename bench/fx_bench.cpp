// Every effect and frame of the filter dialog on its preview proxy (760 x 570) and on a
// 1920 x 1080 picture, at the dialog's defaults (strength 0.6, width 24) and at its
// largest settings (strength 1.0, width 80); the effects' fallbacks beside their OpenCV paths.
// OpenCV's thread pool runs as it does in the program.
#include "toolkit/cv_switch.h"
#include "engines/frames/frames.h"
#include "engines/fx/fx.h"

#include <benchmark/benchmark.h>

namespace {

using raster::Image;

Image make_photo(int w, int h) {
    Image im(w, h, raster::Mode::RGBA);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = im.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = uint8_t((x * 255) / w);
            p[1] = uint8_t((y * 255) / h);
            p[2] = uint8_t((x * 7 + y * 13 + ((x * y) >> 6)) & 0xFF);
            p[3] = 255;
        }
    }
    return im;
}

const Image& photo(int index) {
    static const Image images[2] = {make_photo(760, 570), make_photo(1920, 1080)};
    return images[index];
}

const char* kSizes[] = {"760x570", "1920x1080"};

// range(0): row, range(1): size, range(2): 0 the defaults, 1 the largest settings.
void BM_Fx(benchmark::State& state) {
    const auto& row = engines::fx::FX[size_t(state.range(0))];
    const Image& img = photo(int(state.range(1)));
    const double v = state.range(2) ? 1.0 : 0.6;
    state.SetLabel(std::string(row.label) + " " + kSizes[state.range(1)] + (state.range(2) ? " v=1.0" : " v=0.6"));
    for (auto _ : state) benchmark::DoNotOptimize(row.apply(img, v));
}

void BM_FxFallback(benchmark::State& state) {
    toolkit::ScopedOpenCvDisabled off;
    BM_Fx(state);
}

void BM_Frame(benchmark::State& state) {
    const auto& row = engines::frames::FRAMES[size_t(state.range(0))];
    const Image& img = photo(int(state.range(1)));
    const int w = state.range(2) ? 80 : 24;
    state.SetLabel(std::string(row.label) + " " + kSizes[state.range(1)] + " w=" + std::to_string(w));
    for (auto _ : state) benchmark::DoNotOptimize(row.apply(img, w, engines::frames::kWhite));
}

}  // namespace

BENCHMARK(BM_Fx)->ArgsProduct({benchmark::CreateDenseRange(0, 18, 1), {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxFallback)->ArgsProduct({{0, 12, 16, 17}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 26, 1), {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
