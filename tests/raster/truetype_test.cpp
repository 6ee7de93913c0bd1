/*
 * Checks UTF-8 decoding, font opening, text measuring and text drawing against real fonts and
 * pixels. The font tests mostly open a face, draw with draw_text onto an Image, reduce the result
 * to its inked box with ink(), and compare that box or single pixels with what getbbox, getlength
 * and the line metrics promise. Collections are not read from the system: make_collection() joins
 * two installed fonts in memory and the test writes them to a temporary home. The fonts are opened
 * by absolute path, so these tests need them installed.
 */
#include "raster/truetype.h"

#include "support/test_util.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace raster;

namespace {

const char* kHangul = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The box of pixels whose alpha is above 0, as a TextBox.
TextBox ink(const Image& img) {
    // Channel 3 is the alpha, so the picture must have four channels; an RGB one makes OpenCV
    // throw.
    cv::Mat a;
    cv::extractChannel(img.mat(), a, 3);
    std::vector<cv::Point> pts;
    cv::findNonZero(a, pts);
    // A blank picture gives a default TextBox instead of a rectangle around no points.
    if (pts.empty()) return {};
    const cv::Rect r = cv::boundingRect(pts);
    // Right and bottom are exclusive: ink in columns 10 to 14 has x 10 and width 5, which gives
    // right 15.
    return TextBox{r.x, r.y, r.x + r.width, r.y + r.height};
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t be32(const std::string& s, size_t at) {
    // Each byte goes through uint8_t because char may be signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and its high bits would spoil the bytes above it.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}
void put32(std::string& s, size_t at, uint32_t v) {
    // Writes the high byte first, with shifts of 24, 16, 8 and 0. It overwrites in place, so the
    // four bytes must already exist in the string.
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}

// A font collection holding the given TrueType files as its faces, in order:
// each face's tables are copied after the headers and its table offsets moved.
std::string make_collection(const std::vector<std::string>& fonts) {
    // Twelve fixed bytes and one 4-byte offset per face: two fonts take 20 bytes. The offsets stay
    // zero until each face's place is known.
    const size_t header = 12 + 4 * fonts.size();
    std::string out(header, '\0');
    out.replace(0, 4, "ttcf");
    put32(out, 4, 0x00010000);
    put32(out, 8, uint32_t(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string& f = fonts[i];
        // The table count is a big-endian 16-bit number at byte 4. The directory is 12 bytes plus
        // 16 per table, so 10 tables make 172 bytes.
        const size_t tables = (uint8_t(f[4]) << 8) | uint8_t(f[5]);
        const size_t dir_len = 12 + 16 * tables;
        while (out.size() % 4) out.push_back('\0');
        const size_t dir_at = out.size();
        put32(out, 12 + 4 * i, uint32_t(dir_at));
        // The directory is copied with its old offsets, which the loop below replaces one record
        // at a time.
        out += f.substr(0, dir_len);
        for (size_t t = 0; t < tables; ++t) {
            const size_t rec = 12 + 16 * t;
            // Offset and length are read from the source font, not from the copy, so the patching
            // of the copy cannot disturb them.
            const uint32_t off = be32(f, rec + 8), len = be32(f, rec + 12);
            while (out.size() % 4) out.push_back('\0');
            // Table offsets count from the start of the whole collection, not of the face. The
            // size has to be taken after the padding and before the table is appended, when it
            // equals the table's new position.
            put32(out, dir_at + rec + 8, uint32_t(out.size()));
            out += f.substr(off, len);
        }
    }
    return out;
}

}  // namespace

TEST(Utf8, DecodesCodePointsAndReplacesBadBytes) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"Ab", U"Ab"},
        {"한글", U"\uD55C\uAE00"},
        {"\xF0\x9F\x98\x80!", U"\U0001F600!"},  // one character above U+FFFF
        {"a\xFFz", U"a\uFFFDz"},
        {"\xE2\x82", U"\uFFFD"},      // cut short
        {"\xC0\xAF", U"\uFFFD"},      // overlong
        {"\xED\xA0\x80", U"\uFFFD"},  // surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_utf8(c.in), c.out) << c.in;
    }
    // The expected literal is split before the last letter because a hex escape takes as many hex
    // digits as follow, and "a" is one.
    EXPECT_EQ(encode_utf8(U"\uD55C\U0001F600a"),
              "한\xF0\x9F\x98\x80"
              "a");
}

