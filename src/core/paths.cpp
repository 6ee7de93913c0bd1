#include "core/paths.h"

#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace core::paths {

namespace {

bool is_separator(char c) { return platform::is_path_separator(char32_t(c)); }

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// -1, 0 or 1 as `a` sorts before, with or after `b`, digit runs as numbers and
// letters folded; `zeros` gets the first difference in leading zeros of two
// equal numbers (negative when `a` has fewer), for the tie-break.
int compare_names(const QString& a, const QString& b, int& zeros) {
    qsizetype i = 0, j = 0;
    zeros = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == QLatin1Char('0')) ++si;
            while (sj < b.size() && b[sj] == QLatin1Char('0')) ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            // Without leading zeros, the longer number is the larger; of two as
            // long, the first digit that differs decides.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
            if (zeros == 0 && si - i != sj - j) zeros = si - i < sj - j ? -1 : 1;
            i = ei, j = ej;
            continue;
        }
        const char32_t ca = a[i].toCaseFolded().unicode(), cb = b[j].toCaseFolded().unicode();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i, ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;  // a prefix comes first
    return 0;
}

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

bool name_order_less(const QString& a, const QString& b) {
    int zeros = 0;
    if (const int c = compare_names(a, b, zeros); c != 0) return c < 0;
    if (zeros != 0) return zeros < 0;
    return a < b;
}

std::vector<std::filesystem::path> folder_entries_by_name(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    std::vector<std::pair<QString, std::filesystem::path>> named;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        named.emplace_back(to_qstring(it->path().filename()), it->path());
    std::sort(named.begin(), named.end(), [](const auto& x, const auto& y) { return name_order_less(x.first, y.first); });
    std::vector<std::filesystem::path> out;
    out.reserve(named.size());
    for (auto& entry : named) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace core::paths
