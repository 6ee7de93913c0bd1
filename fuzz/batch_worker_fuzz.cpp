// The batch page's worker end to end on one file of any bytes: estimated,
// decoded, put through the blog pipeline and written into an output folder,
// or counted as failed; either way the run ends once with the file counted
// once and nothing in the folder but what it wrote.
#include "fuzz_util.h"

#include "features/batch/batch.h"
#include "raster/codec.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const EXTS[] = {".png", ".jpg", ".webp", ".gif", ".bmp", ".tif"};
    using save::formats::Output;
    static constexpr Output OUTPUTS[] = {Output::Keep, Output::Png, Output::Jpeg, Output::Webp};
    static constexpr int HEIGHTS[] = {0, 48, 800};  // 800: the page's default
    const std::string ext = EXTS[fuzz::choice(data, size, 1, 6)];
    const auto path = fuzz::write_input("source" + ext, data, size);
    const auto out = fuzz::fresh_dir(fuzz::scratch_dir() / "out");

    // Large pictures, and legal outputs beyond the run's own small budgets,
    // are only slow here: the decoders' targets take the former, fuzz_sizes
    // the bounds of the latter. What passes must be refused or made small.
    // Writing costs most: the PNG coder's trials take about a second of the
    // processor for WRITE_BUDGET pixels instrumented, and twenty for RUN_BUDGET.
    constexpr double RUN_BUDGET = 1 << 18, WRITE_BUDGET = 1 << 14;
    const std::optional<raster::HeaderSize> header = raster::read_header_size(path);
    if (header && double(header->width) * double(header->height) > RUN_BUDGET) return 0;
    save::processing::ImageOptions opt;
    opt.target_height = HEIGHTS[fuzz::choice(data, size, 2, 3)];
    if (header) {
        // The pixels written: the picture at its target height, or as it is.
        const auto written = [&](int t) {
            const double w = double(header->width), h = double(header->height);
            return t > 0 ? w * t / h * t : w * h;
        };
        const auto slow = [](double out) {
            return out > WRITE_BUDGET && out <= 1.05 * double(raster::MAX_IMAGE_PIXELS);
        };
        if (slow(written(opt.target_height))) opt.target_height = 0;
        if (slow(written(opt.target_height))) return 0;
    }
    opt.border_width = int(fuzz::choice(data, size, 3, 3));
    opt.flip_horizontal = fuzz::choice(data, size, 4, 2) == 1;
    features::batch::BatchWorker worker(QStringList{QString::fromStdString(path.string())}, opt, out,
                                        OUTPUTS[fuzz::choice(data, size, 5, 4)], 80, "");
    int runs = 0, written = -1, failed = -1;
    QObject::connect(&worker, &features::batch::BatchWorker::done, &worker,
        [&](int w, int f) {
            ++runs;
            written = w;
            failed = f;
        },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    if (runs != 1 || written + failed != 1) __builtin_trap();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        (void)entry;
        ++files;
    }
    if (files != written) __builtin_trap();
    return 0;
}
