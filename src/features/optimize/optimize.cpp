#include "features/optimize/optimize.h"

#include "core/ahead.h"
#include "core/errors.h"
#include "core/paths.h"
#include "features/optimize/png_optimizer.h"
#include "platform/system.h"
#include "raster/codec.h"
#include "raster/depth.h"
#include "raster/file_io.h"
#include "raster/png_limits.h"
#include "save/output.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace features::optimize {

using core::paths::to_path;
using core::paths::to_utf8;

const core::image_kinds::ExtensionSet& EXT = core::image_kinds::extensions(core::image_kinds::Kind::Optimizable);

namespace {

// The bytes of the picture as `fmt`. The optimiser re-encodes a file: JPEG and
// lossy WebP show the colour stored under transparent parts, as the file
// itself holds it; PNG is written in colour (RGBA only when the picture has
// alpha) and then finished by the lossless PNG optimiser.
std::string encode(const raster::Image& img, save::formats::Format fmt, const OptimizeOptions& o) {
    using save::output::UnderAlpha;
    if (fmt == save::formats::Format::Png)
        return features::optimize::png_optimizer::optimize_from_memory(
            save::output::encode(img, fmt, {.optimize = false, .png_colour = true, .keep_exif = true}), o.png_level);
    return save::output::encode(img, fmt,
                                {.quality = o.quality,
                                 .under_alpha = UnderAlpha::StoredColour,
                                 .optimize = true,
                                 .webp_lossless = o.webp_lossless,
                                 .webp_alpha = false,
                                 .webp_method = 6,
                                 .keep_exif = true});
}

// The JPEG file `jpeg` rewritten without decoding, with its own EXIF block as
// the optimiser keeps it for the stored pixels (their size, their orientation
// and their preview stay as the file states them); nothing for a file the
// rewrite cannot read, which is then only encoded again.
std::optional<std::string> with_kept_exif(const std::string& jpeg, const raster::Image& upright) {
    try {
        const std::string exif = raster::jpeg_exif(jpeg);
        // A file stored turned a quarter holds its pixels the other way up.
        const int orientation = exif.empty() ? 1 : raster::exif_orientation(exif).value_or(1);
        std::array<int, 2> stored{upright.width(), upright.height()};
        if (orientation >= 5 && orientation <= 8) std::swap(stored[0], stored[1]);
        return raster::jpeg_with_exif(jpeg, save::output::kept_exif(exif, stored));
    } catch (const raster::Error&) {
        return std::nullopt;
    }
}

// A file's new bytes, made before anything is written.
struct Encoded {
    int64_t before = 0;  // bytes of the source
    std::string ext;     // the source's extension
    std::string out_ext;
    std::string bytes;
    bool kept = false;  // `bytes` are the source's own: encoding again gained nothing
};

Encoded encode_file(const std::filesystem::path& source, const OptimizeOptions& opts) {
    const std::string path = to_utf8(source);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(source, ec);
    if (ec) throw raster::Error("cannot read '" + path + "': " + ec.message());
    Encoded e{.before = int64_t(size), .ext = extension_of(source)};
    const save::formats::Format fmt = save::formats::resolve(opts.out_format, e.ext);
    // A PNG too large for the optimiser is refused from its header, before
    // seconds and gigabytes go into decoding it.
    if (const std::optional<raster::HeaderSize> header = raster::read_header_size(source);
        header && fmt == save::formats::Format::Png) {
        int64_t w = header->turned ? header->height : header->width, h = header->turned ? header->width : header->height;
        if (opts.max_width > 0 && w > opts.max_width) {
            h = std::max<int64_t>(1, std::llround(double(h) * opts.max_width / double(w)));
            w = opts.max_width;
        }
        png_optimizer::require_fits(w, h, 8);
    }

    // A 16-bit grey picture is scaled to 8 bits; a mode conversion would clip it to white.
    raster::Image img = raster::to_8_bits(toolkit::imaging::open_upright(source));
    const int source_width = img.width();
    img = toolkit::imaging::resize_to_width(img, opts.max_width);
    const bool narrowed = img.width() != source_width;
    // The EXIF kept (as every output keeps it) shows no preview of wider pixels.
    const std::string exif =
        save::output::kept_exif(img.info().exif, {img.width(), img.height()}, {.drop_thumbnail = narrowed});
    const bool same_metadata = exif == img.info().exif;
    img.info().exif = exif;

    e.out_ext = save::formats::extension(fmt);
    e.bytes = encode(img, fmt, opts);
    const bool same_format = e.out_ext == e.ext || (e.out_ext == ".jpg" && e.ext == ".jpeg");
    if (!same_format || narrowed || int64_t(e.bytes.size()) < e.before) return e;
    // Same format, same pixels, and nothing gained by encoding again: the
    // source itself is the lightest result, or, where its metadata had to
    // change, its own compressed picture with only the EXIF edited.
    std::string source_bytes = raster::read_file(source);
    if (same_metadata) {
        e.kept = true;
        e.bytes = std::move(source_bytes);
    } else if (fmt == save::formats::Format::Jpeg) {
        if (std::optional<std::string> rewritten = with_kept_exif(source_bytes, img);
            rewritten && rewritten->size() < e.bytes.size())
            e.bytes = std::move(*rewritten);
    }
    return e;
}

OptimizeResult write_encoded(const std::filesystem::path& source, const std::filesystem::path& out_dir,
                             const OptimizeOptions& opts, const Encoded& e) {
    // The result names files in UTF-8; the text helpers below work on it.
    const std::string path = to_utf8(source);
    const std::string name = to_utf8(source.filename());
    const std::string stem = name.substr(0, name.size() - e.ext.size());
    if (opts.overwrite && e.out_ext == e.ext) {
        if (e.kept || int64_t(e.bytes.size()) >= e.before) return {e.before, e.before, path, true};
        raster::write_file(source, e.bytes, raster::WriteMode::Replace);
        return {e.before, int64_t(e.bytes.size()), path};
    }
    const std::filesystem::path folder = out_dir.empty() ? source.parent_path() : out_dir;
    // With overwrite on and a new type, the file is named like its source; a
    // file that already has that name belongs to someone else and stays.
    const std::filesystem::path out =
        toolkit::imaging::available_path(folder, stem, e.out_ext, opts.overwrite ? "" : "_min");
    raster::write_file(out, e.bytes, raster::WriteMode::CreateNew);
    return {e.before, int64_t(e.bytes.size()), to_utf8(out), e.kept};
}

// The memory the files encoded at once may hold, by their estimated peaks.
constexpr int64_t kMemoryBudget = int64_t(320) << 20;

// What a file's encoding holds at its peak: the decoded and converted
// pictures (eight bytes a pixel) and, for PNG, what the optimiser's call
// holds beside the working budget its trials share with the other files'.
int64_t estimated_bytes(const QString& path, const OptimizeOptions& opts) {
    // The program's own header reader: no other reader or plugin sees the file first.
    const std::optional<raster::HeaderSize> size = raster::read_header_size(core::paths::to_path(path));
    if (!size || size->width > raster::MAX_IMAGE_PIXELS / size->height) return kMemoryBudget;
    const bool png = save::formats::resolve(opts.out_format, extension_of(core::paths::to_path(path))) == save::formats::Format::Png;
    // A PNG's decoder also holds the profile and texts it inflates.
    const int64_t pictures = size->width * size->height * 8 + raster::png_metadata_bytes(core::paths::to_path(path));
    return png ? pictures + png_optimizer::held_bytes(size->width, size->height, opts.png_level) : pictures;
}

}  // namespace