TEST(Font, OpeningFailuresAreFontErrorsExceptABadSize) {
    testutil::TempHome home;
    const auto text = home.file("notes.ttf");
    std::ofstream(text) << "this is not a font";
    EXPECT_THROW(Font::open(home.file("missing.ttf"), 20), FontError);
    EXPECT_THROW(Font::open(text, 20), FontError);
    // A directory exists but is no font file, which is a different failure from a missing path.
    EXPECT_THROW(Font::open(home.path(), 20), FontError);
    // Handlers are tried in order, so a FontError reaches the failing branch even if it is an
    // Error too. Only an Error of another kind passes, and FAIL leaves the test at once when
    // nothing is thrown.
    try {
        Font::open(kHangul, 0);
        FAIL() << "size 0 opened";
    } catch (const FontError&) {
        FAIL() << "a bad size is not a font failure";
    } catch (const Error&) {
    }
}

TEST(Font, BboxIsWherePixelsAreDrawnForEveryAnchorAndStroke) {
    const Font f = Font::open(kHangul, 48);
    EXPECT_EQ(f.size(), 48);
    EXPECT_GT(f.ascent(), 30);
    EXPECT_GT(f.descent(), 5);
    for (const char* anchor : {"la", "ls", "mm", "rd"}) {
        for (int stroke : {0, 3}) {
            Image img(400, 200, Mode::RGBA);
            const double x = 200, y = 100;
            draw_text(img, x, y, "가나 Hi", f,
                      {.fill = Color(255, 255, 255), .stroke_width = stroke, .anchor = anchor});
            TextBox b = f.getbbox("가나 Hi", stroke, anchor);
            // getbbox measures relative to the anchor point, so the box is moved to where the text
            // was drawn. x and y are whole numbers here, and the casts lose nothing.
            b = {b.left + int(x), b.top + int(y), b.right + int(x), b.bottom + int(y)};
            const TextBox drawn = ink(img);
            // The box may hold an edge column or row of zero coverage.
            EXPECT_LE(b.left, drawn.left) << anchor << stroke;
            EXPECT_LE(b.top, drawn.top) << anchor << stroke;
            EXPECT_GE(b.right, drawn.right) << anchor << stroke;
            EXPECT_GE(b.bottom, drawn.bottom) << anchor << stroke;
            // The slack on the left and on the right together may be two pixels: a box from 10 to
            // 50 around ink from 11 to 49 just passes. Without this limit a far too large box
            // would satisfy the four checks above.
            EXPECT_LE(drawn.left - b.left + b.right - drawn.right, 2) << anchor << stroke;
        }
    }
    // The anchors move the text by the advance and the line metrics.
    const double len = f.getlength("가나 Hi");
    const TextBox la = f.getbbox("가나 Hi"), rd = f.getbbox("가나 Hi", 0, "rd"), ls = f.getbbox("가나 Hi", 0, "ls");
    // With "rd" the end of the advance sits on the origin, so the box lies one text length further
    // left. Boxes are in whole pixels and lengths are not, hence the tolerance.
    EXPECT_NEAR(la.left - rd.left, len, 1.0);
    // "ls" puts the baseline on the origin instead of the ascender line, which raises the box by
    // the ascent; "rd" raises it by the descent as well.
    EXPECT_EQ(la.top - ls.top, f.ascent());
    EXPECT_EQ(la.top - rd.top, f.ascent() + f.descent());
    EXPECT_THROW(f.getbbox("a", 0, "xx"), Error);
    // Lengths add up character by character for a font without kerning pairs in this text.
    EXPECT_DOUBLE_EQ(f.getlength("가나"), f.getlength("가") + f.getlength("나"));
    EXPECT_DOUBLE_EQ(f.getlength(""), 0.0);
}

