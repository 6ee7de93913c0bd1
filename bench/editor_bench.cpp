// The image editor's live previews on a 12-megapixel photo (4000 x 3000), at
// full resolution as the page renders them: one adjustment slider tick
// (adjust from the snapshot, then the straight-alpha QImage the canvas turns
// into its pixmap) and one-click filter previews at full and at 60 % strength.
// All cores, as the page runs them. Goal: a slider tick under 20 ms for one
// slider and under 40 ms for all five on a quiet machine, on the drawn photo
// and on a real one (BM_SliderTickRealPhoto). BM_SliderTickSteps
// is the peer run in the same process: the same tick made by the raster
// steps one after another on the split colour bands, as ticks were made before
// (max_diff: the largest difference of the one-pass tick from it).
#include "features/editor/adjustments.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "real_photo.h"
#include "toolkit/imaging_alpha.h"
#include "toolkit/imaging_presets.h"
#include "toolkit/imaging_qt.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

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
const AdjustValues kCases[] = {
    {1.2, 1.0, 1.0, 1.0, 0.0}, {1.0, 1.3, 1.0, 1.0, 0.0},  {1.0, 1.0, 1.4, 1.0, 0.0},
    {1.0, 1.0, 1.0, 1.5, 0.0}, {1.0, 1.0, 1.0, 1.0, 25.0}, {1.2, 1.3, 1.4, 1.5, 25.0},
};
const char* kNames[] = {"brightness", "contrast", "saturation", "sharpness", "warmth", "all five"};

// Ticks of the case `state.range(0)` on `base`.
void ticks(benchmark::State& state, const raster::Image& base) {
    const AdjustValues v = kCases[state.range(0)];
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        const raster::Image out = features::editor::render_adjust(base, v);
        benchmark::DoNotOptimize(toolkit::imaging::pil_to_qimage(out));
    }
}

void BM_SliderTick(benchmark::State& state) { ticks(state, photo()); }
BENCHMARK(BM_SliderTick)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ticks on a real photograph (Debian's mate-backgrounds, cut to 4000 x 3000).
void BM_SliderTickRealPhoto(benchmark::State& state) {
    const raster::Image* whole = bench_photos::real_photo_or_skip(state);
    if (!whole) return;
    static const raster::Image real = raster::convert(raster::crop(*whole, 820, 86, 4820, 3086), raster::Mode::RGBA);
    ticks(state, real);
}
BENCHMARK(BM_SliderTickRealPhoto)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tick as separate steps: alpha split off, each step a full-size store, alpha merged back.
raster::Image tick_in_steps(const raster::Image& base, const AdjustValues& v) {
    auto [rgb, a] = toolkit::imaging::detail::split_alpha(base);
    if (v.brightness != 1.0) rgb = raster::brightness(rgb, v.brightness);
    if (v.contrast != 1.0) rgb = raster::contrast(rgb, v.contrast);
    if (v.saturation != 1.0) rgb = raster::color(rgb, v.saturation);
    if (v.sharpness != 1.0) rgb = raster::sharpness(rgb, v.sharpness);
    rgb = toolkit::imaging::detail::warm(rgb, v.warmth);
    return toolkit::imaging::detail::merge_alpha(rgb, a);
}

void BM_SliderTickSteps(benchmark::State& state) {
    const AdjustValues v = kCases[state.range(0)];
    state.SetLabel(kNames[state.range(0)]);
    raster::Image out;
    for (auto _ : state) {
        out = tick_in_steps(photo(), v);
        benchmark::DoNotOptimize(toolkit::imaging::pil_to_qimage(out));
    }
    const raster::Image fused = features::editor::render_adjust(photo(), v);
    state.counters["max_diff"] = cv::norm(fused.mat(), out.mat(), cv::NORM_INF);
}
BENCHMARK(BM_SliderTickSteps)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A one-click filter preview (the preset at position 9, a colour grade, and
// position 0, the automatic treatment) at 100 % and at 60 %.
void BM_FilterPreview(benchmark::State& state) {
    const toolkit::imaging::PresetRow& row = toolkit::imaging::PRESETS.at(size_t(state.range(0)));
    const int strength = int(state.range(1));
    state.SetLabel(std::string(row.label));
    for (auto _ : state) {
        const raster::Image out = features::editor::render_filter(photo(), row.id, strength);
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
