// The optimiser page's worker end to end on one file of any bytes: the file
// is read, narrowed, encoded and written into an output folder, or reported
// as failed; either way exactly once, the source untouched and nothing left
// in the folder but the one output.
#include "fuzz_util.h"

#include "features/optimize/optimize.h"
#include "features/optimize/png_optimizer.h"

#include <QCoreApplication>

#include <cmath>

// Decoding and narrowing: a quarter of a million pixels take about two
// seconds of the processor instrumented (narrowing grows with how far).
constexpr int64_t kMostPixels = int64_t(1) << 18;
// Writing: the PNG coder's trials take about a second for this many.
constexpr int64_t kMostWritten = int64_t(1) << 14;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const EXTS[] = {".png", ".jpg", ".webp", ".gif", ".bmp"};
    using save::formats::Output;
    static constexpr Output OUTPUTS[] = {Output::Keep, Output::Png, Output::Jpeg, Output::Webp};
    const std::string ext = EXTS[fuzz::choice(data, size, 1, 5)];
    const auto path = fuzz::write_input("source" + ext, data, size);
    const auto out = fuzz::fresh_dir(fuzz::scratch_dir() / "out");

    features::optimize::WorkerOptions opts;
    opts.out_dir = out.string();
    opts.max_width = fuzz::choice(data, size, 2, 2) ? 64 : 0;
    // Legal pictures too large to be read or written within a run are only slow here.
    const std::optional<raster::HeaderSize> header = raster::read_header_size(path);
    if (fuzz::beyond_run(header, kMostPixels)) return 0;
    if (header) {
        const double w = double(header->turned ? header->height : header->width);
        const double h = double(header->turned ? header->width : header->height);
        const bool narrowed = opts.max_width > 0 && w > opts.max_width;
        const double written = narrowed ? opts.max_width * std::round(h * opts.max_width / w) : w * h;
        if (written > double(kMostWritten) && written <= double(raster::MAX_IMAGE_PIXELS)) return 0;
    }
    opts.fmt = OUTPUTS[fuzz::choice(data, size, 3, 4)];
    opts.level = features::optimize::png_optimizer::LEVEL_FAST;
    opts.webp_lossless = fuzz::choice(data, size, 4, 2) == 0;
    features::optimize::Worker worker(QStringList{QString::fromStdString(path.string())}, opts);
    int written = 0, failed = 0, done = 0;
    QObject::connect(&worker, &features::optimize::Worker::one, &worker, [&](const QString&, qint64, qint64, bool) { ++written; },
                     Qt::DirectConnection);
    QObject::connect(&worker, &features::optimize::Worker::fail, &worker, [&](const QString&, const QString&) { ++failed; },
                     Qt::DirectConnection);
    QObject::connect(&worker, &features::optimize::Worker::done, &worker, [&] { ++done; }, Qt::DirectConnection);
    worker.start();
    worker.wait();
    if (done != 1 || written + failed != 1) __builtin_trap();

    // The source is as it was; the folder holds the output only when one was written.
    std::ifstream in(path, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (now != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        (void)entry;
        ++files;
    }
    if (files != written) __builtin_trap();
    return 0;
}
