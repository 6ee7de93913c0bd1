// Writing a 12-megapixel picture as PNG with the best compression (what every
// page's PNG save asks for) against zlib's level 9 on the same rows, the
// encoder those saves used before, run in the same process. Three kinds of
// picture: a photo, a screenshot and a transparent cut-out, all "RGBA" as the
// pages hand them over. Each run reports the file's size beside the zlib
// file's (size_vs_zlib9 below 1 is smaller) and whether the file decodes back
// to the same samples (lossless = 1).
#include "raster/codec.h"
#include "raster/convert.h"
#include "real_photo.h"
#include "save/output.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <string>

namespace {

constexpr int kWidth = 4032, kHeight = 3024;

// Shading, edges and sensor noise, as a camera photo decoded from JPEG.
raster::Image photo() {
    raster::Image im(kWidth, kHeight, raster::Mode::RGBA);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = im.row(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const double v = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.006);
            const int base = int(v * 200) + (((x / 97) + (y / 61)) % 5 == 0 ? 40 : 0);
            p[0] = uint8_t(std::clamp(base + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(int(base * 0.8) + 20 + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp(255 - base + noise(rng), 0, 255));
            p[3] = 255;
        }
    }
    return im;
}

// Flat panels, a gradient title bar and rows of glyph-like marks.
raster::Image screenshot() {
    raster::Image im(kWidth, kHeight, raster::Mode::RGBA);
    std::mt19937 rng(5);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = im.row(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            uint8_t c[3] = {245, 245, 245};
            if (y < 80) c[0] = c[1] = uint8_t(60 + x * 120 / kWidth), c[2] = 200;
            else if (x < 600) c[0] = c[1] = c[2] = 225;
            const bool glyph = y > 120 && (y % 28) < 16 && x > 640 && ((x * 7 + y * 3) % 23 < 9) && (x / 300) % 3 != 2;
            if (glyph) c[0] = c[1] = c[2] = uint8_t(20 + rng() % 40);
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    }
    return im;
}

// The photo cut out on a soft-edged ellipse, fully transparent around it.
raster::Image cutout() {
    raster::Image im = photo();
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = im.row(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const double dx = (x - kWidth / 2.0) / (kWidth * 0.4), dy = (y - kHeight / 2.0) / (kHeight * 0.4);
            const double d = std::sqrt(dx * dx + dy * dy);
            p[3] = uint8_t(std::clamp(int((1.1 - d) * 2550), 0, 255));
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
    }
    return im;
}

const raster::Image& picture(int kind) {
    static const raster::Image pictures[3] = {photo(), screenshot(), cutout()};
    return pictures[kind];
}

const char* kKinds[3] = {"photo", "screenshot", "cutout"};

const raster::EncodeOptions kBest{.format = "PNG", .optimize = true};
const raster::EncodeOptions kZlib9{.format = "PNG", .compress_level = 9};

bool same_samples(const raster::Image& a, const std::string& png) {
    const raster::Image b = raster::decode(png);
    return b.size() == a.size() && b.mode() == a.mode() && cv::norm(a.mat(), b.mat(), cv::NORM_INF) == 0;
}

void BM_PngBest(benchmark::State& state) {
    const raster::Image& img = picture(int(state.range(0)));
    std::string bytes;
    for (auto _ : state) {
        bytes = raster::encode(img, kBest);
        benchmark::DoNotOptimize(bytes.data());
    }
    const size_t zlib = raster::encode(img, kZlib9).size();
    state.SetLabel(kKinds[state.range(0)]);
    state.counters["bytes"] = double(bytes.size());
    state.counters["size_vs_zlib9"] = double(bytes.size()) / double(zlib);
    state.counters["lossless"] = same_samples(img, bytes) ? 1 : 0;
}

void BM_PngZlib9(benchmark::State& state) {
    const raster::Image& img = picture(int(state.range(0)));
    std::string bytes;
    for (auto _ : state) {
        bytes = raster::encode(img, kZlib9);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel(kKinds[state.range(0)]);
    state.counters["bytes"] = double(bytes.size());
}

// A real photograph (Debian's mate-backgrounds: a 5640 x 3172 photo of a
// painting) cut to a 12-megapixel phone photo, "RGBA" as the pages hand it
// over, saved as every page saves a PNG, with "용량 줄이기" off (range 0) and
// on (range 1). Beside it in the same run: Pillow writing the same pixels as
// RGB at level 9 (python3-pil), timed inside its own process. Reports the
// save's seconds over Pillow's (vs_pillow_time), the file's size over
// Pillow's (vs_pillow_size; goals: off at most 1.06, on at most 1.01), the
// on file over the off file (on_vs_off, at most 1), and lossless = 1 when
// the file decodes to the photo's pixels.
namespace fs = std::filesystem;

struct Pillow {
    double seconds = 0;
    size_t bytes = 0;
};

Pillow pillow_level9(const raster::Image& rgb) {
    const fs::path dir = fs::temp_directory_path() / ("pindo_png_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "photo.png", out = dir / "pil.png", report = dir / "seconds.txt";
    raster::save(rgb, in, {.format = "PNG", .compress_level = 1}, raster::WriteMode::Replace);
    // Debian's own interpreter, which has python3-pil.
    const std::string cmd = "/usr/bin/python3 -c \"import time,sys; from PIL import Image; im=Image.open(sys.argv[1]); "
                            "im.load(); t=time.perf_counter(); im.save(sys.argv[2], 'PNG', compress_level=9); "
                            "open(sys.argv[3],'w').write(str(time.perf_counter()-t))\" " +
                            in.string() + " " + out.string() + " " + report.string();
    Pillow p;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream(report) >> p.seconds;
        p.bytes = size_t(fs::file_size(out));
    }
    fs::remove_all(dir);
    return p;
}

// The photograph's 12-megapixel cut, "RGBA" as the pages hand it over.
const raster::Image* phone_photo(benchmark::State& state) {
    const raster::Image* whole = bench_photos::real_photo_or_skip(state);
    if (!whole) return nullptr;
    static const raster::Image photo =
        raster::convert(raster::crop(*whole, 800, 74, 800 + 4032, 74 + 3024), raster::Mode::RGBA);
    return &photo;
}

void BM_PngSaveRealPhoto(benchmark::State& state) {
    const raster::Image* img = phone_photo(state);
    if (!img) return;
    const bool reduce = state.range(0) == 1;
    std::string bytes;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bytes = save::output::encode(*img, save::formats::Format::Png, {.optimize = reduce});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    const Pillow pil = pillow_level9(raster::convert(*img, raster::Mode::RGB));
    const size_t off = reduce ? save::output::encode(*img, save::formats::Format::Png, {.optimize = false}).size()
                              : bytes.size();
    const raster::Image back = raster::decode(bytes);
    state.SetLabel(reduce ? "reduce on" : "reduce off");
    state.counters["bytes"] = double(bytes.size());
    state.counters["worst_s"] = worst;
    state.counters["pillow_s"] = pil.seconds;
    state.counters["vs_pillow_time"] = pil.seconds > 0 ? worst / pil.seconds : 0;
    state.counters["vs_pillow_size"] = pil.bytes ? double(bytes.size()) / double(pil.bytes) : 0;
    state.counters["on_vs_off"] = double(bytes.size()) / double(off);
    state.counters["lossless"] =
        raster::pixels_equal(raster::convert(back, raster::Mode::RGBA), *img) && back.mode() == raster::Mode::RGB;
}

}  // namespace

BENCHMARK(BM_PngSaveRealPhoto)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PngBest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PngZlib9)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
