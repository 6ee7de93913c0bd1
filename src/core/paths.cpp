#include "core/paths.h"

#include "platform/platform.h"

#include <QByteArray>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace core::paths {

namespace {

bool is_separator(char c) { return platform::is_path_separator(char32_t(c)); }

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Where names are bytes (not the wide names of Windows).
constexpr bool kByteNames = std::is_same_v<std::filesystem::path::value_type, char>;

// A byte b that is no part of a UTF-8 character stands as U+DC00 + b; only
// bytes from 0x80 on can be such, so the escapes are U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;
constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed UTF-8 character at `s[i]` and its code point,
// or 0 where none starts there (a stray continuation byte, a cut or overlong
// sequence, a surrogate, a value above U+10FFFF).
size_t utf8_character(std::string_view s, size_t i, char32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, least = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, least = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Bytes as text, each byte outside a UTF-8 character escaped.
QString text_of_bytes(std::string_view bytes) {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const size_t length = utf8_character(bytes, i, code);
        if (length == 0) {
            out += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Text as bytes: characters in UTF-8, escapes as the bytes they stand for, any
// other surrogate without its pair as U+FFFD.
std::string bytes_of_text(QStringView text) {
    std::string out;
    out.reserve(size_t(text.size()) * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            append_utf8(out, QChar::surrogateToUcs4(unit, text[++i].unicode()));
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            out += char(unit - kEscapeBase);
        } else {
            append_utf8(out, QChar::isSurrogate(unit) ? kReplacement : unit);
        }
    }
    return out;
}

// Where the extension of a file name starts (extension_of's rule): its last
// dot when some other character precedes it; the name's length without one.
template <class Name, class Dot>
size_t extension_start(const Name& name, Dot dot) {
    size_t at = name.size();
    while (at > 0 && name[at - 1] != dot) --at;
    if (at == 0) return name.size();
    for (size_t k = 0; k + 1 < at; ++k)
        if (name[k] != dot) return at - 1;
    return name.size();
}

// -1, 0 or 1 as `a` sorts before, with or after `b`, digit runs as numbers and
// letters folded; `zeros` gets the first difference in leading zeros of two
// equal numbers (negative when `a` has fewer), for the tie-break.
int compare_names(QStringView a, QStringView b, int& zeros) {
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

std::filesystem::path to_path(const QString& path) {
    if constexpr (kByteNames)
        return std::filesystem::path(bytes_of_text(path));
    else
        return std::filesystem::path(path.toStdU16String());
}

std::filesystem::path to_path_utf8(std::string_view path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

QString to_qstring(const std::filesystem::path& path) {
    if constexpr (kByteNames)
        return text_of_bytes(to_utf8(path));  // the name's own bytes here
    else
        return QString::fromStdU16String(std::u16string(path.native().begin(), path.native().end()));
}

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

QString shown(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar(char16_t(kReplacement));
    }
    return out;
}

QString shown(const std::filesystem::path& path) { return shown(to_qstring(path)); }

QString local_file(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    QString decoded = url.toLocalFile();
    // Qt's text is exact unless it had to replace bytes that are not UTF-8.
    if (!kByteNames || !decoded.contains(QChar(char16_t(kReplacement)))) return decoded;
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (const QString host = url.host(QUrl::FullyEncoded); !host.isEmpty()) bytes.prepend("//" + host.toLatin1());
    return text_of_bytes(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QUrl to_url(const std::filesystem::path& path) {
    const QString text = to_qstring(path);
    if (!kByteNames || shown(text) == text) return QUrl::fromLocalFile(text);
    const std::string bytes = bytes_of_text(text);
    const QByteArray escaped = QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding("/");
    return QUrl::fromEncoded((path.is_absolute() ? "file://" : "file:") + escaped);
}

bool is_file(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_regular_file(to_path(path), ec);
}

bool is_folder(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(to_path(path), ec);
}

std::string file_name_of(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string_view::npos) return std::string(path.substr(platform::drive_prefix_length(path)));
    return std::string(path.substr(slash + 1));
}

QString file_name_of(const QString& path) { return text_of_bytes(file_name_of(bytes_of_text(path))); }

std::string extension_of(const std::filesystem::path& path) {
    std::string ext = to_utf8(path.filename());
    ext.erase(0, extension_start(ext, '.'));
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

QString folder_of(const QString& path) { return text_of_bytes(folder_of(bytes_of_text(path))); }

std::string name_within_limit(std::string_view stem, std::string_view tail) {
    const size_t room = tail.size() < MAX_NAME_BYTES ? MAX_NAME_BYTES - tail.size() : 0;
    size_t keep = std::min(stem.size(), room);
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    if (keep < stem.size())
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return std::string(stem.substr(0, keep)) + std::string(tail);
}

bool name_order_less(const QString& a, const QString& b) {
    const QStringView va(a), vb(b);
    const auto stem_a = qsizetype(extension_start(va, QLatin1Char('.')));
    const auto stem_b = qsizetype(extension_start(vb, QLatin1Char('.')));
    int stem_zeros = 0, ext_zeros = 0;
    if (const int c = compare_names(va.first(stem_a), vb.first(stem_b), stem_zeros); c != 0) return c < 0;
    if (const int c = compare_names(va.sliced(stem_a), vb.sliced(stem_b), ext_zeros); c != 0) return c < 0;
    if (stem_zeros != 0) return stem_zeros < 0;
    if (ext_zeros != 0) return ext_zeros < 0;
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
