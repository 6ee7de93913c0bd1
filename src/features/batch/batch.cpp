#include "features/batch/batch.h"

#include "core/ahead.h"
#include "core/paths.h"
#include "platform/system.h"
#include "raster/codec.h"
#include "raster/png_limits.h"
#include "raster/depth.h"
#include "raster/stores.h"
#include "save/formats.h"
#include "save/output.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

namespace features::batch {

const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

namespace {

// What a conversion holds, stage by stage, in bytes a pixel. A decoded or
// working store has three or four samples a pixel; a file stored turned
// costs one more decoded store while it is turned upright.
constexpr int64_t kBytesPerPixel = 4;
// The resize's target (up to four samples a pixel) beside its RGBA
// conversion; a sharpened copy beside the result costs as much.
constexpr int64_t kResizeBytesPerResultPixel = 8;

// What writing the pipeline's RGBA result holds a pixel of it, the result
// included, on content that compresses worst (noise; an enlarged picture
// stays well below).
int64_t encode_bytes_per_pixel(save::formats::Format type, bool opaque) {
    switch (type) {
    case save::formats::Format::Jpeg:
        // Its RGB copy and the whole picture's coefficients, which the
        // optimised Huffman tables take a second pass over, and the file.
        return 12;
    case save::formats::Format::Webp:
        // The encoder's planes, analysis and tokens at method 6; an alpha
        // plane adds its lossless coder's.
        return opaque ? 26 : 44;
    default:
        // PNG: the RGB copy of an opaque result, the filtered rows, deflate's
        // bound for them, the stream and the file's chunks around it.
        return 22;
    }
}

struct Converted {
    std::string bytes;
    std::string ext;
};

Converted convert_file(const std::filesystem::path& path, const save::processing::ImageOptions& opt,
                       save::formats::Output output, int quality) {
    const save::formats::Format type = save::formats::resolve(output, core::paths::extension_of(path));
    // The pipeline's geometry is drawn from the header, so that a JPEG is
    // decoded only as large as the result needs (see least_source).
    std::optional<save::processing::Plan> plan;
    const raster::LeastSize least = [&](const raster::HeaderSize& full) {
        plan = save::processing::plan_image(cv::Size(int(full.width), int(full.height)), opt);
        return save::processing::least_source(*plan);
    };
    // A 16-bit grey file is scaled to 8 bits; converting it would clip it to white.
    cv::Rect2d content;
    const raster::Image src = raster::to_8_bits(toolkit::imaging::open_upright(path, least, content));
    if (plan) plan->content = content;
    const raster::Image out =
        plan ? save::processing::process_planned(src, opt, *plan) : save::processing::process_image(src, opt);
    // A JPEG shows the colour stored under transparent parts, as a conversion
    // of the file itself would; PNG and WebP keep the alpha.
    const save::output::Options options{.quality = quality,
                                        .under_alpha = save::output::UnderAlpha::StoredColour,
                                        .optimize = true,
                                        .webp_method = 6};
    return {save::output::encode(out, type, options), std::string(save::formats::extension(type))};
}

}  // namespace

namespace {

struct PasteDir {
    std::mutex guard;
    std::unique_ptr<QTemporaryDir> dir;
};

PasteDir& paste_folder() {
    static PasteDir p;
    return p;
}

}  // namespace

std::filesystem::path detail::paste_dir() {
    PasteDir& p = paste_folder();
    std::lock_guard lock(p.guard);
    std::unique_ptr<QTemporaryDir>& dir = p.dir;
    if (!dir || !QFileInfo(dir->path()).isDir()) {
        // A folder of our own with a random name, made readable by this user
        // only: nobody else can plant files or links in it.
        auto made = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Tolvi-Pindo-paste-XXXXXX")));
        if (!made->isValid()) throw raster::Error("cannot make the paste folder: " + made->errorString().toStdString());
        // Kept for the whole run (pasted entries stay listed after the page's
        // runs) and removed with its contents when the program ends.
        made->setAutoRemove(true);
        dir = std::move(made);
    }
    return core::paths::to_path(dir->path());
}

void detail::release_paste_dir() {
    PasteDir& p = paste_folder();
    std::lock_guard lock(p.guard);
    // Removed with the folder object; the next paste makes a new one.
    if (p.dir && QDir(p.dir->path()).isEmpty()) p.dir.reset();
}

std::filesystem::path detail::default_folder() { return save::savedir::folder("batch", false); }

int64_t detail::estimated_bytes(const std::filesystem::path& path, const save::processing::ImageOptions& opt,
                                save::formats::Output output) {
    // The program's own header reader: no other reader or plugin sees the
    // files before the bounded decoder does.
    const std::optional<raster::HeaderSize> size = raster::read_header_size(path);
    if (!size) return kBatchMemoryBudget;
    const int64_t stores = size->turned ? 2 : 1;
    // Beyond the pixel limit the decoder refuses it at once; the whole budget keeps the product in range.
    if (size->width > raster::MAX_IMAGE_PIXELS / size->height) return kBatchMemoryBudget;
    // What the decoder hands over: for a JPEG no more than the result needs,
    // counted for the largest random crop, which asks the most of it.
    raster::HeaderSize upright = *size;
    if (size->turned) std::swap(upright.width, upright.height);
    const cv::Size full(int(upright.width), int(upright.height));
    save::processing::Plan plan{.full = full, .crop = cv::Rect(cv::Point(), full)};
    if (opt.random_crop) plan.crop = cv::Rect(0, 0, full.width - int(full.width * 0.07), full.height - int(full.height * 0.07));
    plan.out = plan.crop.size();
    // The file's bytes are read whole and held while they are decoded.
    std::error_code ec;
    const uintmax_t file_bytes = std::filesystem::file_size(path, ec);
    const int64_t file = ec ? 0 : int64_t(std::min<uintmax_t>(file_bytes, uintmax_t(1) << 50));
    bool refused = false;
    if (opt.target_height > 0 && plan.crop.height != opt.target_height && !plan.crop.empty()) {
        try {
            plan.out = cv::Size(toolkit::imaging::width_at_height(plan.crop.width, plan.crop.height, opt.target_height),
                                opt.target_height);
        } catch (const raster::Error&) {
            refused = true;  // a result past the pixel limit: the file fails once its size is known
        }
    }
    const cv::Size decoded =
        plan.crop.empty() || refused ? full : raster::reduced_size(upright, save::processing::least_source(plan));
    // A PNG's decoder also holds the profile and texts it inflates.
    const int64_t decode =
        int64_t(decoded.width) * decoded.height * kBytesPerPixel * stores + raster::png_metadata_bytes(path);
    if (refused) return decode + file;
    // Beside the decoded picture: its file while it is decoded, then the
    // working copy that a mirror, a brightness or a crop of a full-size
    // picture makes, beside the resize's target, then the result beside
    // what its encoding holds. Each is freed before the next stage but the
    // decoded picture, which stays to the end.
    const bool working = opt.flip_horizontal || std::abs(opt.brightness - 1.0) > 0.001 || opt.random_crop;
    const int64_t copy = working ? int64_t(decoded.width) * decoded.height * kBytesPerPixel : 0;
    const int64_t result = int64_t(plan.out.width) * plan.out.height;
    const save::formats::Format type = save::formats::resolve(output, core::paths::extension_of(path));
    // A JPEG, the one kind whose decode may be reduced, has no transparency.
    const int64_t encode = result * encode_bytes_per_pixel(type, size->reducible);
    return decode + std::max({file, copy + result * kResizeBytesPerResultPixel, encode});
}

int64_t detail::memory_budget(int cores) { return std::max(kBatchMemoryBudget, int64_t(cores) * kMemoryPerCore); }

BatchWorker::BatchWorker(QStringList files, save::processing::ImageOptions opt, std::filesystem::path folder,
                         save::formats::Output output, int quality, std::string keyword)
    : _files(std::move(files)),
      _opt(std::move(opt)),
      _folder(std::move(folder)),
      _output(output),
      _quality(quality),
      _keyword(std::move(keyword)) {
    // Before a file: its progress line; after it: the tick.
    connect(
        this, &Job::step, this,
        [this](int position, int count, const QString& text) {
            if (text.isEmpty())
                emit tick(position, count);
            else
                emit progress(text);
        },
        Qt::DirectConnection);
    connect(
        this, &Job::completed, this, [this]() { emit done(_written, _failed); }, Qt::DirectConnection);
    connect(
        this, &Job::failed, this, [this]() { emit done(_written, int(_files.size()) - _written); },
        Qt::DirectConnection);
}

void BatchWorker::work(const core::jobs::StopToken& stop) {
    const int n = int(_files.size());
    _written = _failed = 0;
    // A name's own bytes make the names written beside it; the progress line shows it.
    const auto name_of = [this](int i) { return core::paths::to_utf8(core::paths::to_path(_files[i]).filename()); };
    const auto shown_name = [this](int i) { return core::paths::shown(core::paths::to_path(_files[i]).filename()); };
    // Progress counts the files whose conversion has ended, in the order the
    // cores end them, not only once the writer, which keeps list order, has
    // reached them: one slow file would otherwise hold the bar and the count
    // still while the files after it are done. The text and the bar show the
    // same number; the text names the first file in list order still to end.
    std::mutex progress_guard;
    std::vector<char> ended(size_t(n), 0);
    int ended_count = 0, first_open = 0;
    const auto show = [&](int named) {
        report(ended_count, n,
               QStringLiteral("처리 중... %1/%2  %3").arg(ended_count).arg(n).arg(shown_name(named)));
        report(ended_count, n);
    };
    const auto end_file = [&](int i) {
        std::lock_guard lock(progress_guard);
        if (ended[size_t(i)]) return;
        ended[size_t(i)] = 1;
        ++ended_count;
        while (first_open < n && ended[size_t(first_open)]) ++first_open;
        show(first_open < n ? first_open : i);
    };
    // Before any conversion starts: nothing else reports yet.
    if (n > 0) report(0, n, QStringLiteral("처리 중... 0/%1  %2").arg(n).arg(shown_name(0)));
    const int cores = std::max(1, QThread::idealThreadCount());
    const int64_t budget = detail::memory_budget(cores);
    // Files of one size free stores that the files after them can take again
    // instead of fresh pages; what is kept stays within what the stores in
    // use leave of the run's budget.
    const raster::detail::KeepStores keep{size_t(budget)};
    // The encoders' rows and streams are freed on many threads all through
    // the run; kept in the allocator's per-thread pools they would stay
    // resident beside what the budget lets run.
    const platform::LargeBlocksReturned returned(size_t(1) << 20);
    // Converted files may wait for the writer up to one round of the cores
    // ahead, so that one slow file leaves the others busy.
    core::jobs::Ahead<Converted> ahead(
        n, cores, 2 * cores, budget,
        [&](int i) {
            try {
                Converted c = convert_file(core::paths::to_path(_files[i]), _opt, _output, _quality);
                end_file(i);
                return c;
            } catch (...) {
                end_file(i);
                throw;
            }
        },
        [this](int i) { return detail::estimated_bytes(core::paths::to_path(_files[i]), _opt, _output); },
        // A converted file holds its bytes until the writer has it, and many may wait behind one slow file.
        [](const Converted& c) { return int64_t(c.bytes.size()); });
    for (int i = 0; i < n && !stop.stop_requested(); ++i) {
        try {
            const std::string name = name_of(i);
            const Converted c = ahead.take(i);
            const std::string ext = core::paths::extension_of(core::paths::to_path(_files[i]));
            const std::string base = toolkit::imaging::sanitize(_keyword.empty() ? name.substr(0, name.size() - ext.size())
                                                                        : _keyword + std::to_string(i + 1));
            save::savedir::write_new([&] { return toolkit::imaging::available_path(_folder, base, c.ext); }, c.bytes);
            ++_written;
        } catch (...) {
            // Unreadable, not a picture, too large or not writable: counted, and the run goes on.
            ++_failed;
        }
    }
}

}  // namespace features::batch
