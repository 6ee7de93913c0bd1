// Batch conversion throughput: 50 phone-sized photos (4032 x 3024 JPEG) made
// 860 px high and written as JPEG at quality 88 by the batch worker, the job
// bench/compare_convert.sh also gives ImageMagick's convert. Reports pictures
// per second. With PINDO_BATCH_BENCH_DIR set, the photos are written there.
#include "features/batch/batch.h"

#include "raster/codec.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 50;

// Shading, edges and sensor noise, different in every photo.
raster::Image photo(uint32_t seed) {
    raster::Image im(4032, 3024, raster::Mode::RGB);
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

const QStringList& photos() {
    static QTemporaryDir own;
    static const QStringList files = [] {
        const char* dir = std::getenv("PINDO_BATCH_BENCH_DIR");
        const fs::path folder = dir ? fs::path(dir) : fs::path(own.path().toStdString());
        QStringList out;
        for (int i = 0; i < kPhotos; ++i) {
            const fs::path p = folder / ("phone_" + std::to_string(i + 1) + ".jpg");
            if (!fs::exists(p)) raster::save(photo(uint32_t(i)), p, {.format = "JPEG", .quality = 92});
            out << QString::fromStdString(p.string());
        }
        return out;
    }();
    return files;
}

void BM_BatchPhonePhotosTo860(benchmark::State& state) {
    const QStringList& files = photos();
    features::processing::ImageOptions opt;
    opt.target_height = 860;
    int written = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        features::batch::BatchWorker worker(files, opt, out.path().toStdString(), "JPG", 88, "");
        QObject::connect(
            &worker, &features::batch::BatchWorker::done, &worker, [&](int ok, int) { written = ok; },
            Qt::DirectConnection);
        worker.start();
        worker.wait();
    }
    if (written != kPhotos) state.SkipWithError("not every photo was written");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPhotos);
    state.counters["photos_per_s"] =
        benchmark::Counter(double(kPhotos) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchPhonePhotosTo860)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
