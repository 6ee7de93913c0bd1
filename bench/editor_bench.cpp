// The image editor's live previews on a 12-megapixel photo (4000 x 3000), at
// full resolution as the page renders them: one adjustment slider tick
// (adjust from the snapshot, then the straight-alpha QImage the canvas turns
// into its pixmap) and one-click filter previews at full and at 60 % strength.
// All cores, as the page runs them. Goal: a slider tick under 60 ms.
#include "features/editor/adjustments.h"
#include "raster/convert.h"
#include "toolkit/imaging_presets.h"
#include "toolkit/imaging_qt.h"

#include <benchmark/benchmark.h>

namespace {

using features::editor::AdjustValues;

const raster::Image& photo() {
    static const raster::Image img = [] {
        raster::Image im(4000, 3000, raster::Mode::RGB);
        for (int y = 0; y < im.height(); ++y) {
            uint8_t* p = im.row(y);
            for (int x = 0; x < im.width(); ++x, p += 3) {
                p[0] = uint8_t((x * 255) / 3999);
                p[1] = uint8_t((y * 255) / 2999);
                p[2] = uint8_t((x * 7 + y * 13 + ((x * y) >> 6)) & 0xFF);
            }
        }
        // The committed image is always "RGBA".
        return raster::convert(im, raster::Mode::RGBA);
    }();
    return img;
}

// One tick of each slider alone, and of all five moved at once.
void BM_SliderTick(benchmark::State& state) {
    const AdjustValues cases[] = {
        {1.2, 1.0, 1.0, 1.0, 0.0}, {1.0, 1.3, 1.0, 1.0, 0.0},  {1.0, 1.0, 1.4, 1.0, 0.0},
        {1.0, 1.0, 1.0, 1.5, 0.0}, {1.0, 1.0, 1.0, 1.0, 25.0}, {1.2, 1.3, 1.4, 1.5, 25.0},
    };
    const char* names[] = {"brightness", "contrast", "saturation", "sharpness", "warmth", "all five"};
    const AdjustValues v = cases[state.range(0)];
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        const raster::Image out = features::editor::render_adjust(photo(), v);
        benchmark::DoNotOptimize(toolkit::imaging::pil_to_qimage(out));
    }
}
BENCHMARK(BM_SliderTick)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A one-click filter preview (the preset at position 9, a colour grade, and
// position 0, the automatic treatment) at 100 % and at 60 %.
void BM_FilterPreview(benchmark::State& state) {
    const std::string& name = toolkit::imaging::PRESETS.at(size_t(state.range(0))).label;
    const int strength = int(state.range(1));
    state.SetLabel(name);
    for (auto _ : state) {
        const raster::Image out = features::editor::render_filter(photo(), name, strength);
        benchmark::DoNotOptimize(toolkit::imaging::pil_to_qimage(out));
    }
}
BENCHMARK(BM_FilterPreview)
    ->Args({9, 100})
    ->Args({9, 60})
    ->Args({0, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// The conversion alone, the part of every tick that is not the adjustment.
void BM_ToQImage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::imaging::pil_to_qimage(photo()));
}
BENCHMARK(BM_ToQImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
