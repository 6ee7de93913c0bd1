// Every one-click preset and effect on a 1920 x 1080 picture, the size the
// editor previews them at. Single-threaded. Grade tables are built before the
// timing starts (that happens once per process).
#include "toolkit/imaging_lut.h"
#include "toolkit/imaging_presets.h"

#include <benchmark/benchmark.h>

namespace {

const raster::Image& photo() {
    static const raster::Image img = [] {
        raster::Image im(1920, 1080, raster::Mode::RGB);
        for (int y = 0; y < im.height(); ++y) {
            uint8_t* p = im.row(y);
            for (int x = 0; x < im.width(); ++x, p += 3) {
                p[0] = uint8_t((x * 255) / 1919);
                p[1] = uint8_t((y * 255) / 1079);
                p[2] = uint8_t((x * 7 + y * 13 + ((x * y) >> 6)) & 0xFF);
            }
        }
        return im;
    }();
    return img;
}

template <class Row>
void run_row(benchmark::State& state, const std::vector<Row>* table) {
    cv::setNumThreads(0);
    const Row& row = (*table)[size_t(state.range(0))];
    state.SetLabel(std::string(row.label));
    benchmark::DoNotOptimize(row.apply(photo()));
    for (auto _ : state) benchmark::DoNotOptimize(row.apply(photo()));
}

void BM_Preset(benchmark::State& state) { run_row(state, &toolkit::imaging::PRESETS); }
void BM_Effect(benchmark::State& state) { run_row(state, &toolkit::imaging::EFFECTS); }

// A 17-point table that swaps the channels, applied by the toolkit (alpha split and
// merge included) and by the raster layer alone.
raster::Lut3D swap_lut17() {
    std::vector<float> v;
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) v.insert(v.end(), {g / 16.0f, b / 16.0f, r / 16.0f});
    return raster::Lut3D(17, v);
}

void BM_CubeLut17(benchmark::State& state) {
    cv::setNumThreads(0);
    const raster::Lut3D lut = swap_lut17();
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::imaging::apply_cube_lut(photo(), lut));
}

void BM_Lut3D17(benchmark::State& state) {
    cv::setNumThreads(0);
    const raster::Lut3D lut = swap_lut17();
    for (auto _ : state) benchmark::DoNotOptimize(raster::apply_lut3d(photo(), lut));
}

}  // namespace

BENCHMARK(BM_Preset)->DenseRange(0, 74)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubeLut17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lut3D17)->Unit(benchmark::kMillisecond);
