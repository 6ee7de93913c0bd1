// Nine 12-megapixel photos (4032 × 3024) into the largest collage size
// (1080 × 1350): the first render, and one drag step of one photo with the
// resampled pieces of the previous render kept.
#include "engines/collage/collage_layouts.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace engines::collage;

const std::vector<raster::Image>& photos() {
    static const std::vector<raster::Image> list = [] {
        std::vector<raster::Image> out;
        std::mt19937 gen(3);
        for (int i = 0; i < 9; ++i) {
            raster::Image img(4032, 3024, raster::Mode::RGB);
            for (int y = 0; y < img.height(); ++y) {
                uint8_t* p = img.row(y);
                for (int x = 0; x < img.width() * 3; ++x) p[x] = uint8_t((x / 3 + y + i * 40) ^ (gen() & 15));
            }
            out.push_back(img);
        }
        return out;
    }();
    return list;
}

void BM_CollageFirstRender(benchmark::State& state) {
    const Layout& layout = LAYOUTS[size_t(state.range(0))];
    const std::vector<raster::Image>& list = photos();
    for (auto _ : state) {
        CollageOptions o;
        benchmark::DoNotOptimize(compose(list, layout, 1080, 1350, o).first);
    }
    state.SetLabel(std::string(layout.label));
}

void BM_CollageDragStep(benchmark::State& state) {
    const Layout& layout = LAYOUTS[size_t(state.range(0))];
    PieceCache cache;
    CollageOptions o;
    o.focus[4] = {2.0, 0.0, 0.0};
    compose(photos(), layout, 1080, 1350, o, &cache);
    double ox = 0;
    for (auto _ : state) {
        ox = ox > 0.9 ? -0.9 : ox + 0.01;
        o.focus[4].ox = ox;
        benchmark::DoNotOptimize(compose(photos(), layout, 1080, 1350, o, &cache).first);
    }
    state.SetLabel(std::string(layout.label));
}

BENCHMARK(BM_CollageFirstRender)->Arg(0)->Arg(15)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollageDragStep)->Arg(0)->Arg(15)->Arg(22)->Unit(benchmark::kMillisecond);

}  // namespace
