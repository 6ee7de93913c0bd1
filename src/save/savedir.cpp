#include "save/savedir.h"

#include "core/config.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "raster/file_io.h"
#include "toolkit/imaging_resize.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace save::savedir {

using core::paths::to_path;
using core::paths::to_path_utf8;
using core::paths::to_utf8;

namespace {

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::vector<std::string> photo(const char* name) { return {std::string(PHOTO_DIR), name}; }

const std::map<std::string, std::vector<std::string>, std::less<>>& parts_by_key() {
    static const auto table = [] {
        std::map<std::string, std::vector<std::string>, std::less<>> m;
        for (const FolderRow& row : FOLDERS) m.emplace(row.key, row.parts);
        return m;
    }();
    return table;
}

fs::path join(const fs::path& base, const std::vector<std::string>& parts) {
    fs::path p = base;
    for (const std::string& part : parts) p /= to_path_utf8(part);
    return p;
}

// Whether anything (a file, a folder, a link even when it leads nowhere) holds the name.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool forbidden(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
           c == '*';
}

}  // namespace

const std::vector<FolderRow> FOLDERS = {
    {"paste", photo("붙여넣기")},     {"preset", photo("블로그프리셋")}, {"collage", photo("콜라주")},
    {"editor", photo("이미지편집")},  {"meme", photo("자막·짤")},        {"mosaic", photo("모자이크")},
    {"bg_remove", photo("배경제거")}, {"portrait", photo("인물모드")},   {"palette", photo("팔레트")},
    {"optimize", photo("최적화")},    {"batch", photo("일괄배치")},      {"shape", photo("도형오리기")},
    {"stitch", photo("이어붙이기")},  {"capture", photo("화면캡처")},    {"convert", photo("형식변환")},
    {"idphoto", photo("증명사진")},   {"gif", {std::string(GIF_DIR)}},
};

fs::path default_root() { return to_path(platform::pictures_dir()) / "Tolvi-Pindo"; }

fs::path root() {
    const core::config::Json stored = core::config::get("save_root", "");
    const std::string chosen = stored.is_string() ? trimmed(stored.get<std::string>()) : std::string();
    if (chosen.empty()) return default_root();
    // The settings hold the root as UTF-8 text. Only a whole absolute path
    // names a folder: a relative one (or "~", which nothing here expands)
    // would follow the current folder, and the system cuts a path at a NUL,
    // so that every name under it would read as the same existing thing.
    const fs::path p = to_path_utf8(chosen);
    if (chosen.find('\0') != std::string::npos || !p.is_absolute()) return default_root();
    return p;
}

RootNotifier& root_notifier() {
    static RootNotifier notifier;
    return notifier;
}

fs::path set_root(const fs::path& path) {
    // The settings hold the root as UTF-8 text.
    core::config::set_value("save_root", trimmed(to_utf8(path)));
    fs::path now = root();
    emit root_notifier().changed();
    return now;
}

fs::path folder(const std::string& key, bool create) {
    static const std::vector<std::string> other = photo("기타");
    const auto it = parts_by_key().find(key);
    const std::vector<std::string>& parts = it != parts_by_key().end() ? it->second : other;
    const fs::path p = join(root(), parts);
    if (!create) return p;
    std::error_code ec;
    fs::create_directories(p, ec);
    if (!ec && fs::is_directory(p, ec)) return p;
    // The chosen root cannot be used (a missing drive, no permission, a file in
    // the way): this save goes under the default root.
    const fs::path fallback = join(default_root(), parts);
    fs::create_directories(fallback);
    if (!fs::is_directory(fallback))
        throw fs::filesystem_error("cannot create the save folder", fallback,
                                   std::make_error_code(std::errc::not_a_directory));
    return fallback;
}

std::string sanitize(const std::string& name, const std::string& fallback) {
    std::string s = trimmed(name);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return forbidden(static_cast<unsigned char>(c)); }),
            s.end());
    const size_t begin = s.find_first_not_of(" .");
    s = begin == std::string::npos ? std::string() : s.substr(begin, s.find_last_not_of(" .") - begin + 1);
    return s.empty() ? fallback : s;
}

fs::path new_path(const std::string& key, const std::string& base, const std::string& ext) {
    std::string e = lower_ascii(ext);
    e.erase(0, e.find_first_not_of('.') == std::string::npos ? e.size() : e.find_first_not_of('.'));
    e = "." + e;
    const fs::path dir = folder(key, true);
    const std::string stem =
        sanitize(base) + "_" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
    char num[16];
    for (int i = 1; i <= 9999; ++i) {
        std::snprintf(num, sizeof num, "_%02d", i);
        const fs::path candidate = dir / to_path_utf8(core::paths::name_within_limit(stem, num + e));
        if (!taken(candidate)) return candidate;
    }
    // Every counter of the day is used: the time in seconds, counted on while taken.
    const std::string secs = "_" + std::to_string(QDateTime::currentSecsSinceEpoch());
    const auto named = [&](const std::string& more) {
        return dir / to_path_utf8(core::paths::name_within_limit(stem, secs + more + e));
    };
    for (int n = 1; n <= toolkit::imaging::MAX_NAME_TRIES; ++n) {
        const fs::path candidate = named(n == 1 ? "" : "_" + std::to_string(n));
        if (!taken(candidate)) return candidate;
    }
    throw raster::Error("no free file name in the save folder", raster::ErrorKind::IO);
}

fs::path save_image(const raster::Image& img, const std::string& key, const std::string& base, formats::Format format,
                    const output::Options& options) {
    const std::string bytes = output::encode(img, format, options);
    return write_new([&] { return new_path(key, base, std::string(formats::extension(format))); }, bytes);
}

fs::path write_new(const std::function<fs::path()>& choose, const std::string& data) {
    // Each lost race means another writer now holds the name `choose` gave, so
    // it gives a new one; the bound only guards against a chooser that does not.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const fs::path path = choose();
        try {
            raster::write_file(path, data, raster::WriteMode::CreateNew);
            return path;
        } catch (const raster::FileExists&) {
        }
    }
    throw raster::Error("no free file name to write to");
}

}  // namespace save::savedir
