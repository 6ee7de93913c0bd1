/*
 * Checks the tiles that text is rendered into: their size, where letters, outline, shadow and
 * highlight box land, and how alignment, slant, opacity and emoji change them. Expected sizes are
 * computed from the font's own advances and line height, then compared with the finished tile.
 * Positions are found by scanning the tile for pixels of a given colour or alpha, so these checks
 * depend on white letters, an opaque outline and a shadow of alpha 140.
 */
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_text.h"
#include "raster/compose.h"
#include "raster/geometry.h"

#include "support/font_env.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;

namespace {

const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";

// The width the tile gives a line: advances character by character plus the spacing.
double line_width(const std::string& line, int px, int ls = 0) {
    const raster::Font f = toolkit::imaging::detail::font(kNanum, px);
    const std::u32string cps = raster::decode_utf8(line);
    double w = 0;
    // Summing single advances leaves kerning out; measuring the whole line at once could give
    // another width.
    for (char32_t ch : cps) w += f.getlength(std::u32string_view(&ch, 1));
    // n characters have n - 1 gaps. The empty case is split off because size() - 1 is unsigned and
    // would wrap to a huge number.
    return cps.empty() ? 0.0 : w + ls * double(cps.size() - 1);
}

// Ascent plus descent does not depend on the letters, so an empty line is as high as a full one.
int line_h(int px) {
    const raster::Font f = toolkit::imaging::detail::font(kNanum, px);
    return f.ascent() + f.descent();
}

// The box of the pixels matching `pred`.
template <class P>
raster::Box where(const Image& img, P pred) {
    // Starts inside out, so the first match sets all four sides. The far sides are exclusive, and
    // x1 stays 0 when nothing matches, which callers use as the sign of no match.
    raster::Box b{img.width(), img.height(), 0, 0};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(img.pixel(x, y))) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

bool is_white(Color c) { return c.a == 255 && c.r > 250 && c.g > 250 && c.b > 250; }
// Matches the shadow at full coverage; softened edge pixels with a lower alpha are left out.
bool is_shadow(Color c) { return c.a == 140 && c.r == 0 && c.g == 0 && c.b == 0; }

// Cuts the margins away so that two tiles can be compared by their ink alone. A tile with no ink
// comes back whole.
Image visible(const Image& img) {
    const auto b = raster::content_box(img);
    return b ? raster::crop(img, b->x0, b->y0, b->x1, b->y1) : img;
}

}  // namespace

TEST(TextTile, MarginsFollowSizeOutlineShadowAndBox) {
    struct Case {
        double px_size;
        int px, outline;
        bool shadow, box;
        // Margin on one side: outline, shadow offset, base margin and box margin added up. At 48
        // that is 3 + 4 + 6 + 9 = 22, at 100 it is 0 + 8 + 14 + 20 = 42.
        int off;
    } cases[] = {
        {48, 48, 3, true, true, 22},                                    // sh 4, pad 13, box margin 9
        {48, 48, 0, false, false, 6},   {100, 100, 0, true, true, 42},  // base 14, shadow 8, box margin 20
        {5, 8, 0, false, false, 6},                                     // raised to 8
        {48.9, 48, 0, false, false, 6},                                 // truncated
        {48, 48, -3, false, false, 6},                                  // a negative outline is none
    };
    for (const Case& c : cases) {
        TextTileOptions o{.outline_w = double(c.outline), .shadow = c.shadow};
        if (c.box) o.bg_color = Color(250, 220, 0);
        const Image t = make_text_tile("Ab가", kNanum, c.px_size, o);
        EXPECT_EQ(t.mode(), raster::Mode::RGBA);
        // The line's width is truncated after summing, and 2 more pixels are added to both
        // dimensions.
        EXPECT_EQ(t.width(), int(line_width("Ab가", c.px)) + 2 * c.off + 2) << c.px_size;
        EXPECT_EQ(t.height(), line_h(c.px) + 2 * c.off + 2) << c.px_size;
    }
}

