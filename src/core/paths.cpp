#include "core/paths.h"

#include "platform/platform.h"

#include <algorithm>

namespace core::paths {

namespace {

bool is_separator(char c) { return platform::is_path_separator(char32_t(c)); }

}  // namespace

std::filesystem::path to_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

std::filesystem::path to_path_utf8(std::string_view path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

QString to_qstring(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

std::string file_name_of(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string_view::npos) return std::string(path.substr(platform::drive_prefix_length(path)));
    return std::string(path.substr(slash + 1));
}

QString file_name_of(const QString& path) { return QString::fromStdString(file_name_of(path.toStdString())); }

std::string extension_of(const std::filesystem::path& path) {
    const std::string name = to_utf8(path.filename());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find_first_not_of('.') >= dot) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::string folder_of(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1])) --end;
    if (end == 0) return ".";
    // Doubled separators before the name go with it; the root keeps its own.
    while (end > 1 && is_separator(path[end - 2])) --end;
    return std::string(end == 1 ? path.substr(0, 1) : path.substr(0, end - 1));
}

std::string name_within_limit(std::string_view stem, std::string_view tail) {
    const size_t room = tail.size() < MAX_NAME_BYTES ? MAX_NAME_BYTES - tail.size() : 0;
    size_t keep = std::min(stem.size(), room);
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    if (keep < stem.size())
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return std::string(stem.substr(0, keep)) + std::string(tail);
}

}  // namespace core::paths
