// Speed of the precise colour dialog's adjustment chain with every step active: one preview render on
// the 760 x 570 proxy (goal: under 16 ms, so slider drags stay smooth) and the result on a 4032 x 3024
// photo.
#include "dialogs/color/color_tools.h"

#include <benchmark/benchmark.h>

#include <random>

namespace dc = dialogs::color;
using raster::Image;
using raster::Mode;

namespace {

Image photo(int w, int h) {
    Image img(w, h, Mode::RGBA);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const unsigned n = rng();
            p[0] = uint8_t((x * 255 / w + (n & 31)) & 255);
            p[1] = uint8_t((y * 255 / h + ((n >> 5) & 31)) & 255);
            p[2] = uint8_t(((x + y) * 128 / (w + h) + ((n >> 10) & 63)) & 255);
            p[3] = 255;
        }
    }
    return img;
}

// Every control away from neutral, as after a long editing session.
dc::Adjustments everything() {
    dc::Adjustments adj;
    adj.sliders = {{"temp", 20}, {"tint", -10}, {"in_black", 5}, {"gamma", 120},  {"hi", -20},
                   {"sh", 25},   {"wt", 10},    {"bk", -5},      {"cb_sh_t", 15}, {"cb_hi_g", -10},
                   {"nr", 30},   {"vib", 20},   {"sat", 10},     {"clar", 15},    {"sharp", 30}};
    dc::band_values(adj.hsl, "파랑")[1] = 30;
    dc::band_values(adj.hsl, "주황")[0] = -10;
    adj.curves.master = engines::color::CurvePoints{{0, 0}, {64, 50}, {192, 210}, {255, 255}};
    return adj;
}

// Argument 1: with noise reduction, whose non-local means costs more than all other steps together;
// argument 0: every other step.
void BM_PreviewOnProxy(benchmark::State& state) {
    const Image proxy = dc::make_proxy(photo(4032, 3024));
    dc::Adjustments adj = everything();
    if (state.range(0) == 0) adj.sliders.erase("nr");
    for (auto _ : state) benchmark::DoNotOptimize(dc::pipeline(proxy, adj));
}
BENCHMARK(BM_PreviewOnProxy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResultFullSize(benchmark::State& state) {
    const Image base = photo(4032, 3024);
    const dc::Adjustments adj = everything();
    for (auto _ : state) benchmark::DoNotOptimize(dc::pipeline(base, adj));
}
BENCHMARK(BM_ResultFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
