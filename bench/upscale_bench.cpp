// Enlarging a 1920 x 1080 picture 2x: the CPU method, and the AI engine when
// scripts/fetch-waifu2x.sh has put it in the cache (its GPU run, then its CPU
// run, as the editor calls it; on a machine with only a software Vulkan
// device this measures the CPU path). Also a liquify dab and a straighten, the
// interactive geometry operations.
#include "engines/geometry/geometry.h"
#include "engines/geometry/liquify.h"
#include "engines/upscale/upscale.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {

const raster::Image& picture() {
    static const raster::Image img = [] {
        cv::Mat m(1080, 1920, CV_8UC3);
        for (int y = 0; y < m.rows; ++y) {
            uint8_t* p = m.ptr<uint8_t>(y);
            for (int x = 0; x < m.cols; ++x, p += 3) {
                p[0] = uint8_t(x * 255 / m.cols);
                p[1] = uint8_t(y * 255 / m.rows);
                p[2] = uint8_t(((x / 40) ^ (y / 40)) & 1 ? 220 : 30);
            }
        }
        return raster::Image(m, raster::Mode::RGB);
    }();
    return img;
}

void BM_CpuUpscale2x(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(engines::upscale::cpu_upscale(picture(), 2));
}
BENCHMARK(BM_CpuUpscale2x)->Unit(benchmark::kMillisecond);

void BM_EngineUpscale2x(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::path(platform::app_data_dir().toStdString()) / "Tolvi-Pindo" / "cache" / engines::upscale::ENGINE_DIR;
    const auto exe = engines::upscale::engine_in(folder, engines::upscale::default_engine());
    if (!exe) {
        state.SkipWithError("the engine is not in the cache (scripts/fetch-waifu2x.sh)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engines::upscale::upscale(picture(), 2, *exe));
}
BENCHMARK(BM_EngineUpscale2x)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LiquifyDab(benchmark::State& state) {
    raster::Image img = raster::Image(1920, 1080, raster::Mode::RGBA, raster::Color(90, 120, 200, 255));
    for (auto _ : state) engines::geometry::liquify::twirl(img, 960, 540, double(state.range(0)), 0.3);
}
BENCHMARK(BM_LiquifyDab)->Arg(20)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_Straighten(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(engines::geometry::straighten(picture(), 7.5));
}
BENCHMARK(BM_Straighten)->Unit(benchmark::kMillisecond);

}  // namespace
