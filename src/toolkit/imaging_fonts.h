// The toolkit's fonts: which TrueType face every text drawn into a picture uses.
//
// Fonts come from three places: the display fonts shipped in assets/fonts, the
// Korean and Latin fonts of the Windows Fonts folder (on other systems the
// platform layer finds the installed file of that name or its stand-in), and
// the colour emoji font. Only the listing of the font folders is kept
// (platform::font_file, which notices when they change); every call opens
// the font file anew, and the functions are safe on any thread.
#pragma once

#include "raster/truetype.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit::imaging {

// A font the user can pick: the label shown and the path handed to `detail::font`
// (empty for the default Korean font).
struct FontChoice {
    std::string label;
    std::string path;
    bool operator==(const FontChoice&) const = default;
};

struct FontEntry {
    std::string_view label;
    std::string_view path;
};

// The Korean fallback chain of `load_korean_font`, in order.
inline constexpr std::array<std::string_view, 4> FONT_CANDIDATES = {
    "C:\\Windows\\Fonts\\malgunbd.ttf",
    "C:\\Windows\\Fonts\\malgun.ttf",
    "C:\\Windows\\Fonts\\NanumGothicBold.ttf",
    "C:\\Windows\\Fonts\\arialbd.ttf",
};

// The colour emoji font.
inline constexpr std::string_view EMOJI_FONT_PATH = "C:\\Windows\\Fonts\\seguiemj.ttf";

// One character class over code points, kept as written: the single
// characters and the regional-indicator range also lie inside the larger ranges.
struct CodeRange {
    char32_t first;
    char32_t last;
};
inline constexpr std::array<CodeRange, 11> EMOJI_RE = {{
    {0x1F000, 0x1FAFF},
    {0x2600, 0x27BF},
    {0x1F1E6, 0x1F1FF},
    {0x2B00, 0x2BFF},
    {0x2614, 0x2614},
    {0x2615, 0x2615},
    {0x2728, 0x2728},
    {0x2764, 0x2764},
    {0x2049, 0x2049},
    {0x203C, 0x203C},
    {0xFE0F, 0xFE0F},
}};

// System fonts that may be offered, in order.
inline constexpr std::array<FontEntry, 11> FONT_CHOICES = {{
    {"맑은 고딕", "C:\\Windows\\Fonts\\malgun.ttf"},
    {"맑은 고딕 굵게", "C:\\Windows\\Fonts\\malgunbd.ttf"},
    {"나눔고딕", "C:\\Windows\\Fonts\\NanumGothic.ttf"},
    {"나눔고딕 굵게", "C:\\Windows\\Fonts\\NanumGothicBold.ttf"},
    {"나눔명조", "C:\\Windows\\Fonts\\NanumMyeongjo.ttf"},
    {"굴림", "C:\\Windows\\Fonts\\gulim.ttc"},
    {"돋움", "C:\\Windows\\Fonts\\dotum.ttc"},
    {"바탕", "C:\\Windows\\Fonts\\batang.ttc"},
    {"궁서", "C:\\Windows\\Fonts\\gungsuh.ttc"},
    {"Impact", "C:\\Windows\\Fonts\\impact.ttf"},
    {"Arial 굵게", "C:\\Windows\\Fonts\\arialbd.ttf"},
}};

// The shipped display fonts, paths relative to the resource folder, in order.
inline constexpr std::array<FontEntry, 6> BUNDLED_FONTS = {{
    {"검은고딕 (임팩트 헤드라인)", "assets/fonts/BlackHanSans-Regular.ttf"},
    {"도현 (굵은 제목)", "assets/fonts/DoHyeon-Regular.ttf"},
    {"주아 (동글동글)", "assets/fonts/Jua-Regular.ttf"},
    {"송명 (감성 명조)", "assets/fonts/SongMyung-Regular.ttf"},
    {"나눔손글씨 펜", "assets/fonts/NanumPenScript-Regular.ttf"},
    {"개구 (손글씨)", "assets/fonts/Gaegu-Bold.ttf"},
}};

// The entry that stands for the Korean font of `load_korean_font`.
inline constexpr FontEntry DEFAULT_FONT = {"기본", ""};

// The first font of the Korean chain that exists and opens at `size` pixels;
// the built-in face at its own size when none does. A size below 1 with an
// existing candidate raises raster::Error.
raster::Font load_korean_font(int size);

// The fonts one text is drawn with: each emoji from the colour emoji font (a
// character of the emoji class that font lacks is treated as text),
// each other character the chosen font lacks from the Korean font (when that
// one has it), everything else from the chosen font; never a missing-glyph
// box where another font has the character. The fallbacks are opened at the
// chosen font's size, and only when the text needs them.
class FontChain {
public:
    FontChain(raster::Font main, std::u32string_view text);

    const raster::Font& main() const { return _main; }
    const raster::Font& font_for(char32_t ch) const;
    bool is_emoji_font(const raster::Font& f) const { return _emoji && &f == &*_emoji; }

    // Consecutive characters drawn from one font; one character each with `per_char`.
    struct Run {
        std::u32string_view text;
        const raster::Font* font = nullptr;
    };
    std::vector<Run> runs(std::u32string_view text, bool per_char = false) const;
    // The advance of `text`, `letter_spacing` pixels added between characters.
    double getlength(std::u32string_view text, int letter_spacing = 0) const;
    // The ink box of `text` with its baseline origin at (0, 0).
    raster::TextBox getbbox(std::u32string_view text, int stroke_width = 0) const;

private:
    bool _from_emoji(char32_t ch) const;

    raster::Font _main;
    std::optional<raster::Font> _korean;
    std::optional<raster::Font> _emoji;
};

// Draws one line of `text` like raster::draw_text, each character from its
// font of `chain`; the anchor is taken on the chosen font's metrics. Emoji keep
// their own colours and take no outline; `shadow_pass` leaves them out.
// `letter_spacing` adds pixels between characters.
void draw_text(raster::Image& img, double x, double y, std::u32string_view text, const FontChain& chain,
               const raster::TextStyle& style, int letter_spacing = 0, bool shadow_pass = false);

// The fonts the user can pick: shipped fonts first, then installed system
// fonts, each in table order, only those whose file exists; never empty.
std::vector<FontChoice> available_fonts();

// Internals of this folder, for its own code and its tests.
namespace detail {

// Whether any character of `s` (UTF-8) is in the emoji class.
bool has_emoji(std::string_view s);
bool has_emoji(std::u32string_view s);
// Whether the first character of `ch` is in the emoji class (false when empty).
bool is_emoji_char(std::string_view ch);
bool is_emoji_char(char32_t ch);
// The colour emoji font at exactly `px` pixels, or nothing when it is missing or unreadable.
std::optional<raster::Font> emoji_font(int px);
// The same with the shipped fonts looked up under `resource_root`.
std::vector<FontChoice> available_fonts_at(const std::filesystem::path& resource_root);
// The font at `path` (a path of the Windows Fonts folder is looked up like
// the tables' paths) at `px` pixels; the Korean font when the path is empty,
// missing or not a font.
raster::Font font(const std::filesystem::path& path, int px);
// The file of a font path: a path of the Windows Fonts folder becomes the
// installed file (empty when none is installed), any other path stays.
std::filesystem::path font_file(const std::filesystem::path& path);

}  // namespace detail

}  // namespace toolkit::imaging
