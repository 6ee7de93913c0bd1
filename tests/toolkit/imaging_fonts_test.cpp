/*
 * Checks how fonts are found: by a fixed chain of file names for Korean text, by path with that
 * chain as the fallback, and character by character when one font lacks a glyph. Most tests put a
 * FontWorld in place of the machine's fonts and add files to it, then ask again and compare the
 * path that was chosen. The remaining tests use the installed fonts, so they need real Korean,
 * emoji and DejaVu fonts on the machine. Emoji detection is tested on its own, without any font.
 */
#include "toolkit/imaging_fonts.h"

#include "support/font_env.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace toolkit::imaging;
namespace fs = std::filesystem;

namespace {

// Real font files lend their contents to other names. The chain goes by file name, so DejaVu can
// serve as "malgun.ttf" and the tests look at the path, not the glyphs.
const char* kNanumBold = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

}  // namespace

TEST(EmojiClass, MatchesTheCharacterSet) {
    // The cases sit on the edges of the set: U+25FF and U+27C0 lie just outside the block of
    // symbols and dingbats, and U+1FAFF is in while U+1FB00 is out. Digits, the joiner and the
    // keycap mark do not count alone, or plain numbers would be sent to the emoji font.
    struct Case {
        const char* text;
        bool has;
    } cases[] = {
        {"", false},          {"안녕하세요", false}, {"Hello", false},      {"0123456789#*", false},
        {"\u00A9", false},  // copyright sign
        {"\u200D", false},  // zero-width joiner
        {"\u20E3", false},  // keycap mark
        {"사랑\u2764", true}, {"\u2B50", true},      {"\u203C", true},      {"\u2049", true},
        {"\uFE0F", true},     {"\u2728", true},      {"\U0001F1F0", true},  // regional indicator
        {"\U0001F3FD", true},                                               // skin-tone modifier
        {"\U0001F600", true}, {"\U0001FAFF", true},  {"\U0001FB00", false}, {"\u25FF", false},
        {"\u27C0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(toolkit::imaging::detail::has_emoji(c.text), c.has) << c.text;
    EXPECT_FALSE(toolkit::imaging::detail::is_emoji_char(""));
    EXPECT_TRUE(toolkit::imaging::detail::is_emoji_char("\U0001F600"));
    EXPECT_TRUE(toolkit::imaging::detail::is_emoji_char("\u2764x"));
    EXPECT_FALSE(toolkit::imaging::detail::is_emoji_char("가\U0001F600"));  // only the first character counts
    EXPECT_TRUE(toolkit::imaging::detail::is_emoji_char(U'\U0001F1E6'));
}

TEST(KoreanFont, FollowsTheChainAndEndsAtTheBuiltinFace) {
    testutil::FontWorld w;
    const raster::Font none = load_korean_font(40);
    EXPECT_TRUE(none.is_builtin());
    EXPECT_EQ(none.size(), raster::Font::kBuiltinSize);  // not 40

    // Files are added from the back of the chain to the front, so each new one has to take over
    // from the answer before it.
    const fs::path arial = w.add("arialbd.ttf", kDejaVuBold);
    EXPECT_EQ(load_korean_font(40).path(), arial);
    EXPECT_EQ(load_korean_font(40).size(), 40);
    const fs::path malgun = w.add("malgun.ttf", kDejaVuBold);
    EXPECT_EQ(load_korean_font(40).path(), malgun);
    w.add("malgunbd.ttf");  // present but not a font: skipped
    EXPECT_EQ(load_korean_font(40).path(), malgun);
    // The same name is used again with a real font in it, so this also shows that the earlier
    // failure to open it is not remembered.
    fs::remove(w.fonts() / "malgunbd.ttf");
    const fs::path bold = w.add("malgunbd.ttf", kNanumBold);
    EXPECT_EQ(load_korean_font(40).path(), bold);
    // Without Malgun Gothic, "NanumGothicBold.ttf" comes before "arialbd.ttf".
    testutil::FontWorld other;
    // The new world takes effect although w is still alive; otherwise the Malgun files in w would
    // win.
    other.add("arialbd.ttf", kDejaVuBold);
    const fs::path nanum = other.add("NanumGothicBold.ttf", kNanumBold);
    EXPECT_EQ(load_korean_font(40).path(), nanum);
    EXPECT_THROW(load_korean_font(0), raster::Error);  // a bad size is the caller's fault
}

TEST(EmojiFont, OpensAtExactlyTheSizeOrGivesNothing) {
    // This has to run before the FontWorld below exists, because it needs the colour emoji font
    // installed on the machine.
    const auto e = toolkit::imaging::detail::emoji_font(37);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->size(), 37);
    EXPECT_TRUE(e->has_color());
    testutil::FontWorld w;
    EXPECT_FALSE(toolkit::imaging::detail::emoji_font(37).has_value());
    w.add("seguiemj.ttf");
    EXPECT_FALSE(toolkit::imaging::detail::emoji_font(37).has_value());  // unreadable: nothing, no error
}

TEST(AvailableFonts, ListsShippedThenSystemFontsThatExist) {
    testutil::FontWorld w;
    const fs::path root = w.path() / "program";
    const std::vector<FontChoice> none = toolkit::imaging::detail::available_fonts_at(root);
    // The list is never empty: with no font file at all it holds one default entry. Its empty path
    // is one that font() resolves to the Korean font.
    EXPECT_EQ(none, (std::vector<FontChoice>{{"기본", ""}}));

    fs::create_directories(root / "assets" / "fonts");
    // Listing only asks whether a file exists, so one byte is enough. The temporary stream closes
    // at the end of the statement, which puts the file on disk before the list is made.
    for (const FontEntry& e : BUNDLED_FONTS) std::ofstream(root / fs::path(std::string(e.path))) << "x";
    // The table holds Windows paths, and std::filesystem does not split at a backslash on Linux,
    // so the file name is cut out by hand.
    for (const FontEntry& e : FONT_CHOICES) w.add(std::string(e.path.substr(e.path.rfind('\\') + 1)));
    const std::vector<FontChoice> all = toolkit::imaging::detail::available_fonts_at(root);
    // 6 shipped and 11 system fonts; the default entry is gone once there is a real one.
    ASSERT_EQ(all.size(), 17u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(all[i].label, BUNDLED_FONTS[i].label);
        EXPECT_EQ(fs::path(all[i].path), root / fs::path(std::string(BUNDLED_FONTS[i].path)));
    }
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(all[6 + i].label, FONT_CHOICES[i].label);
        EXPECT_EQ(fs::path(all[6 + i].path).filename(),
                  std::string(FONT_CHOICES[i].path.substr(FONT_CHOICES[i].path.rfind('\\') + 1)));
    }
    // Only the files that exist, looked at anew on every call.
    fs::remove(root / "assets" / "fonts" / "Jua-Regular.ttf");
    fs::remove(w.fonts() / "impact.ttf");  // no stand-in for it here either
    const std::vector<FontChoice> some = toolkit::imaging::detail::available_fonts_at(root);
    ASSERT_EQ(some.size(), 15u);
    EXPECT_EQ(some[2].label, "송명 (감성 명조)");
    EXPECT_EQ(some[14].label, "Arial 굵게");
}