TEST(Font, StrokeGrowsTheGlyphsAndLiesUnderTheFill) {
    const Font f = Font::open(kHangul, 60);
    Image plain(200, 120, Mode::RGBA), outlined(200, 120, Mode::RGBA);
    draw_text(plain, 20, 20, "I", f, {.fill = Color(255, 255, 255)});
    draw_text(outlined, 20, 20, "I", f,
              {.fill = Color(255, 255, 255), .stroke_width = 4, .stroke_fill = Color(255, 0, 0)});
    const TextBox p = ink(plain), o = ink(outlined);
    // A stroke of 4 reaches 4 pixels out on each side; the tolerance of one allows for partly
    // covered edge pixels.
    EXPECT_NEAR(o.left, p.left - 4, 1);
    EXPECT_NEAR(o.right, p.right + 4, 1);
    EXPECT_NEAR(o.top, p.top - 4, 1);
    EXPECT_NEAR(o.bottom, p.bottom + 4, 1);
    const int cy = (p.top + p.bottom) / 2, cx = (p.left + p.right) / 2;
    EXPECT_EQ(outlined.pixel(cx, cy), Color(255, 255, 255, 255));      // fill on top
    EXPECT_EQ(outlined.pixel(p.left - 2, cy), Color(255, 0, 0, 255));  // the outline around it
    // Seven pixels out is past the 4-pixel outline and its soft edge, so nothing may be drawn
    // there.
    EXPECT_EQ(outlined.pixel(p.left - 7, cy).a, 0);
}

TEST(Font, CoverageCompositesWithStraightAlpha) {
    const Font f = Font::open(kHangul, 60);
    Image clear(120, 120, Mode::RGBA), red(120, 120, Mode::RGBA, Color(255, 0, 0, 255)),
        rgb(120, 120, Mode::RGB, Color(255, 0, 0));
    const TextStyle shadow{.fill = Color(0, 0, 0, 140), .stroke_width = 2, .stroke_fill = Color(0, 0, 0, 140)};
    draw_text(clear, 20, 10, "I", f, shadow);
    draw_text(red, 20, 10, "I", f, shadow);
    draw_text(rgb, 20, 10, "I", f, shadow);
    // The same text is drawn at the same place on the three pictures, so the box found on the
    // clear one gives the centre for them all.
    const TextBox b = ink(clear);
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // A fill over an outline of the same colour is one layer, not two.
    EXPECT_EQ(clear.pixel(cx, cy), Color(0, 0, 0, 140));
    EXPECT_EQ(red.pixel(cx, cy), Color(115, 0, 0, 255));  // 255 * (1 - 140/255), opaque stays opaque
    EXPECT_EQ(rgb.pixel(cx, cy), Color(115, 0, 0, 255));
    // Translucent black over an opaque pixel, then opaque white on top: fully covered takes the colour.
    draw_text(red, 20, 10, "I", f, {.fill = Color(255, 255, 255)});
    EXPECT_EQ(red.pixel(cx, cy), Color(255, 255, 255, 255));
    Image cmyk(10, 10, Mode::CMYK);
    EXPECT_THROW(draw_text(cmyk, 0, 0, "I", f, {}), Error);
}

