// Nine 12-megapixel photos (4032 × 3024) into the largest collage size
// (1080 × 1350): the first render, and one drag step of one photo with the
// pieces of the previous render kept, per layout, with and without the centre
// shape. After the drag steps the last kept render is compared with a render
// from nothing: identical = 1 when every pixel is the same.
#include "collage_photos.h"
#include "engines/collage/collage_layouts.h"

#include <benchmark/benchmark.h>

namespace {

using namespace engines::collage;

void BM_CollageFirstRender(benchmark::State& state) {
    const Layout& layout = LAYOUTS[size_t(state.range(0))];
    const bench_collage::Photos& photos = bench_collage::nine_photos();
    for (auto _ : state) {
        CollageOptions o;
        benchmark::DoNotOptimize(compose(photos.list, layout, 1080, 1350, o).first);
    }
    state.SetLabel(std::string(layout.label) + (photos.real ? " (real photos)" : " (synthetic)"));
}

void BM_CollageDragStep(benchmark::State& state) {
    const Layout& layout = LAYOUTS[size_t(state.range(0))];
    const bench_collage::Photos& photos = bench_collage::nine_photos();
    PieceCache cache;
    CollageOptions o;
    o.overlay = state.range(1) != 0;
    o.focus[4] = {2.0, 0.0, 0.0};
    compose(photos.list, layout, 1080, 1350, o, &cache);
    double ox = 0;
    raster::Image last;
    for (auto _ : state) {
        ox = ox > 0.9 ? -0.9 : ox + 0.01;
        o.focus[4].ox = ox;
        last = compose(photos.list, layout, 1080, 1350, o, &cache).first;
        benchmark::DoNotOptimize(last);
    }
    CollageOptions fresh = o;
    const raster::Image full = compose(photos.list, layout, 1080, 1350, fresh).first;
    const bool same = last.size() == full.size() && cv::norm(last.mat(), full.mat(), cv::NORM_INF) == 0;
    state.counters["identical"] = same ? 1 : 0;
    state.SetLabel(std::string(layout.label) + (o.overlay ? " + 중앙 도형" : "") +
                   (photos.real ? " (real photos)" : " (synthetic)"));
}

BENCHMARK(BM_CollageFirstRender)->Arg(0)->Arg(15)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollageDragStep)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({15, 0})
    ->Args({22, 0})
    ->Args({10, 0})
    ->Args({11, 0})
    ->Args({13, 0})
    ->Args({14, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
