// Lanczos-3 reduction of a 12-megapixel photo to a blog width, beside OpenCV's
// INTER_LANCZOS4 on the same pixels. Run with --benchmark_min_time=2 for stable figures.
#include "raster/resample.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kW = 4032, kH = 3024, kOutW = 860, kOutH = 645;

// Smooth gradients with noise on top, so neither flat areas nor pure noise dominate.
const cv::Mat& photo(int channels) {
    static const cv::Mat rgb = [] {
        cv::Mat m(kH, kW, CV_8UC3);
        for (int y = 0; y < kH; ++y) {
            uint8_t* p = m.ptr<uint8_t>(y);
            for (int x = 0; x < kW; ++x, p += 3) {
                p[0] = uint8_t(x * 255 / kW);
                p[1] = uint8_t(y * 255 / kH);
                p[2] = uint8_t((x ^ y) & 255);
            }
        }
        cv::Mat noise(kH, kW, CV_8UC3);
        cv::randn(noise, 0, 12);
        cv::add(m, noise, m);
        return m;
    }();
    static const cv::Mat rgba = [] {
        cv::Mat m;
        cv::cvtColor(rgb, m, cv::COLOR_RGB2RGBA);
        // A soft alpha ramp, so the premultiplied path does real work.
        for (int y = 0; y < kH; ++y) {
            uint8_t* p = m.ptr<uint8_t>(y);
            for (int x = 0; x < kW; ++x) p[x * 4 + 3] = uint8_t((x + y) * 255 / (kW + kH));
        }
        return m;
    }();
    return channels == 3 ? rgb : rgba;
}

// The argument is the thread count given to OpenCV's pool (-1: its default).
struct Threads {
    explicit Threads(const benchmark::State& state) { cv::setNumThreads(int(state.range(0))); }
    ~Threads() { cv::setNumThreads(-1); }
};

void BM_LanczosRgb(benchmark::State& state) {
    const raster::Image img(photo(3), raster::Mode::RGB);
    Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(raster::resize(img, kOutW, kOutH, raster::Filter::Lanczos));
}

void BM_LanczosRgba(benchmark::State& state) {
    const raster::Image img(photo(4), raster::Mode::RGBA);
    Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(raster::resize(img, kOutW, kOutH, raster::Filter::Lanczos));
}

void opencv_lanczos4(benchmark::State& state, int channels) {
    const cv::Mat& m = photo(channels);
    cv::Mat out;
    Threads threads(state);
    for (auto _ : state) {
        cv::resize(m, out, cv::Size(kOutW, kOutH), 0, 0, cv::INTER_LANCZOS4);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_OpenCvLanczos4Rgb(benchmark::State& state) { opencv_lanczos4(state, 3); }
void BM_OpenCvLanczos4Rgba(benchmark::State& state) { opencv_lanczos4(state, 4); }

}  // namespace

BENCHMARK(BM_LanczosRgb)->Arg(-1)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LanczosRgba)->Arg(-1)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLanczos4Rgb)->Arg(-1)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvLanczos4Rgba)->Arg(-1)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