TEST(AvailableFonts, TheShippedFontsAreKoreanFonts) {
    const std::vector<FontChoice> fonts = available_fonts();
    ASSERT_GE(fonts.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fonts[i].label, BUNDLED_FONTS[i].label);
        const raster::Font f = toolkit::imaging::detail::font(fonts[i].path, 30);
        // Without this check a fallback would go unnoticed, since the Korean font it falls back to
        // has both glyphs as well.
        EXPECT_EQ(f.path(), fs::path(fonts[i].path)) << fonts[i].label;
        EXPECT_TRUE(f.has_glyph(U'\uD55C') && f.has_glyph(U'\uAE00')) << fonts[i].label;
    }
}

TEST(FontByPath, FallsBackToTheKoreanFont) {
    testutil::TempHome home;
    const fs::path text = home.file("readme.ttf");
    std::ofstream(text) << "plain text";
    const raster::Font korean = load_korean_font(33);
    for (const std::string& p : {std::string(), (home.path() / "missing.ttf").string(), text.string(),
                                 std::string("C:\\Windows\\Fonts\\nosuchfont.ttf")}) {
        const raster::Font f = toolkit::imaging::detail::font(p, 33);
        EXPECT_EQ(f.path(), korean.path()) << p;
        // The size also shows that the fallback is a scalable font: the built-in face would report
        // its own fixed size.
        EXPECT_EQ(f.size(), 33) << p;
    }
    EXPECT_EQ(toolkit::imaging::detail::font(kDejaVuBold, 21).path(), fs::path(kDejaVuBold));
    EXPECT_EQ(toolkit::imaging::detail::font(kDejaVuBold, 21).size(), 21);
    // A path of the Windows Fonts folder finds the installed file.
    EXPECT_EQ(toolkit::imaging::detail::font("C:\\Windows\\Fonts\\NanumGothicBold.ttf", 21).path().filename(),
              "NanumGothicBold.ttf");
}

TEST(FontChain, EachCharacterFromTheFirstFontThatHasIt) {
    const raster::Font latin = raster::Font::open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 30);
    const std::u32string text = U"Ab 가나😀";
    const FontChain chain(latin, text);
    // Addresses are compared, not paths: the chain must hand out its own main font and not a
    // second copy of the same file.
    EXPECT_EQ(&chain.font_for(U'A'), &chain.main());
    EXPECT_EQ(&chain.font_for(U' '), &chain.main());
    EXPECT_EQ(chain.font_for(U'가').path(), load_korean_font(30).path());
    EXPECT_EQ(chain.font_for(U'가').size(), 30);
    EXPECT_TRUE(chain.is_emoji_font(chain.font_for(U'😀')));
    // Runs of one font: "Ab ", "가나", the emoji.
    const auto runs = chain.runs(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text, U"가나");
    // The width is the sum of the runs, each measured by its own font. The space belongs to the
    // Latin run, so it is measured there.
    EXPECT_DOUBLE_EQ(chain.getlength(text), latin.getlength(U"Ab ") + chain.font_for(U'가').getlength(U"가나") +
                                                chain.font_for(U'😀').getlength(U"😀"));
    // A font that has every character needs no fallback.
    const FontChain korean(load_korean_font(30), U"가A");
    EXPECT_EQ(&korean.font_for(U'가'), &korean.main());
}
