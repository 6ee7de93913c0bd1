#include "features/optimize/optimize.h"

#include "core/errors.h"
#include "core/paths.h"
#include "features/optimize/png_optimizer.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/depth.h"
#include "raster/file_io.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <filesystem>
#include <system_error>

namespace features::optimize {

using utils::paths::to_path;
using utils::paths::to_path_utf8;
using utils::paths::to_utf8;

using utils::paths::folder_of;

const utils::image_kinds::ExtensionSet& EXT = utils::image_kinds::extensions(utils::image_kinds::Kind::Optimizable);

namespace {

// The bytes of the picture in `fmt` ("PNG", "JPG" or "WEBP").
std::string encode(const raster::Image& img, const std::string& fmt, const OptimizeOptions& o) {
    using raster::Mode;
    if (fmt == "PNG") {
        const bool alpha =
            img.mode() == Mode::RGBA || img.mode() == Mode::LA || (img.mode() == Mode::P && img.has_transparency());
        const raster::Image ready = raster::convert(img, alpha ? Mode::RGBA : Mode::RGB);
        return png_optimizer::optimize_from_memory(raster::encode(ready, {.format = "PNG"}), o.png_level);
    }
    if (fmt == "JPG")
        return raster::encode(raster::convert(img, Mode::RGB),
                              {.format = "JPEG", .quality = o.quality, .optimize = true});
    if (o.webp_lossless) return raster::encode(img, {.format = "WEBP", .lossless = true, .method = 6});
    return raster::encode(raster::convert(img, Mode::RGB), {.format = "WEBP", .quality = o.quality, .method = 6});
}

}  // namespace

OptimizeResult optimize_image(const std::filesystem::path& source, const std::filesystem::path& out_dir,
                              const OptimizeOptions& opts) {
    // The result names files in UTF-8; the text helpers below work on it.
    const std::string path = to_utf8(source);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(source, ec);
    if (ec) throw raster::Error("cannot read '" + path + "': " + ec.message());
    const int64_t before = int64_t(size);
    const std::string ext = extension_of(path);

    // A 16-bit grey picture is scaled to 8 bits; a mode conversion would clip it to white.
    raster::Image img = raster::to_8_bits(imaging::open_upright(source));
    const int source_width = img.width();
    img = imaging::resize_to_width(img, opts.max_width);

    const std::string fmt = output_format(opts.out_format, ext);
    const auto known = FMT_EXT.find(fmt);
    if (known == FMT_EXT.end()) throw raster::Error("unknown output format '" + fmt + "'");
    const std::string& out_ext = known->second;
    std::string bytes = encode(img, fmt, opts);
    // Same format, same size in pixels, and nothing gained: the source itself is the lightest result.
    const bool same_format = out_ext == ext || (out_ext == ".jpg" && ext == ".jpeg");
    const bool kept = same_format && img.width() == source_width && int64_t(bytes.size()) >= before;
    if (kept) bytes = raster::read_file(source);

    const std::string name = file_name_of(path);
    const std::string stem = name.substr(0, name.size() - ext.size());
    if (opts.overwrite && out_ext == ext) {
        if (kept || int64_t(bytes.size()) >= before) return {before, before, path, true};
        raster::write_file(source, bytes, raster::WriteMode::Replace);
        return {before, int64_t(bytes.size()), path};
    }
    const std::string folder = out_dir.empty() ? folder_of(path) : to_utf8(out_dir);
    // With overwrite on and a new type, the file is named like its source; a
    // file that already has that name belongs to someone else and stays.
    const std::string out_path = imaging::available_path(folder, opts.overwrite ? stem : stem + "_min", out_ext);
    raster::write_file(to_path_utf8(out_path), bytes, raster::WriteMode::CreateNew);
    return {before, int64_t(bytes.size()), out_path, kept};
}

Worker::Worker(QStringList paths, WorkerOptions opts) : _paths(std::move(paths)), _o(std::move(opts)) {
    connect(this, &Job::completed, this, &Worker::done, Qt::DirectConnection);
    connect(this, &Job::failed, this, &Worker::done, Qt::DirectConnection);
}

void Worker::work(const utils::jobs::StopToken& stop) {
    const OptimizeOptions options{.overwrite = _o.overwrite,
                                  .max_width = _o.max_width,
                                  .out_format = _o.fmt,
                                  .quality = _o.quality,
                                  .png_level = _o.level,
                                  .webp_lossless = _o.webp_lossless};
    for (const QString& p : _paths) {
        if (stop) break;
        const std::string path = p.toStdString();
        const QString name = QString::fromStdString(file_name_of(path));
        try {
            const OptimizeResult r = optimize_image(to_path(p), to_path_utf8(_o.out_dir), options);
            emit one(name, r.before, r.after, r.kept_source);
        } catch (const std::exception& e) {
            emit fail(name, utils::errors::user_text(e));
        } catch (...) {
            emit fail(name, QStringLiteral("알 수 없는 오류"));
        }
    }
}

}  // namespace features::optimize
