/*
 * Finds and opens font files and draws text whose characters may come from different fonts. Paths
 * are first resolved by detail::font_file, and opening falls back from the wanted font to the
 * Korean candidates and then to the built-in face. A FontChain settles its fallbacks once, for the
 * text given to its constructor; runs then cuts a text into stretches of one font, and measuring
 * and drawing both walk those runs so that widths and positions agree.
 */
#include "toolkit/imaging_fonts.h"

#include "core/paths.h"
#include "core/resources.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace toolkit::imaging {

using core::paths::to_path;
using core::paths::to_path_utf8;
using core::paths::to_utf8;

namespace {

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing; a folder is
    // not accepted either.
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// The file name when `path` lies in the Windows Fonts folder ("C:\Windows\Fonts\x.ttf"), else empty.
std::string windows_font_name(std::string_view path) {
    // Kept in lower case because the path is lowered before each comparison, so
    // "C:\WINDOWS\Fonts\x.ttf" matches too.
    constexpr std::string_view prefix = "c:\\windows\\fonts\\";
    if (path.size() <= prefix.size()) return {};
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != prefix[i]) return {};
    const std::string_view name = path.substr(prefix.size());
    // Only files directly in the folder count; a further separator means a subfolder, and the path
    // is then left as it is.
    if (name.find_first_of("\\/") != std::string_view::npos) return {};
    return std::string(name);
}

bool in_emoji_class(char32_t ch) {
    return std::any_of(EMOJI_RE.begin(), EMOJI_RE.end(),
                       [ch](const CodeRange& r) { return ch >= r.first && ch <= r.last; });
}

}  // namespace

std::filesystem::path detail::font_file(const std::filesystem::path& path) {
    const std::string name = windows_font_name(to_utf8(path));
    return name.empty() ? path : to_path(platform::font_file(QString::fromStdString(name)));
}

raster::Font load_korean_font(int size) {
    for (std::string_view candidate : FONT_CANDIDATES) {
        const std::filesystem::path file = detail::font_file(to_path_utf8(candidate));
        // An empty path, which stands for a font that is not installed, fails here as well.
        if (!is_file(file)) continue;
        try {
            return raster::Font::open(file, size);
        } catch (const raster::FontError&) {
            // unreadable or not a font: try the next one
        }
    }
    return raster::Font::builtin();
}

bool detail::has_emoji(std::u32string_view s) { return std::any_of(s.begin(), s.end(), in_emoji_class); }
bool detail::has_emoji(std::string_view s) { return detail::has_emoji(raster::decode_utf8(s)); }

bool detail::is_emoji_char(char32_t ch) { return in_emoji_class(ch); }
bool detail::is_emoji_char(std::string_view ch) {
    if (ch.empty()) return false;
    // A UTF-8 character takes at most four bytes, so a longer string need not be decoded whole.
    const std::u32string cps = raster::decode_utf8(ch.substr(0, std::min<size_t>(4, ch.size())));
    return !cps.empty() && in_emoji_class(cps.front());
}

std::optional<raster::Font> detail::emoji_font(int px) {
    const std::filesystem::path file = detail::font_file(to_path_utf8(EMOJI_FONT_PATH));
    if (!is_file(file)) return std::nullopt;
    try {
        return raster::Font::open(file, px);
    } catch (const raster::FontError&) {
        return std::nullopt;
    }
}

std::vector<FontChoice> detail::available_fonts_at(const std::filesystem::path& root) {
    std::vector<FontChoice> out;
    for (const FontEntry& e : BUNDLED_FONTS) {
        const std::filesystem::path file = root / to_path_utf8(e.path);
        // The path is normalised so that the listed string has no "." or ".." steps.
        if (is_file(file)) out.push_back({std::string(e.label), to_utf8(file.lexically_normal())});
    }
    for (const FontEntry& e : FONT_CHOICES) {
        const std::filesystem::path file = detail::font_file(to_path_utf8(e.path));
        if (is_file(file)) out.push_back({std::string(e.label), to_utf8(file)});
    }
    // The entry has an empty path, which detail::font answers with the Korean font, so the choice
    // stays usable.
    if (out.empty()) out.push_back({std::string(DEFAULT_FONT.label), std::string(DEFAULT_FONT.path)});
    return out;
}

std::vector<FontChoice> available_fonts() {
    return detail::available_fonts_at(to_path(core::resources::resource_path(QString())));
}

raster::Font detail::font(const std::filesystem::path& path, int px) {
    if (!path.empty()) {
        try {
            return raster::Font::open(detail::font_file(path), px);
        } catch (const raster::FontError&) {
            // missing or not a font: the Korean font stands in
        }
    }
    // Also reached with an empty path. The caller gets some font in either case, so a stale path
    // in saved settings does not stop the drawing.
    return load_korean_font(px);
}

FontChain::FontChain(raster::Font main, std::u32string_view text) : _main(std::move(main)) {
    // The emoji font must be settled before the scan below, because _from_emoji reads it to decide
    // which characters the text fonts have to cover.
    if (detail::has_emoji(text)) _emoji = detail::emoji_font(_main.size());
    // Spaces and control characters are skipped, so a font without a glyph for them does not cause
    // the Korean font to be opened.
    const bool lacks = std::any_of(text.begin(), text.end(), [&](char32_t ch) {
        return ch > U' ' && !_from_emoji(ch) && !_main.has_glyph(ch);
    });
    // The built-in face stands in only when no Korean font is installed at all.
    if (lacks && !_main.is_builtin()) {
        raster::Font korean = load_korean_font(_main.size());
        // A Korean font with the same path as the main one would lack the same glyphs, so it is
        // not kept.
        if (!korean.is_builtin() && korean.path() != _main.path()) _korean = std::move(korean);
    }
}

