#include "features/batch/batch.h"

#include "core/ahead.h"
#include "core/paths.h"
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
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

namespace features::batch {

using core::paths::to_path_utf8;

const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

namespace {

// What one pixel of a file costs a conversion at its peak: the decoded
// samples (three or four a pixel) with the resize's first pass beside them,
// the pipeline's only full-size store besides the source's own. A file stored
// turned costs one more full-size store while it is turned upright.
constexpr int64_t kBytesPerPixel = 4;

struct Converted {
    std::string bytes;
    std::string ext;
};

Converted convert_file(const std::string& path, const save::processing::ImageOptions& opt, save::formats::Output output,
                       int quality) {
    const save::formats::Format type =
        save::formats::resolve(output, core::paths::extension_of(core::paths::to_path_utf8(path)));
    // The pipeline's geometry is drawn from the header, so that a JPEG is
    // decoded only as large as the result needs (see least_source).
    std::optional<save::processing::Plan> plan;
    const raster::LeastSize least = [&](const raster::HeaderSize& full) {
        plan = save::processing::plan_image(cv::Size(int(full.width), int(full.height)), opt);
        return save::processing::least_source(*plan);
    };
    // A 16-bit grey file is scaled to 8 bits; converting it would clip it to white.
    cv::Rect2d content;
    const raster::Image src = raster::to_8_bits(toolkit::imaging::open_upright(to_path_utf8(path), least, content));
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

int64_t detail::estimated_bytes(const std::filesystem::path& path, const save::processing::ImageOptions& opt) {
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
    if (opt.target_height > 0 && plan.crop.height != opt.target_height && !plan.crop.empty()) {
        try {
            plan.out = cv::Size(toolkit::imaging::width_at_height(plan.crop.width, plan.crop.height, opt.target_height),
                                opt.target_height);
        } catch (const raster::Error&) {
            return kBatchMemoryBudget;  // a result the resize refuses: the file fails at once
        }
    }
    const cv::Size decoded = plan.crop.empty() ? full : raster::reduced_size(upright, save::processing::least_source(plan));
    // A PNG's decoder also holds the profile and texts it inflates.
    return int64_t(decoded.width) * decoded.height * kBytesPerPixel * stores + raster::png_metadata_bytes(path);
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
    const auto name_of = [this](int i) { return core::paths::to_utf8(core::paths::to_path(_files[i]).filename()); };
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
               QStringLiteral("처리 중... %1/%2  %3").arg(ended_count).arg(n).arg(QString::fromStdString(name_of(named))));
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
    if (n > 0) report(0, n, QStringLiteral("처리 중... 0/%1  %2").arg(n).arg(QString::fromStdString(name_of(0))));
    const int cores = std::max(1, QThread::idealThreadCount());
    const int64_t budget = detail::memory_budget(cores);
    // Files of one size free stores that the files after them can take again
    // instead of fresh pages; what is kept stays within the run's budget.
    const raster::detail::KeepStores keep{size_t(budget)};
    // Converted files may wait for the writer up to one round of the cores
    // ahead, so that one slow file leaves the others busy.
    core::jobs::Ahead<Converted> ahead(
        n, cores, 2 * cores, budget,
        [&](int i) {
            try {
                Converted c = convert_file(_files[i].toStdString(), _opt, _output, _quality);
                end_file(i);
                return c;
            } catch (...) {
                end_file(i);
                throw;
            }
        },
        [this](int i) { return detail::estimated_bytes(core::paths::to_path(_files[i]), _opt); });
    for (int i = 0; i < n && !stop.stop_requested(); ++i) {
        try {
            const std::string path = _files[i].toStdString();
            const std::string name = name_of(i);
            const Converted c = ahead.take(i);
            const std::string ext = core::paths::extension_of(core::paths::to_path_utf8(path));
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
