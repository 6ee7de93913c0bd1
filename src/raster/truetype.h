// TrueType text on FreeType: faces opened at a pixel size, their metrics, and
// text drawn into an Image.
//
// Geometry follows the common raster libraries:
// - `ascent` and `descent` are whole pixels (rounded up), both positive for
//   ordinary fonts; a line of text is ascent + descent high.
// - `getlength` is the advance of a run in fractional pixels (kerning pairs of
//   the font included), measured without any stroke.
// - Text is drawn at an anchor of two letters: horizontal "l" (left end of the
//   advance), "m" (middle of the advance), "r" (right end); vertical "a"
//   (ascender line), "m" (halfway between ascender and descender line), "s"
//   (baseline), "d" (descender line). The default "la" puts the baseline
//   `ascent` pixels below the given y.
// - `getbbox` is the box of the pixels the same call of `draw_text` would
//   cover, relative to the anchor point, stroke included.
//
// A face without outlines (a colour emoji font with fixed bitmap strikes)
// opens at any size: the strike nearest to the size is chosen and its glyphs
// and metrics are scaled to the requested size.
//
// A Font is a handle; copies share one face. Every Font owns its own FreeType
// instance and serialises its own use, so fonts may be opened, used and
// dropped on any thread.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace raster {

// A font file that cannot be read or is not a font (the "input/output or
// font-format" failures that font fallbacks absorb). Other misuse, such as a
// size below 1, raises a plain Error.
class FontError : public Error {
public:
    using Error::Error;
};

// UTF-8 to code points and back; malformed bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
// Unicode white space, plus the separator controls U+001C..U+001F.
bool is_space(char32_t c);
// `text` without white space at either end.
std::u32string_view strip(std::u32string_view text);

// A box of whole pixels: left and top inclusive, right and bottom exclusive.
struct TextBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const TextBox&) const = default;
};

class Font {
public:
    // The size of the built-in face returned by `builtin()`.
    static constexpr int kBuiltinSize = 10;

    Font() = default;
    // Opens the first face of a font file (.ttf, .otf, .ttc, .woff) at `px` pixels.
    // Throws FontError when the file is missing, unreadable or not a font; Error when px < 1.
    static Font open(const std::filesystem::path& path, int px);
    // The face compiled into the program (DejaVu Sans, Latin only), at its own size.
    static Font builtin();

    bool valid() const { return _impl != nullptr; }
    explicit operator bool() const { return valid(); }

    int size() const;  // the pixel size it was opened at
    bool is_builtin() const;
    const std::filesystem::path& path() const;  // empty for the built-in face
    bool has_color() const;                     // the face carries colour glyphs
    int ascent() const;
    int descent() const;
    bool has_glyph(char32_t ch) const;

    double getlength(std::u32string_view text) const;
    double getlength(std::string_view utf8) const { return getlength(decode_utf8(utf8)); }
    TextBox getbbox(std::u32string_view text, int stroke_width = 0, std::string_view anchor = "la") const;
    TextBox getbbox(std::string_view utf8, int stroke_width = 0, std::string_view anchor = "la") const {
        return getbbox(decode_utf8(utf8), stroke_width, anchor);
    }

    struct Impl;  // the FreeType face behind the handle

private:
    std::shared_ptr<Impl> _impl;
    Impl& impl() const;
    friend struct FontAccess;
};

struct TextStyle {
    Color fill = Color(0, 0, 0);
    int stroke_width = 0;                // the outline grows every glyph by this many pixels
    std::optional<Color> stroke_fill;    // outline colour; the fill colour when not given
    std::string anchor = "la";
    bool embedded_color = false;         // draw colour glyphs in their own colours
};

// Draws one line of text with its anchor at (x, y), which may be fractional.
// With a stroke, the outlined glyphs are drawn first in the stroke colour and
// the glyphs in the fill colour on top. Colour glyphs (with embedded_color)
// keep their own colours, faded by the fill's alpha, and take no stroke.
// Glyph coverage is composited over the pixels with straight alpha (a fully
// covered pixel takes the colour exactly). Modes "RGBA", "RGB", "LA" and "L"
// ("L"/"LA" take the colour's r as grey).
void draw_text(Image& img, double x, double y, std::u32string_view text, const Font& font, const TextStyle& style);
inline void draw_text(Image& img, double x, double y, std::string_view utf8, const Font& font,
                      const TextStyle& style) {
    draw_text(img, x, y, decode_utf8(utf8), font, style);
}

}  // namespace raster