TEST(TextTile, HighlightBoxAndShadowLieWhereTheyShould) {
    const double tw = line_width("II", 48);
    const int th = line_h(48);
    const Color yellow(250, 220, 0);
    const Image t =
        make_text_tile("II", kNanum, 48, {.outline_w = 3, .shadow = true, .bg_color = yellow, .letter_spacing = 0});
    // The box runs from (13, 13) to (31 + text_w, 31 + text_h), corners rounded by 10.
    const int my = 13 + (18 + th) / 2;
    EXPECT_EQ(t.pixel(13, my), yellow);
    EXPECT_EQ(t.pixel(12, my).a, 0);
    // x = 40 lies past the left corner's arc, which ends near 23, so the top edge is straight
    // here.
    EXPECT_EQ(t.pixel(40, 13), yellow);
    EXPECT_EQ(t.pixel(40, 12).a, 0);
    // The text width can have a fraction, so the checks stay a pixel or two away from the right
    // edge.
    EXPECT_EQ(t.pixel(int(31 + tw) - 1, my).a, 255);
    EXPECT_EQ(t.pixel(int(31 + tw) + 2, my).a, 0);
    EXPECT_EQ(t.pixel(13, 13).a, 0);  // rounded corner
    // The bottom edge is inclusive: row 31 + th is still filled and the next one is clear.
    EXPECT_EQ(t.pixel(40, 31 + th), yellow);
    EXPECT_EQ(t.pixel(40, 32 + th).a, 0);

    // Shadow: 4 pixels right and down of the text, outline included, no blur, at alpha 140.
    const Image s = make_text_tile("II", kNanum, 48, {.outline_w = 3, .shadow = true});
    const Image plain = make_text_tile("II", kNanum, 48, {.outline_w = 3});
    const raster::Box text = where(s, is_white);
    const raster::Box all = where(s, [](Color c) { return c.a > 0; });
    const raster::Box bare = where(plain, [](Color c) { return c.a > 0; });
    // The shadow widens the margin by 4, which moves the near sides by 4. The far sides move by
    // that and by the shadow's own reach, 4 + 4 = 8.
    EXPECT_EQ(all, (raster::Box{bare.x0 + 4, bare.y0 + 4, bare.x1 + 8, bare.y1 + 8}));
    EXPECT_LT(where(s, is_shadow).x0, where(s, is_shadow).x1);
    // The shadow's alpha is 140, so asking for 255 leaves the letters and their outline.
    const raster::Box outlined = where(s, [](Color c) { return c.a == 255; });
    EXPECT_GT(text.x0, outlined.x0 + 2);  // white letters inside their black outline
    // The same letters without the shadow sit 4 pixels further up and left (sh is in the margin).
    const raster::Box p = where(plain, is_white);
    EXPECT_EQ(text, (raster::Box{p.x0 + 4, p.y0 + 4, p.x1 + 4, p.y1 + 4}));
    EXPECT_EQ(where(plain, is_shadow).x1, 0);
}

TEST(TextTile, LinesSpacingAndAlignment) {
    // The margin and line gap expected at 40 pixels without outline, shadow or box.
    const int px = 40, off = 6, sp = 10;
    const Image three = make_text_tile("I\n\nI", kNanum, px);
    EXPECT_EQ(three.height(), 3 * line_h(px) + 2 * sp + 2 * off + 2);  // the empty line still counts

    const Image spaced = make_text_tile("ABC", kNanum, px, {.letter_spacing = 5.7});
    const Image tight = make_text_tile("ABC", kNanum, px);
    // 5.7 is truncated to 5 before use: the two gaps add 10 pixels, where 2 * 5.7 would add 11.
    EXPECT_EQ(spaced.width(), int(line_width("ABC", px, 5)) + 2 * off + 2);
    EXPECT_EQ(int(line_width("ABC", px, 5)) - int(line_width("ABC", px)), 10);
    EXPECT_EQ(spaced.width() - tight.width(), 10);

    // Lines "I" and "III": each line's ink, measured per row band.
    auto ends = [&](const Image& t) {
        const int lh = line_h(px);
        // The cut falls at the foot of the first line, and the line gap below it keeps the two
        // lines' ink in separate bands. A band without ink would make value() throw.
        const Image top = raster::crop(t, 0, 0, t.width(), off + lh);
        const Image bottom = raster::crop(t, 0, off + lh, t.width(), t.height());
        return std::pair(raster::content_box(top).value(), raster::content_box(bottom).value());
    };
    // Without an align option lines are centred. The middles of the ink are compared because the
    // two lines differ in width.
    const auto [cl0, cl1] = ends(make_text_tile("I\nIII", kNanum, px));
    EXPECT_NEAR((cl0.x0 + cl0.x1) / 2.0, (cl1.x0 + cl1.x1) / 2.0, 1.0);
    const auto [r0, r1] = ends(make_text_tile("I\nIII", kNanum, px, {.align = "right"}));
    EXPECT_NEAR(r0.x1, r1.x1, 1);
    // The tolerance covers the blank space between a letter's ink and the end of its advance.
    EXPECT_NEAR(r1.x1, off + line_width("III", px), 4);
    // An empty or unknown alignment behaves like left.
    for (const char* a : {"left", "", "justify"}) {
        const auto [l0, l1] = ends(make_text_tile("I\nIII", kNanum, px, {.align = a}));
        EXPECT_EQ(l0.x0, l1.x0) << a;
        EXPECT_LE(l0.x0, off + 6) << a;
    }
}