TEST(Font, ColourEmojiScalesToTheRequestedSize) {
    const Font at109 = Font::open(kEmoji, 109);  // the font's own strike
    ASSERT_TRUE(at109.has_color());
    const std::u32string grin = U"\U0001F600";
    auto drawn = [&](int px) {
        const Font f = Font::open(kEmoji, px);
        // The picture is three sizes wide and high with the origin one size in, which leaves room
        // around the glyph on each side.
        Image img(px * 3, px * 3, Mode::RGBA);
        draw_text(img, px, px, grin, f, {.fill = Color(0, 0, 0), .embedded_color = true});
        return img;
    };
    const TextBox native = at109.getbbox(grin);
    for (int px : {37, 80, 150}) {
        const Image img = drawn(px);
        const Font f = Font::open(kEmoji, px);
        // The strike's bitmap box scales with the size, and the drawn pixels lie inside it.
        const TextBox g = f.getbbox(grin);
        // The size 109 box is the yardstick: at 37 pixels each side should be 37/109 of it, within
        // a pixel of rounding.
        EXPECT_NEAR(g.height(), native.height() * px / 109.0, 1.0) << px;
        EXPECT_NEAR(g.width(), native.width() * px / 109.0, 1.0) << px;
        const TextBox b = ink(img);
        EXPECT_GE(b.left, g.left + px);
        EXPECT_GE(b.top, g.top + px);
        EXPECT_LE(b.right, g.right + px);
        EXPECT_LE(b.bottom, g.bottom + px);
        // Lying inside the box is not enough, since a glyph drawn much too small would do so as
        // well.
        EXPECT_GT(b.height(), g.height() * 0.8);
        EXPECT_NEAR(f.getlength(grin), at109.getlength(grin) * px / 109.0, 0.02);
        // Drawn in the font's own colours (a yellow face), not in the black fill.
        const Color mid = img.pixel((b.left + b.right) / 2, b.top + b.height() / 4);
        EXPECT_GT(mid.r, 200) << px;
        EXPECT_GT(mid.g, 150) << px;
        EXPECT_LT(mid.b, 120) << px;
    }
}

TEST(Font, BuiltinFaceHasItsOwnSizeAndDrawsLatin) {
    const Font b = Font::builtin();
    EXPECT_TRUE(b.is_builtin());
    EXPECT_EQ(b.size(), Font::kBuiltinSize);
    EXPECT_TRUE(b.path().empty());
    EXPECT_TRUE(b.has_glyph(U'A'));
    EXPECT_FALSE(b.has_glyph(U'\uD55C'));
    Image img(80, 20, Mode::RGBA);
    draw_text(img, 0, 0, "Abc", b, {.fill = Color(255, 255, 255)});
    const TextBox box = ink(img);
    EXPECT_GT(box.width(), 10);
    EXPECT_LE(box.height(), 12);
}

TEST(Font, CollectionOpensItsFirstFace) {
    testutil::TempHome home;
    const auto ttc = home.file("pair.ttc");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Font::open reads it.
    std::ofstream(ttc, std::ios::binary) << make_collection(
        {slurp("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), slurp(kHangul)});
    const Font f = Font::open(ttc, 30);
    EXPECT_TRUE(f.has_glyph(U'A'));
    EXPECT_FALSE(f.has_glyph(U'\uD55C'));  // only the second face has Hangul
    const auto swapped = home.file("swapped.ttc");
    std::ofstream(swapped, std::ios::binary)
        << make_collection({slurp(kHangul), slurp("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")});
    // With the order reversed Hangul is found, which shows that the face is picked by position and
    // not by its contents.
    EXPECT_TRUE(Font::open(swapped, 30).has_glyph(U'\uD55C'));
}

TEST(Font, DrawsTheSameOnManyThreadsAtOnce) {
    const Font shared = Font::open(kHangul, 32);
    auto render = [](const Font& f) {
        Image img(300, 60, Mode::RGBA);
        // The fractional x makes the comparison cover text placed between whole pixels too.
        draw_text(img, 3.25, 4, "동시에 그리기", f, {.fill = Color(10, 20, 30), .stroke_width = 2});
        return img;
    };
    const Image expected = render(shared);
    // The vector has its full size before the threads start, so each one assigns only its own
    // element and nothing is reallocated meanwhile.
    std::vector<Image> results(8);
    std::vector<std::thread> threads;
    // Odd threads draw with the one shared Font and even ones open their own, so both ways run at
    // once. The index is captured by value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = render(i % 2 ? shared : Font::open(kHangul, 32)); });
    for (auto& t : threads) t.join();
    for (const Image& r : results) EXPECT_TRUE(pixels_equal(r, expected));
}
