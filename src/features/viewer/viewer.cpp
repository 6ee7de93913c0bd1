#include "features/viewer/viewer.h"

#include "platform/platform.h"

#include "toolkit/imaging_open.h"
#include "toolkit/imaging_paths.h"
#include "raster/codec.h"
#include "raster/convert.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace features::viewer {

const std::set<std::string, std::less<>>& _EXT() {
    static const std::set<std::string, std::less<>> ext = [] {
        std::set<std::string, std::less<>> e = {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"};
        e.insert(imaging::_RAW_EXT.begin(), imaging::_RAW_EXT.end());
        return e;
    }();
    return ext;
}

namespace {

fs::path to_fs(const QString& s) { return fs::path(s.toStdU16String()); }

// 3456 -> "3,456".
QString with_thousands(long long v) {
    QString digits = QString::number(v);
    for (qsizetype i = digits.size() - 3; i > (digits.startsWith('-') ? 1 : 0); i -= 3) digits.insert(i, ',');
    return digits;
}

}  // namespace

std::optional<QStringList> _photo_paths(const QString& folder) {
    std::error_code ec;
    fs::directory_iterator it(to_fs(folder), ec);
    if (ec) return std::nullopt;
    // Names sorted by their UTF-8 bytes, which is the order of their code points.
    std::vector<std::pair<std::string, QString>> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        std::string utf8 = name.toStdString();
        if (_EXT().count(imaging::file_ext(utf8))) names.emplace_back(std::move(utf8), name);
    }
    std::sort(names.begin(), names.end());
    const QString sep =
        !folder.isEmpty() && platform::is_path_separator(folder.back().unicode()) ? QString() : QStringLiteral("/");
    QStringList paths;
    for (const auto& [key, name] : names) paths << folder + sep + name;
    return paths;
}

QString _row_label(const QString& path) {
    QString label = imaging::file_name(path);
    if (imaging::is_raw(path.toStdString())) label += QStringLiteral("  [RAW]");
    return label;
}

QString _exif_summary(const QString& path, const raster::Image& image) {
    QStringList parts;
    parts << QString::number(image.width()) + QStringLiteral("×") + QString::number(image.height());
    // A file gone since it was decoded shows no size.
    std::error_code ec;
    const auto bytes = fs::file_size(to_fs(path), ec);
    if (!ec) parts << with_thousands(static_cast<long long>(bytes / 1024)) + QStringLiteral("KB");
    try {
        const std::string& exif = image.info().exif;
        const QString make = QString::fromStdString(raster::exif_text(exif, 271).value_or("")).trimmed();
        const QString model = QString::fromStdString(raster::exif_text(exif, 272).value_or("")).trimmed();
        const QString date = QString::fromStdString(raster::exif_text(exif, 306).value_or(""));
        const QString camera = (make + ' ' + model).trimmed();
        if (!camera.isEmpty()) parts << camera;
        if (!date.isEmpty()) parts << date;
    } catch (const std::exception&) {
        // Unreadable EXIF leaves the parts gathered so far.
    }
    return parts.join(QStringLiteral("  ·  "));
}

void _LoadWorker::run() {
    raster::Image rgba;
    try {
        rgba = raster::convert(imaging::open_image(to_fs(_path)), raster::Mode::RGBA);
    } catch (...) {
        rgba = raster::Image();
    }
    emit ok(rgba, _path);
}

}  // namespace features::viewer