TEST(TextTile, EmptyTextIsOneTransparentSpace) {
    const Image t = make_text_tile("", kNanum, 48);
    // 14 is twice the margin of 6 plus the 2 extra pixels.
    EXPECT_EQ(t.width(), int(line_width(" ", 48)) + 14);
    EXPECT_EQ(t.height(), line_h(48) + 14);
    EXPECT_FALSE(raster::content_box(t).has_value());
    // The highlight box is drawn even when there is no ink inside it.
    const Image boxed = make_text_tile("", kNanum, 48, {.bg_color = Color(0, 0, 255)});
    EXPECT_TRUE(raster::content_box(boxed).has_value());
}

TEST(TextTile, ItalicLeansRightAndOpacityFadesAfterIt) {
    const Image upright = make_text_tile("I", kNanum, 60);
    const Image slanted = make_text_tile("I", kNanum, 60, {.italic = true});
    EXPECT_EQ(slanted.height(), upright.height());
    // The slant adds width but no height; the room needed is 0.26 of the whole tile's height,
    // margins included.
    EXPECT_EQ(slanted.width(), upright.width() + int(0.26 * upright.height()));
    // Each row moved right by 0.26 pixel more than the row below it.
    auto first_ink = [](const Image& img, int y) {
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y).a > 128) return x;
        return -1;
    };
    const auto ink = raster::content_box(upright).value();
    // Three rows in from the ink's ends, to keep clear of softened edge rows.
    const int ya = ink.y0 + 3, yb = ink.y1 - 3;
    EXPECT_NEAR(first_ink(slanted, ya) - first_ink(slanted, yb), 0.26 * (yb - ya), 2.0);
    // A row's shift grows with its distance from the tile's bottom, not from the bottom of the
    // ink.
    EXPECT_NEAR(first_ink(slanted, yb), first_ink(upright, yb) + 0.26 * (upright.height() - yb), 2.0);

    const Image half = make_text_tile("I", kNanum, 60, {.shadow = true, .opacity = 0.5});
    const Image full = make_text_tile("I", kNanum, 60, {.shadow = true});
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            const Color f = full.pixel(x, y), hf = half.pixel(x, y);
            ASSERT_EQ(hf.a, f.a / 2) << x << "," << y;  // 255 -> 127, 140 -> 70
            // The colour of a clear pixel is not visible, so colours are compared just where alpha
            // is above 0.
            if (f.a) {
                ASSERT_EQ(hf.r, f.r);
            }
        }
    for (double o : {0.0, -2.0}) {
        const Image none = make_text_tile("I", kNanum, 60, {.opacity = o});
        // Zero or negative opacity clears the tile but keeps its size.
        EXPECT_EQ(none.size(), upright.size()) << o;
        EXPECT_FALSE(raster::content_box(none).has_value()) << o;
    }
    const Image one = make_text_tile("I", kNanum, 60, {.opacity = 1.0});
    const Image more = make_text_tile("I", kNanum, 60, {.opacity = 1.5});
    // Opacity above 1 gives the same tile as 1.
    EXPECT_TRUE(raster::pixels_equal(one, more));
}

