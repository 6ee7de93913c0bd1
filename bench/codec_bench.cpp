// Codec speed on a phone-sized photo: opening a 4032 x 3024 JPEG and encoding
// one at quality 85. bench/compare_codec.sh times libjpeg-turbo's own djpeg and
// cjpeg on the same file (set PINDO_CODEC_BENCH_DIR to have it written there).
#include "toolkit/imaging_open.h"
#include "raster/codec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// Smooth shading with edges and some sensor-like noise, so the JPEG is about
// as hard to code as a real photo.
const raster::Image& photo() {
    static const raster::Image img = [] {
        raster::Image im(4032, 3024, raster::Mode::RGB);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < im.height(); ++y) {
            uint8_t* p = im.row(y);
            for (int x = 0; x < im.width(); ++x, p += 3) {
                const double v = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.006);
                const bool stripe = ((x / 97) + (y / 61)) % 5 == 0;
                const int base = int(v * 200) + (stripe ? 40 : 0);
                p[0] = uint8_t(std::clamp(base + noise(rng), 0, 255));
                p[1] = uint8_t(std::clamp(int(base * 0.8) + 20 + noise(rng), 0, 255));
                p[2] = uint8_t(std::clamp(255 - base + noise(rng), 0, 255));
            }
        }
        return im;
    }();
    return img;
}

const std::filesystem::path& jpeg_file() {
    static const std::filesystem::path path = [] {
        const char* dir = std::getenv("PINDO_CODEC_BENCH_DIR");
        const std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
        const std::filesystem::path p = folder / "pindo_codec_bench.jpg";
        raster::save(photo(), p, {.format = "JPEG", .quality = 85}, raster::WriteMode::Replace);
        if (dir) {
            // The same pixels as a binary PPM, the input cjpeg reads.
            std::string ppm = "P6\n4032 3024\n255\n";
            ppm.append(reinterpret_cast<const char*>(photo().row(0)), size_t(photo().pixel_count()) * 3);
            raster::write_file(folder / "pindo_codec_bench.ppm", ppm, raster::WriteMode::Replace);
        }
        return p;
    }();
    return path;
}

void BM_OpenJpeg4032x3024(benchmark::State& state) {
    const auto& path = jpeg_file();
    for (auto _ : state) {
        raster::Image img = toolkit::imaging::open_image(path);
        benchmark::DoNotOptimize(img.row(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * photo().pixel_count());
}
BENCHMARK(BM_OpenJpeg4032x3024)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EncodeJpegQuality85(benchmark::State& state) {
    const raster::Image& img = photo();
    for (auto _ : state) {
        std::string bytes = raster::encode(img, {.format = "JPEG", .quality = 85});
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * img.pixel_count());
}
BENCHMARK(BM_EncodeJpegQuality85)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
