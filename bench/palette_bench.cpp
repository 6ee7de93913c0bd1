// Dominant colours of a 12-megapixel photo (4032 × 3024) at the palette page's
// sampling stride of 5, as the page asks for them (six colours: seven asked).
#include "features/palette/palette.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Smooth colour fields with some texture, like a photo rather than noise.
raster::Image photo_like() {
    raster::Image img(4032, 3024, raster::Mode::RGB);
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < img.width(); ++x, p += 3) {
            const double u = x / 4032.0, v = y / 3024.0;
            p[0] = uint8_t(127 + 120 * std::sin(6 * u + 2 * v));
            p[1] = uint8_t(127 + 120 * std::cos(4 * v - 3 * u));
            p[2] = uint8_t(127 + 100 * std::sin(9 * u * v) + ((x * 7 + y * 13) % 17));
        }
    }
    return img;
}

void BM_ExtractPalette12MP(benchmark::State& state) {
    const raster::Image img = photo_like();
    for (auto _ : state) benchmark::DoNotOptimize(features::palette::extract_palette(img, int(state.range(0))));
}
BENCHMARK(BM_ExtractPalette12MP)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
