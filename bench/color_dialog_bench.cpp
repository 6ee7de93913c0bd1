// Speed of the precise colour dialog's adjustment chain with every step active: one preview render on
// the 760 x 570 proxy (goal: under 16 ms without noise reduction, under 60 ms with it, so slider drags
// stay smooth) and the result on a 4032 x 3024 photo.
#include "dialogs/color/color_tools.h"
#include "real_photo.h"

#include "engines/color/coloredit.h"
#include "raster/codec.h"
#include "raster/convert.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <chrono>
#include <filesystem>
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
    dc::band_values(adj.hsl, engines::color::BandId::Blue)[1] = 30;
    dc::band_values(adj.hsl, engines::color::BandId::Orange)[0] = -10;
    adj.curves.master = engines::color::CurvePoints{{0, 0}, {64, 50}, {192, 210}, {255, 255}};
    return adj;
}

// Argument 0: every step but noise reduction; 1: with the full noise reduction, whose non-local
// means costs more than all other steps together (goal: under 60 ms); 2: the preview while a slider
// is held, with the smaller search window. psnr_vs_full_db: the preview against the full filter's.
void BM_PreviewOnProxy(benchmark::State& state) {
    const Image proxy = dc::make_proxy(photo(4032, 3024));
    dc::Adjustments adj = everything();
    if (state.range(0) == 0) adj.sliders.erase("nr");
    const bool dragging = state.range(0) == 2;
    Image out;
    for (auto _ : state) benchmark::DoNotOptimize(out = dc::pipeline(proxy, adj, dc::Engine{}, dragging));
    if (dragging)
        state.counters["psnr_vs_full_db"] = cv::PSNR(out.mat(), dc::pipeline(proxy, adj).mat());
}
BENCHMARK(BM_PreviewOnProxy)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same previews on the proxy of a real photograph (Debian's mate-backgrounds,
// cut to 4032 x 3024): argument 0 without noise reduction, 2 while a slider is
// held. vs_without_nr: the held preview's time over the preview without noise
// reduction, measured in the same run.
void BM_PreviewOnRealProxy(benchmark::State& state) {
    const Image* whole = bench_photos::real_photo_or_skip(state);
    if (!whole) return;
    const Image proxy =
        dc::make_proxy(raster::convert(raster::crop(*whole, 800, 74, 800 + 4032, 74 + 3024), Mode::RGBA));
    dc::Adjustments adj = everything(), plain = everything();
    plain.sliders.erase("nr");
    Image out;
    const auto seconds = [&](const dc::Adjustments& a, bool held) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out = dc::pipeline(proxy, a, dc::Engine{}, held));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double held = 0, without = 0;
    for (auto _ : state) {
        without += seconds(plain, false);
        const double s = seconds(adj, true);
        held += s;
        state.SetIterationTime(s);
    }
    state.counters["vs_without_nr"] = held / without;
    state.counters["psnr_vs_full_db"] = cv::PSNR(out.mat(), dc::pipeline(proxy, adj).mat());
}
BENCHMARK(BM_PreviewOnRealProxy)->Unit(benchmark::kMillisecond)->UseManualTime();

// The peer the filter is measured against in this process: OpenCV's non-local means over the whole
// proxy in one call, as the step made it before. max_diff: the largest difference of the step's
// banded filter from it (0: the same pixels).
void BM_NonLocalMeansOneCall(benchmark::State& state) {
    const Image proxy = dc::make_proxy(photo(4032, 3024));
    cv::Mat bgr, den, ours;
    cv::cvtColor(proxy.mat(), bgr, cv::COLOR_RGBA2BGR);
    // At amount 1 the step is the filter alone, of strength 3 + 12 x 1.
    for (auto _ : state) cv::fastNlMeansDenoisingColored(bgr, den, 15.0f, 15.0f, 7, 21);
    cv::cvtColor(engines::color::noise_reduce(proxy, 1.0).mat(), ours, cv::COLOR_RGBA2BGR);
    state.counters["max_diff"] = cv::norm(ours, den, cv::NORM_INF);
}
BENCHMARK(BM_NonLocalMeansOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResultFullSize(benchmark::State& state) {
    const Image base = photo(4032, 3024);
    const dc::Adjustments adj = everything();
    for (auto _ : state) benchmark::DoNotOptimize(dc::pipeline(base, adj));
}
BENCHMARK(BM_ResultFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
