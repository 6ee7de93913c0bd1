/*
 * Lists the photos of a folder, words their rows and summary lines, and decodes one photo as a
 * job. The free functions keep no state between calls. LoadWorker does: work() fills _image, and
 * the handler of the job's completed signal gives it away together with the path. The summary
 * takes an image already decoded but asks the disk for the file size at the time of the call.
 */
#include "features/viewer/viewer.h"

#include "core/paths.h"
#include "platform/platform.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "toolkit/imaging_open.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace features::viewer {

using core::paths::to_path;

const core::image_kinds::ExtensionSet& EXT() {
    return core::image_kinds::extensions(core::image_kinds::Kind::Viewable);
}

namespace {

// 3456 -> "3,456".
QString with_thousands(long long v) {
    QString digits = QString::number(v);
    // Commas go in from the right, so the positions still to come do not shift: 1234567 gets one
    // at 4, then at 1. The lower bound keeps a comma from following a minus sign: -123 stays as it
    // is.
    for (qsizetype i = digits.size() - 3; i > (digits.startsWith('-') ? 1 : 0); i -= 3) digits.insert(i, ',');
    return digits;
}

}  // namespace

std::optional<QStringList> detail::photo_paths(const QString& folder) {
    std::error_code ec;
    fs::directory_iterator it(to_path(folder), ec);
    if (ec) return std::nullopt;
    // Names sorted by their own bytes: for UTF-8, the order of their code
    // points; a name in another code page keeps its bytes and sorts by them.
    std::vector<std::pair<std::string, QString>> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path name = it->path().filename();
        if (EXT().count(core::paths::extension_of(name)))
            names.emplace_back(core::paths::to_utf8(name), core::paths::to_qstring(name));
    }
    std::sort(names.begin(), names.end());
    // A folder that already ends in a separator gets no second one: "/" and "a.png" give "/a.png".
    const QString sep =
        !folder.isEmpty() && platform::is_path_separator(folder.back().unicode()) ? QString() : QStringLiteral("/");
    QStringList paths;
    for (const auto& [key, name] : names) paths << folder + sep + name;
    return paths;
}

QString detail::row_label(const QString& path) {
    QString label = core::paths::shown(core::paths::file_name_of(path));
    if (toolkit::imaging::is_raw(core::paths::to_path(path))) label += QStringLiteral("  [RAW]");
    return label;
}

QString detail::exif_summary(const QString& path, const raster::Image& image) {
    QStringList parts;
    parts << QString::number(image.width()) + QStringLiteral("×") + QString::number(image.height());
    // A file gone since it was decoded shows no size.
    std::error_code ec;
    const auto bytes = fs::file_size(to_path(path), ec);
    // Whole kilobytes, rounded down: 1536000 bytes read "1,500KB", and a file under 1024 bytes
    // reads "0KB".
    if (!ec) parts << with_thousands(static_cast<long long>(bytes / 1024)) + QStringLiteral("KB");
    try {
        const std::string& exif = image.info().exif;
        // All three tags are read before any is added, so an exception from one leaves out both
        // camera and date. A missing tag counts as empty text.
        const QString make = QString::fromStdString(raster::exif_text(exif, 271).value_or("")).trimmed();
        const QString model = QString::fromStdString(raster::exif_text(exif, 272).value_or("")).trimmed();
        const QString date = QString::fromStdString(raster::exif_text(exif, 306).value_or(""));
        // The outer trim drops the joining space when make or model is empty.
        const QString camera = (make + ' ' + model).trimmed();
        if (!camera.isEmpty()) parts << camera;
        if (!date.isEmpty()) parts << date;
    } catch (const std::exception&) {
        // Unreadable EXIF leaves the parts gathered so far.
    }
    return parts.join(QStringLiteral("  ·  "));
}

LoadWorker::LoadWorker(QString path) : _path(std::move(path)) {
    // The image leaves with the signal; the worker keeps no copy of it.
    connect(
        this, &Job::completed, this, [this]() { emit ok(std::exchange(_image, {}), _path); }, Qt::DirectConnection);
    // _image is not used here: a failed job reports a fresh empty image, which receivers can tell
    // from a decoded one.
    connect(
        this, &Job::failed, this, [this]() { emit ok(raster::Image(), _path); }, Qt::DirectConnection);
}

void LoadWorker::work(const core::jobs::StopToken&) {
    _image = raster::convert(toolkit::imaging::open_image(to_path(_path)), raster::Mode::RGBA);
}

}  // namespace features::viewer
