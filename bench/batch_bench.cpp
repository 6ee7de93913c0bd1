// Batch conversion throughput: 50 phone-sized photos (4032 x 3024 JPEG) made
// 860 px high and written as JPEG at quality 88 by the batch worker, the job
// bench/compare_convert.sh also gives ImageMagick's convert. Reports pictures
// per second. A second run does the same with ten 48-megapixel photos
// (8000 x 6000). Each run is set beside the decode limit of its photos and
// reports its peak memory and how close its results are to full decodes'. With
// PINDO_BATCH_BENCH_DIR set, the photos are written there.
#include "features/batch/batch.h"
#include "process_stats.h"
#include "real_photo.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "save/processing.h"
#include "toolkit/imaging_open.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using bench_process::cpu_seconds;
using bench_process::peak_mib;
using bench_process::reset_peak;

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

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The batch's least source for the page's options (no random crop), as a decoder request.
raster::LeastSize least_for_batch() {
    return [](const raster::HeaderSize& full) {
        return save::processing::least_source(
            save::processing::plan_image(cv::Size(int(full.width), int(full.height)), {.target_height = 860}));
    };
}

// The decode limit: every photo only decoded, at the DCT scale the batch
// asks for, one photo a core on all cores at once. Seconds.
double decode_limit(const QStringList& files) {
    const auto start = std::chrono::steady_clock::now();
    cv::parallel_for_(cv::Range(0, int(files.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            benchmark::DoNotOptimize(raster::decode_file(files[i].toStdString(), least_for_batch()).row(0));
    }, double(files.size()));
    return seconds_since(start);
}

// The batch's pipeline on a reduced decode against the same pipeline on the
// full decode, for the first `count` photos: the least PSNR (dB) and whether
// every size matched.
std::pair<double, bool> equivalence(const QStringList& files, int count) {
    double least = 1e9;
    bool sizes = true;
    const save::processing::ImageOptions opt{.target_height = 860};
    for (int i = 0; i < count && i < files.size(); ++i) {
        const fs::path path = files[i].toStdString();
        std::optional<save::processing::Plan> plan;
        cv::Rect2d content;
        const raster::Image small = toolkit::imaging::open_upright(
            path,
            [&](const raster::HeaderSize& full) {
                plan = save::processing::plan_image(cv::Size(int(full.width), int(full.height)), opt);
                return save::processing::least_source(*plan);
            },
            content);
        plan->content = content;
        const raster::Image fast = save::processing::process_planned(small, opt, *plan);
        const raster::Image full = save::processing::process_image(toolkit::imaging::open_upright(path), opt);
        sizes = sizes && fast.size() == full.size();
        if (fast.size() == full.size())
            least = std::min(least, cv::PSNR(raster::convert(fast, raster::Mode::RGB).mat(),
                                             raster::convert(full, raster::Mode::RGB).mat()));
    }
    return {least, sizes};
}

// One set of photos through the batch, beside the decode limit measured in
// the same iteration: vs_decode_limit is the batch's time over the limit's
// (goal: 2 or less), cores_busy the batch's CPU time over its wall time,
// peak_mib the batch's peak resident memory, psnr_db the least PSNR of the
// reduced pipeline against the full decode's (sizes_equal = 1: every result
// has the full decode's size).
void run_set(benchmark::State& state, const QStringList& files) {
    int written = 0;
    double peak = 0, ratio = 0, busy = 0;
    for (auto _ : state) {
        const double limit = decode_limit(files);
        reset_peak();
        const double cpu = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        written = run_batch(files);
        const double wall = seconds_since(start);
        peak = std::max(peak, peak_mib());
        ratio = std::max(ratio, wall / limit);
        busy = (cpu_seconds() - cpu) / wall;
        state.SetIterationTime(wall);
    }
    if (written != files.size()) state.SkipWithError("not every photo was written");
    const auto [psnr, sizes] = equivalence(files, 3);
    state.counters["vs_decode_limit"] = ratio;
    state.counters["cores_busy"] = busy;
    state.counters["peak_mib"] = peak;
    state.counters["psnr_db"] = psnr;
    state.counters["sizes_equal"] = sizes ? 1 : 0;
    // The DCT scale the batch decodes at, in eighths of the full size.
    const raster::Image first = raster::decode_file(files[0].toStdString(), least_for_batch());
    state.counters["decode_eighths"] = 8.0 * first.height() / raster::decode_file(files[0].toStdString()).height();
    state.counters["photos_per_s"] =
        benchmark::Counter(double(files.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BatchPhonePhotosTo860(benchmark::State& state) { run_set(state, photos()); }
BENCHMARK(BM_BatchPhonePhotosTo860)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// A real photograph from Debian's mate-backgrounds (a 5640 x 3172 photo of
// a painting), cut to phone size (4032 x 3024) at a different place for each
// file and stored as the camera would: real residuals, not drawn ones.
void BM_BatchRealPhotosTo860(benchmark::State& state) {
    const raster::Image* real = bench_photos::real_photo_or_skip(state);
    if (!real) return;
    static const QStringList files = [&] {
        const raster::Image& whole = *real;
        QStringList out;
        for (int i = 0; i < 20; ++i) {
            const fs::path p = photo_folder() / ("real_" + std::to_string(i + 1) + ".jpg");
            const int x = (whole.width() - 4032) * i / 19, y = (whole.height() - 3024) * (i % 3) / 2;
            if (!fs::exists(p))
                raster::save(raster::crop(whole, x, y, x + 4032, y + 3024), p, {.format = "JPEG", .quality = 92});
            out << QString::fromStdString(p.string());
        }
        return out;
    }();
    run_set(state, files);
}
BENCHMARK(BM_BatchRealPhotosTo860)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_Batch48MegapixelPhotosPeak(benchmark::State& state) {
    static const QStringList files = make_photos(photo_folder(), "large_", 10, 8000, 6000);
    run_set(state, files);
}
BENCHMARK(BM_Batch48MegapixelPhotosPeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
