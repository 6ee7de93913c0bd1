// Batch conversion throughput: 50 phone-sized photos (4032 x 3024 JPEG) made
// 860 px high and written as JPEG at quality 88 by the batch worker, the job
// bench/compare_convert.sh also gives ImageMagick's convert. Reports pictures
// per second. A second run does the same with ten 48-megapixel photos
// (8000 x 6000) and reports the run's peak resident memory (peak_mib), which
// a streaming converter keeps near one photo's worth. With
// PINDO_BATCH_BENCH_DIR set, the photos are written there.
#include "features/batch/batch.h"

#include "raster/codec.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 50;

// Shading, edges and sensor noise, different in every photo.
raster::Image photo(uint32_t seed, int width = 4032, int height = 3024) {
    raster::Image im(width, height, raster::Mode::RGB);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double fx = 0.003 + 0.0005 * (seed % 7), fy = 0.005 + 0.0004 * (seed % 5);
    for (int y = 0; y < im.height(); ++y) {
        uint8_t* p = im.row(y);
        for (int x = 0; x < im.width(); ++x, p += 3) {
            const double v = 0.5 + 0.5 * std::sin(x * fx + seed) * std::cos(y * fy);
            const bool stripe = ((x / 97) + (y / 61) + int(seed)) % 5 == 0;
            const int base = int(v * 200) + (stripe ? 40 : 0);
            p[0] = uint8_t(std::clamp(base + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(int(base * 0.8) + 20 + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp(255 - base + noise(rng), 0, 255));
        }
    }
    return im;
}

QStringList make_photos(const fs::path& folder, const std::string& stem, int count, int width, int height) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const fs::path p = folder / (stem + std::to_string(i + 1) + ".jpg");
        if (!fs::exists(p)) raster::save(photo(uint32_t(i), width, height), p, {.format = "JPEG", .quality = 92});
        out << QString::fromStdString(p.string());
    }
    return out;
}

fs::path photo_folder() {
    static QTemporaryDir own;
    const char* dir = std::getenv("PINDO_BATCH_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path(own.path().toStdString());
}

const QStringList& photos() {
    static const QStringList files = make_photos(photo_folder(), "phone_", kPhotos, 4032, 3024);
    return files;
}

// Runs the batch worker over `files` as the page would; returns the files written.
int run_batch(const QStringList& files) {
    save::processing::ImageOptions opt;
    opt.target_height = 860;
    QTemporaryDir out;
    int written = 0;
    features::batch::BatchWorker worker(files, opt, out.path().toStdString(), save::formats::Output::Jpeg, 88, "");
    QObject::connect(
        &worker, &features::batch::BatchWorker::done, &worker, [&](int ok, int) { written = ok; },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    return written;
}

// The process's peak resident memory in MiB since the last reset_peak().
double peak_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_BatchPhonePhotosTo860(benchmark::State& state) {
    const QStringList& files = photos();
    int written = 0;
    for (auto _ : state) written = run_batch(files);
    if (written != kPhotos) state.SkipWithError("not every photo was written");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPhotos);
    state.counters["photos_per_s"] =
        benchmark::Counter(double(kPhotos) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchPhonePhotosTo860)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Batch48MegapixelPhotosPeak(benchmark::State& state) {
    constexpr int kLarge = 10;
    static const QStringList files = make_photos(photo_folder(), "large_", kLarge, 8000, 6000);
    int written = 0;
    double peak = 0;
    for (auto _ : state) {
        reset_peak();
        written = run_batch(files);
        peak = std::max(peak, peak_mib());
    }
    if (written != kLarge) state.SkipWithError("not every photo was written");
    state.counters["peak_mib"] = peak;
    state.counters["photos_per_s"] =
        benchmark::Counter(double(kLarge) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Batch48MegapixelPhotosPeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