// The emoji class holds symbols (★, ☆, ♥) that the colour font may lack; those
// are drawn like any other character the text fonts have.
bool FontChain::_from_emoji(char32_t ch) const { return _emoji && detail::is_emoji_char(ch) && _emoji->has_glyph(ch); }

const raster::Font& FontChain::font_for(char32_t ch) const {
    if (_from_emoji(ch)) return *_emoji;
    // The Korean font is taken only when it really has the glyph; otherwise the main font draws
    // the character.
    if (_korean && ch > U' ' && !_main.has_glyph(ch) && _korean->has_glyph(ch)) return *_korean;
    return _main;
}

std::vector<FontChain::Run> FontChain::runs(std::u32string_view text, bool per_char) const {
    std::vector<Run> out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The address identifies the font. It points into this chain, and the run's text points
        // into the caller's, so runs must outlive neither.
        const raster::Font* f = &font_for(text[i]);
        // The last run is widened by one character: for "ab" followed by an emoji and "c", the
        // runs are "ab", the emoji and "c".
        if (!per_char && !out.empty() && out.back().font == f)
            out.back().text = text.substr(size_t(out.back().text.data() - text.data()), out.back().text.size() + 1);
        else
            out.push_back({text.substr(i, 1), f});
    }
    return out;
}

double FontChain::getlength(std::u32string_view text, int letter_spacing) const {
    double w = 0;
    // With spacing each character is measured alone, just as draw_text places it. Four characters
    // at spacing 3 add 9 pixels, since the last one has no gap after it.
    for (const Run& r : runs(text, letter_spacing > 0)) w += r.font->getlength(r.text);
    if (letter_spacing > 0 && !text.empty()) w += double(letter_spacing) * double(text.size() - 1);
    return w;
}

raster::TextBox FontChain::getbbox(std::u32string_view text, int stroke_width) const {
    raster::TextBox box{};
    bool first = true;
    double x = 0;
    for (const Run& r : runs(text)) {
        // Emoji are measured without the stroke because draw_text gives them none.
        raster::TextBox b = r.font->getbbox(r.text, is_emoji_font(*r.font) ? 0 : stroke_width, "ls");
        const int dx = int(std::floor(x));
        b.left += dx;
        b.right += dx;
        // The first box replaces the initial one, which would otherwise pull the origin into the
        // union. An empty text keeps the initial box.
        if (first) box = b;
        box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
        first = false;
        x += r.font->getlength(r.text);
    }
    return box;
}

void draw_text(raster::Image& img, double x, double y, std::u32string_view text, const FontChain& chain,
               const raster::TextStyle& style, int letter_spacing, bool shadow_pass) {
    const std::vector<FontChain::Run> runs = chain.runs(text, letter_spacing > 0);
    // One run in the main font needs no splitting, so the original anchor can go straight to the
    // raster call.
    if (runs.size() <= 1 && (runs.empty() || runs[0].font == &chain.main())) {
        raster::draw_text(img, x, y, text, chain.main(), style);
        return;
    }
    // Where the baseline starts, from the anchor on the chosen font's metrics.
    const std::string_view anchor = style.anchor;
    const raster::Font& m = chain.main();
    // The anchor refers to the whole line, so the full width is needed before the first run is
    // placed.
    const double total = chain.getlength(text, letter_spacing);
    double pen = x;
    if (anchor.size() == 2 && anchor[0] == 'm')
        pen -= total / 2;
    else if (anchor.size() == 2 && anchor[0] == 'r')
        pen -= total;
    // With ascent 30 and descent 10, anchor "a" puts the baseline at y + 30, "m" at y + 10 and "d"
    // at y - 10.
    double base = y;
    if (anchor.size() == 2) {
        if (anchor[1] == 'a')
            base += m.ascent();
        else if (anchor[1] == 'm')
            base += (m.ascent() - m.descent()) / 2.0;
        else if (anchor[1] == 'd')
            base -= m.descent();
    }
    raster::TextStyle run_style = style;
    // Pen and baseline already hold the anchor's shift; keeping the old anchor would apply it
    // again to every run.
    run_style.anchor = "ls";
    for (const FontChain::Run& r : runs) {
        if (chain.is_emoji_font(*r.font)) {
            // Only the alpha of the fill is passed on, so emoji fade with the text while the glyph
            // supplies the colours.
            if (!shadow_pass)
                raster::draw_text(
                    img, pen, base, r.text, *r.font,
                    {.fill = raster::Color(0, 0, 0, style.fill.a), .anchor = "ls", .embedded_color = true});
        } else {
            raster::draw_text(img, pen, base, r.text, *r.font, run_style);
        }
        // The pen also moves past emoji left out of a shadow pass, which keeps the shadows under
        // their own letters.
        pen += r.font->getlength(r.text) + letter_spacing;
    }
}

}  // namespace toolkit::imaging
