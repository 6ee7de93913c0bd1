// The blog save of one camera photo: the pipeline with every option on, then
// the JPEG written at quality 85 into the save folders. Single-threaded; the
// save root and settings live in a temporary folder.
#include "save/processing.h"
#include "save/savedir.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <cstdlib>
#include <filesystem>

namespace {

using save::processing::ImageOptions;

// A 12-megapixel picture with smooth gradients and fine texture, like a photo.
const raster::Image& photo() {
    static const raster::Image img = [] {
        raster::Image im(4032, 3024, raster::Mode::RGB);
        // The fixed seed gives the same noise on each run, so timings compare on identical pixels.
        uint32_t seed = 12345;
        for (int y = 0; y < im.height(); ++y) {
            uint8_t* p = im.row(y);
            for (int x = 0; x < im.width(); ++x, p += 3) {
                // Unsigned arithmetic wraps modulo 2^32, which this generator relies on; a signed
                // seed would overflow.
                seed = seed * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so n runs from -8 to 7.
                const int n = int(seed >> 28) - 8;
                // Without the clamp, x = 0 with n = -8 would wrap to 248 and put bright specks in
                // the dark edge.
                p[0] = uint8_t(std::clamp((x * 255) / 4031 + n, 0, 255));
                p[1] = uint8_t(std::clamp((y * 255) / 3023 + n, 0, 255));
                // Squares of 64 pixels alternate between 128 and 188 before noise, giving the
                // encoder hard edges beside the gradients.
                p[2] = uint8_t(std::clamp(128 + ((x / 64 + y / 64) % 2) * 60 + n, 0, 255));
            }
        }
        return im;
    }();
    return img;
}

const ImageOptions& every_option() {
    // Built on the first call, so the watermark text is rendered once and later calls only return
    // the reference.
    static const ImageOptions opt{.target_height = 860,
                                  .border_width = 6,
                                  .flip_horizontal = true,
                                  .random_crop = true,
                                  .brightness = 1.1,
                                  .sharpness = save::processing::Sharpen::Medium,
                                  .watermark = save::processing::text_to_watermark("ⓒ 블로그 이웃", 64),
                                  .wm_width = 300};
    return opt;
}

// Settings and save root inside a temporary folder for the whole run.
struct TempSettings {
    // Deletes the folder when destroyed, which for the static in settings() is at process exit.
    QTemporaryDir dir;
    TempSettings() {
        const std::string base = dir.path().toStdString();
        // The final 1 replaces a value already set, so the user's own folders are not used.
        setenv("HOME", base.c_str(), 1);
        setenv("APPDATA", (base + "/AppData").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/.config").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (base + "/Pictures").c_str(), 1);
    }
};

TempSettings& settings() {
    static TempSettings s;
    return s;
}

void BM_ProcessImage(benchmark::State& state) {
    cv::setNumThreads(0);
    // These two calls fill the statics before the loop, keeping their setup out of the timing.
    photo();
    every_option();
    for (auto _ : state) benchmark::DoNotOptimize(save::processing::process_image(photo(), every_option()));
}

void BM_SaveJpeg85(benchmark::State& state) {
    cv::setNumThreads(0);
    // Has to precede the first save_image, so the variables are in place before a path is chosen.
    settings();
    // Processed once outside the loop, so each iteration encodes the same pixels.
    const raster::Image out = save::processing::process_image(photo(), every_option());
    for (auto _ : state) {
        const std::filesystem::path path =
            save::savedir::save_image(out, "paste", "블로그", save::formats::Format::Jpeg, {.quality = 85});
        // The removal is timed too, but it keeps full-size JPEGs from piling up over the
        // iterations.
        std::filesystem::remove(path);
    }
}

void BM_ProcessAndSave(benchmark::State& state) {
    cv::setNumThreads(0);
    settings();
    photo();
    every_option();
    for (auto _ : state) {
        const raster::Image out = save::processing::process_image(photo(), every_option());
        const std::filesystem::path path =
            save::savedir::save_image(out, "paste", "블로그", save::formats::Format::Jpeg, {.quality = 85});
        std::filesystem::remove(path);
    }
}

}  // namespace

// Real time makes the wall clock decide the iteration count, so time spent waiting on the disk
// counts in the saves.
BENCHMARK(BM_ProcessImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJpeg85)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();