TEST(TextTile, HangulIsDrawnWithRealGlyphs) {
    const raster::Font f = toolkit::imaging::detail::font(kNanum, 48);
    for (char32_t ch : std::u32string(U"한글")) EXPECT_TRUE(f.has_glyph(ch));
    const Image han = visible(make_text_tile("한", kNanum, 48, {.color = Color(0, 0, 0)}));
    const Image geul = visible(make_text_tile("글", kNanum, 48, {.color = Color(0, 0, 0)}));
    // Two different letters, not two copies of one missing-glyph box.
    EXPECT_FALSE(han.size() == geul.size() && raster::pixels_equal(han, geul));
    // "한" has its round ㅇ: a hole of clear pixels enclosed by ink in its lower half.
    const Image low = raster::crop(han, 0, han.height() / 2, han.width() / 2, han.height());
    // The crop is the lower left quarter of the letter. A border of 2 pixels is skipped so that
    // clear space along its edges does not count.
    int clear_inside = 0;
    for (int y = 2; y < low.height() - 2; ++y)
        for (int x = 2; x < low.width() - 2; ++x) clear_inside += low.pixel(x, y).a == 0;
    EXPECT_GT(clear_inside, 10);
}

TEST(TextTile, EmojiInAKoreanLineIsInColourAtTheRequestedSize) {
    const int px = 40;
    const Image t = make_text_tile("좋아요😀", kNanum, px, {.color = Color(0, 0, 0), .outline_w = 2, .shadow = true});
    EXPECT_EQ(t.width(), [&] {
        // The emoji's advance comes from the emoji font and is added before truncation. Each side
        // then has 2 of outline, 3 of shadow and 6 of base margin.
        const auto e = toolkit::imaging::detail::emoji_font(px);
        return int(line_width("좋아요", px) + e->getlength(U"\U0001F600")) + 2 * (2 + 3 + 6) + 2;
    }());
    // Yellow face pixels, where the emoji font draws them at 40 px.
    const raster::Box yellow = where(t, [](Color c) { return c.a == 255 && c.r > 200 && c.g > 150 && c.b < 100; });
    ASSERT_LT(yellow.x0, yellow.x1);
    const raster::TextBox glyph = toolkit::imaging::detail::emoji_font(px)->getbbox(U"\U0001F600");
    EXPECT_LE(yellow.y1 - yellow.y0, glyph.height());
    EXPECT_GT(yellow.y1 - yellow.y0, glyph.height() * 0.7);
    // The text starts at 11, so the emoji's ink may not begin before the Korean letters' advances
    // end.
    EXPECT_GE(yellow.x0, int(11 + line_width("좋아요", px)));

    // No shadow and no outline on the emoji: its tile with both equals its plain tile.
    const Image plain = visible(make_text_tile("😀", kNanum, px));
    // Outline and shadow still enlarge the margins, so both tiles are cropped to their ink before
    // comparing.
    const Image dressed = visible(make_text_tile("😀", kNanum, px, {.outline_w = 3, .shadow = true}));
    EXPECT_TRUE(raster::pixels_equal(plain, dressed));
}

TEST(TextTile, WithoutTheEmojiFontEmojiUseTheTextFont) {
    testutil::FontWorld w;  // no emoji font installed
    // Stops if an emoji font is still found, since the checks below would then measure the wrong
    // case.
    ASSERT_FALSE(toolkit::imaging::detail::emoji_font(40).has_value());
    const raster::Font f = toolkit::imaging::detail::font(kNanum, 40);
    const Image t = make_text_tile("A😀", kNanum, 40);
    EXPECT_EQ(t.width(), int(f.getlength("A") + f.getlength("😀")) + 14);
    // The default white text and its softened edges have equal channels, so unequal ones mean a
    // colour glyph.
    const raster::Box colour = where(t, [](Color c) { return c.a > 0 && (c.r != c.g || c.g != c.b); });
    EXPECT_EQ(colour.x1, 0);  // nothing in colour
}

// A symbol in the emoji class that the emoji font lacks (★) is drawn by the
// text font that has it, not left out; one the emoji font has stays in colour.
TEST(TextTile, ASymbolTheEmojiFontLacksComesFromTheTextFont) {
    for (const char* font : {"", kNanum}) {
        SCOPED_TRACE(font);
        const Image star = make_text_tile("★", font, 40, {.color = Color(0, 0, 0)});
        const raster::Box ink = where(star, [](Color c) { return c.a > 128; });
        ASSERT_LT(ink.x0, ink.x1) << "the star is drawn";
        // An ink box above 225 square pixels rules out a stray dot.
        EXPECT_GT((ink.x1 - ink.x0) * (ink.y1 - ink.y0), 15 * 15);
        EXPECT_FALSE(raster::pixels_equal(star, make_text_tile(" ", font, 40, {.color = Color(0, 0, 0)})));
    }
}
