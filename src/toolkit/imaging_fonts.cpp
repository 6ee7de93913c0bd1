#include "toolkit/imaging_fonts.h"

#include "core/paths.h"
#include "core/resources.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>

namespace features::imaging {

using utils::paths::to_path;
using utils::paths::to_path_utf8;
using utils::paths::to_utf8;

namespace {

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// The file name when `path` lies in the Windows Fonts folder ("C:\Windows\Fonts\x.ttf"), else empty.
std::string windows_font_name(std::string_view path) {
    constexpr std::string_view prefix = "c:\\windows\\fonts\\";
    if (path.size() <= prefix.size()) return {};
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != prefix[i]) return {};
    const std::string_view name = path.substr(prefix.size());
    if (name.find_first_of("\\/") != std::string_view::npos) return {};
    return std::string(name);
}

bool in_emoji_class(char32_t ch) {
    return std::any_of(EMOJI_RE.begin(), EMOJI_RE.end(),
                       [ch](const CodeRange& r) { return ch >= r.first && ch <= r.last; });
}

}  // namespace

std::filesystem::path _font_file(std::string_view path) {
    const std::string name = windows_font_name(path);
    return name.empty() ? to_path_utf8(path) : to_path(platform::font_file(QString::fromStdString(name)));
}

raster::Font load_korean_font(int size) {
    for (std::string_view candidate : FONT_CANDIDATES) {
        const std::filesystem::path file = _font_file(candidate);
        if (!is_file(file)) continue;
        try {
            return raster::Font::open(file, size);
        } catch (const raster::FontError&) {
            // unreadable or not a font: try the next one
        }
    }
    return raster::Font::builtin();
}

bool _has_emoji(std::u32string_view s) { return std::any_of(s.begin(), s.end(), in_emoji_class); }
bool _has_emoji(std::string_view s) { return _has_emoji(raster::decode_utf8(s)); }

bool _is_emoji_char(char32_t ch) { return in_emoji_class(ch); }
bool _is_emoji_char(std::string_view ch) {
    if (ch.empty()) return false;
    const std::u32string cps = raster::decode_utf8(ch.substr(0, std::min<size_t>(4, ch.size())));
    return !cps.empty() && in_emoji_class(cps.front());
}

std::optional<raster::Font> _emoji_font(int px) {
    const std::filesystem::path file = _font_file(EMOJI_FONT_PATH);
    if (!is_file(file)) return std::nullopt;
    try {
        return raster::Font::open(file, px);
    } catch (const raster::FontError&) {
        return std::nullopt;
    }
}

std::vector<FontChoice> _available_fonts_at(const std::filesystem::path& root) {
    std::vector<FontChoice> out;
    for (const FontEntry& e : BUNDLED_FONTS) {
        const std::filesystem::path file = root / to_path_utf8(e.path);
        if (is_file(file)) out.push_back({std::string(e.label), to_utf8(file.lexically_normal())});
    }
    for (const FontEntry& e : FONT_CHOICES) {
        const std::filesystem::path file = _font_file(e.path);
        if (is_file(file)) out.push_back({std::string(e.label), to_utf8(file)});
    }
    if (out.empty()) out.push_back({std::string(DEFAULT_FONT.label), std::string(DEFAULT_FONT.path)});
    return out;
}

std::vector<FontChoice> available_fonts() {
    return _available_fonts_at(to_path(utils::resources::resource_path(QString())));
}

raster::Font _font(std::string_view path, int px) {
    if (!path.empty()) {
        try {
            return raster::Font::open(_font_file(path), px);
        } catch (const raster::FontError&) {
            // missing or not a font: the Korean font stands in
        }
    }
    return load_korean_font(px);
}

}  // namespace features::imaging