OptimizeResult optimize_image(const std::filesystem::path& source, const std::filesystem::path& out_dir,
                              const OptimizeOptions& opts) {
    return write_encoded(source, out_dir, opts, encode_file(source, opts));
}

Worker::Worker(QStringList paths, WorkerOptions opts) : _paths(std::move(paths)), _o(std::move(opts)) {
    connect(this, &Job::completed, this, &Worker::done, Qt::DirectConnection);
    connect(this, &Job::failed, this, &Worker::done, Qt::DirectConnection);
}

void Worker::work(const core::jobs::StopToken& stop) {
    // The files' decoded pictures, streams and results are freed on many
    // threads all through the run; kept in the allocator's pools they would
    // stay resident several times over.
    const platform::LargeBlocksReturned returned(size_t(1) << 20);
    const OptimizeOptions options{.overwrite = _o.overwrite,
                                  .max_width = _o.max_width,
                                  .out_format = _o.fmt,
                                  .quality = _o.quality,
                                  .png_level = _o.level,
                                  .webp_lossless = _o.webp_lossless};
    // Files are encoded ahead on the machine's cores, within a memory budget,
    // and written and reported in list order, so a run writes what a strictly
    // one-by-one run writes. A file written over in place is read after the
    // writes before it: a source listed again after it was replaced is
    // encoded only when its turn comes.
    const int n = int(_paths.size());
    std::vector<bool> in_turn(size_t(n), false);
    std::set<QString> seen;
    for (int i = 0; i < n; ++i)
        if (options.overwrite && !seen.insert(_paths[i]).second) in_turn[size_t(i)] = true;
    const int cores = std::max(1, QThread::idealThreadCount());
    // As many files side by side as the budget holds, the spare cores going to
    // their trials: one file's longest deflate runs on one core, so a file
    // alone would leave the others idle. What a PNG's trials hold comes from
    // the optimiser's working budget, which all its files share, so that much
    // of the budget stays for it.
    const bool png = std::any_of(_paths.begin(), _paths.end(), [&](const QString& p) {
        return save::formats::resolve(options.out_format, extension_of(to_path(p))) == save::formats::Format::Png;
    });
    core::jobs::Ahead<Encoded> ahead(
        n, cores, 2 * cores, png ? kMemoryBudget - png_optimizer::WORK_BUDGET : kMemoryBudget,
        [&](int i) { return in_turn[size_t(i)] ? Encoded{} : encode_file(to_path(_paths[i]), options); },
        [&](int i) { return in_turn[size_t(i)] ? 0 : estimated_bytes(_paths[i], options); });
    for (int i = 0; i < n && !stop.stop_requested(); ++i) {
        const QString name = core::paths::shown(file_name_of(_paths[i]));
        try {
            const Encoded e = ahead.take(i);
            const OptimizeResult r = in_turn[size_t(i)] ? optimize_image(to_path(_paths[i]), _o.out_dir, options)
                                                        : write_encoded(to_path(_paths[i]), _o.out_dir, options, e);
            emit one(name, r.before, r.after, r.kept_source);
        } catch (const std::exception& e) {
            emit fail(name, core::errors::user_text(e));
        } catch (...) {
            emit fail(name, QStringLiteral("알 수 없는 오류"));
        }
    }
}

}  // namespace features::optimize
