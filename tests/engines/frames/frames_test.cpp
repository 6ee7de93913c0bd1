#include "engines/frames/frames.h"

#include "raster/convert.h"
#include "raster/draw.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace engines::frames;
using raster::Mode;

namespace {

// An opaque picture whose pixels all differ from the frame colours used here.
Image photo(int w, int h) {
    return testutil::make_image(w, h, Mode::RGB,
                                [](int x, int y) { return Color(uint8_t(50 + x % 100), uint8_t(60 + y % 100), 77); });
}

// A picture whose left half is fully transparent.
Image half_clear(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA,
                                [w](int x, int) { return x < w / 2 ? Color(9, 9, 9, 0) : Color(100, 110, 120, 255); });
}

// True when the box [x0, x1] x [y0, y1] of `out` holds `in` unchanged at (ox, oy).
bool holds(const Image& out, const Image& in, int ox, int oy) {
    const Image rgba = raster::convert(in, Mode::RGBA);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x)
            if (out.pixel(ox + x, oy + y) != rgba.pixel(x, y)) return false;
    return true;
}

// Calls check(x, y, pixel) on every pixel.
void each(const Image& img, const std::function<void(int, int, Color)>& check) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) check(x, y, img.pixel(x, y));
}

const Color kRed{255, 0, 0, 255};

}  // namespace

// ---- Catalogue and dispatch ------------------------------------------------------------------

// The dialog picks a frame by its id: every id is reached (none repeats an
// earlier one), reaches its own row, and every row frames differently; no two
// buttons carry the same label.
TEST(FrameCatalogue, EveryIdAppliesItsOwnFrame) {
    const Image p = photo(30, 20);
    std::set<Frame> seen;
    std::set<std::string_view> labels;
    std::vector<Image> framed;
    for (const FrameRow& row : FRAMES) {
        SCOPED_TRACE(std::string(row.label));
        EXPECT_TRUE(seen.insert(row.id).second) << "a repeated id is never reached";
        EXPECT_TRUE(labels.insert(row.label).second);
        const Image own = row.apply(p, 20, kWhite);
        EXPECT_TRUE(raster::pixels_equal(apply_frame(p, row.id), own));
        for (const Image& other : framed) EXPECT_FALSE(raster::pixels_equal(other, own));
        framed.push_back(own);
    }
}

TEST(FrameCatalogue, UnknownIdGivesAnRgbaCopy) {
    const Image p = photo(30, 20);
    for (const Frame id : {Frame(-1), Frame(FRAMES.size()), Frame(1000)}) {
        const Image out = apply_frame(p, id);
        EXPECT_TRUE(raster::pixels_equal(out, raster::convert(p, Mode::RGBA))) << int(id);
    }
    const Image rgba = raster::convert(p, Mode::RGBA);
    EXPECT_FALSE(apply_frame(rgba, Frame(-1)).same_pixels(rgba));
}

// The per-side growth of every row at the dialog's extremes and at 0.
TEST(FrameCatalogue, SizesFollowTheWidthFloors) {
    const int W = 300, H = 200;
    const Image p = photo(W, H);
    auto same = [](int) { return 0; };
    auto by = [](int v) { return [v](int) { return v; }; };
    const std::function<int(int)> growth[] = {
        [](int w) { return std::max(0, w); },                       // 1
        [](int w) { return std::max(0, w); },                       // 2
        same,                                                       // 3
        same,                                                       // 4
        by(40),                                                     // 5
        nullptr,                                                    // 6 polaroid
        nullptr,                                                    // 7 film
        [](int w) { return std::max(20, 2 * w); },                  // 8
        [](int w) { return std::max(1, w / 4) + std::max(2, w); },  // 9
        [](int w) { return 3 * std::max(8, w / 2); },               // 10
        [](int w) { return std::max(24, 2 * w); },                  // 11
        [](int w) { return 2 * std::max(3, w / 3); },               // 12
        same,                                                       // 13
        [](int w) { return std::max(30, 2 * w); },                  // 14
    };
    for (int w : {0, 24, 80}) {
        for (size_t i = 0; i < FRAMES.size(); ++i) {
            const Image out = FRAMES[i].apply(p, w, kWhite);
            int grow;
            if (i < 14 && growth[i]) {
                grow = growth[i](w);
            } else if (i == 5) {
                EXPECT_EQ(out.size(), cv::Size(W + 2 * 13, H + 13 + 66)) << "polaroid";
                continue;
            } else if (i == 6) {
                EXPECT_EQ(out.size(), cv::Size(W, H + 2 * 16)) << "film";
                continue;
            } else if (i < 21) {
                grow = std::max(0, w);  // 15 to 21
            } else if (i < 23) {
                grow = std::max(30, 2 * w);  // 22, 23
            } else if (i < 25) {
                grow = std::max(24, 2 * w);  // 24, 25
            } else {
                grow = 3 * std::max(8, w / 2);  // 26, 27
            }
            EXPECT_EQ(out.size(), cv::Size(W + 2 * grow, H + 2 * grow)) << FRAMES[i].label << " at " << w;
            EXPECT_EQ(out.mode(), Mode::RGBA);
        }
    }
    // The default width draws a 20-px white border, the dialog's 24 a 24-px one.
    const Image white20 = apply_frame(p, Frame::White);
    EXPECT_EQ(white20.size(), cv::Size(W + 40, H + 40));
    EXPECT_EQ(white20.pixel(19, 100), kWhite);
    EXPECT_TRUE(holds(white20, p, 20, 20));
    EXPECT_EQ(apply_frame(p, Frame::White, 24).pixel(23, 23), kWhite);
    // Row 3 keeps a 2-px band at width 0 and draws 26 px at 80.
    const Image thin = apply_frame(p, Frame::InnerLine, 0, kRed);
    EXPECT_EQ(thin.pixel(19, 100), kRed);
    EXPECT_NE(thin.pixel(20, 100), kRed);
    const Image thick = apply_frame(p, Frame::InnerLine, 80, kRed);
    EXPECT_EQ(thick.pixel(18 + 25, 100), kRed);
    EXPECT_NE(thick.pixel(18 + 26, 100), kRed);
}

TEST(FrameCatalogue, ColourUseAndTheNeonSwap) {
    const Image p = photo(60, 40);
    const Color other(10, 200, 30, 255);
    // Rows 2, 4 to 8 and 14 to 27 ignore the colour; 5, 6 and 7 the width too.
    for (size_t i = 0; i < FRAMES.size(); ++i) {
        const int row = int(i) + 1;
        const bool uses_colour = row == 1 || row == 3 || row == 9 || row == 10 || row == 11 || row == 12 || row == 13;
        const bool same = raster::pixels_equal(FRAMES[i].apply(p, 12, kWhite), FRAMES[i].apply(p, 12, other));
        EXPECT_EQ(same, !uses_colour) << FRAMES[i].label;
        if (row >= 5 && row <= 7) {
            EXPECT_TRUE(raster::pixels_equal(FRAMES[i].apply(p, 2, kRed), FRAMES[i].apply(p, 80, other)));
        }
    }
    // "네온 테두리": only exactly opaque white becomes pink; the line's pixel shows the colour drawn.
    const int pad = 3 * 8;
    EXPECT_EQ(apply_frame(p, Frame::Neon, 10).pixel(pad - 4, 20), Color(255, 60, 200, 255));
    EXPECT_EQ(apply_frame(p, Frame::Neon, 10, other).pixel(pad - 4, 20), other);
    EXPECT_NE(apply_frame(p, Frame::Neon, 10, Color(255, 255, 255, 254)).pixel(pad - 4, 20), Color(255, 60, 200, 255));
}

TEST(FrameCatalogue, AnyModeInRgbaOutInputUntouched) {
    Image pal(12, 10, Mode::P);
    pal.palette() = {200, 10, 10, 10, 200, 10};
    pal.set_pixel(3, 3, Color::grey(1));
    pal.info().transparency = raster::Transparency{.index = 1};
    const Image before = pal.clone();
    for (const FrameRow& row : FRAMES) {
        const Image out = row.apply(pal, 4, kRed);
        EXPECT_EQ(out.mode(), Mode::RGBA) << row.label;
    }
    EXPECT_TRUE(raster::pixels_equal(pal, before));
    // The transparency entry becomes alpha: a plain border keeps the hole.
    EXPECT_EQ(solid_border(pal, 2).pixel(5, 5).a, 0);
}

// ---- Line borders --------------------------------------------------------------------------

TEST(LineBorders, SolidBorder) {
    const Image p = photo(20, 10);
    for (int w : {0, -5}) EXPECT_TRUE(raster::pixels_equal(solid_border(p, w), raster::convert(p, Mode::RGBA)));
    const Color see_through(255, 0, 0, 128);
    const Image out = solid_border(half_clear(20, 10), 3, see_through);
    EXPECT_EQ(out.size(), cv::Size(26, 16));
    EXPECT_EQ(out.pixel(0, 0), see_through);
    EXPECT_EQ(out.pixel(25, 15), see_through);
    EXPECT_TRUE(holds(out, half_clear(20, 10), 3, 3));
}

TEST(LineBorders, InnerLineRings) {
    const Image p = photo(100, 80);
    const Image out = inner_line(p, 8, kRed);
    const Image rgba = raster::convert(p, Mode::RGBA);
    each(out, [&](int x, int y, Color c) {
        const bool in_box = x >= 18 && x <= 81 && y >= 18 && y <= 61;
        const bool band = in_box && (x <= 25 || x >= 74 || y <= 25 || y >= 54);
        ASSERT_EQ(c, band ? kRed : rgba.pixel(x, y)) << x << "," << y;
    });
    // 30 x 30: the inset shrinks to 14 and only the first ring fits.
    const Image small = inner_line(photo(30, 30), 8, kRed);
    int red = 0;
    each(small, [&](int x, int y, Color c) {
        if (c == kRed) {
            ++red;
            EXPECT_TRUE(x >= 14 && x <= 15 && y >= 14 && y <= 15) << x << "," << y;
        }
    });
    EXPECT_EQ(red, 4);
    EXPECT_TRUE(raster::pixels_equal(inner_line(photo(3, 40), 8, kRed), raster::convert(photo(3, 40), Mode::RGBA)));
    // Wider than half: all inside the inset except the middle pixel of an odd square.
    const Image full = inner_line(photo(41, 41), 50, kRed);
    EXPECT_EQ(full.pixel(18, 18), kRed);
    EXPECT_EQ(full.pixel(21, 20), kRed);
    EXPECT_NE(full.pixel(20, 20), kRed);
    EXPECT_NE(full.pixel(17, 20), kRed);
    // A transparent colour punches a hole; a negative inset draws nothing inside.
    EXPECT_EQ(inner_line(p, 2, Color(0, 0, 0, 0)).pixel(18, 40), Color(0, 0, 0, 0));
    EXPECT_TRUE(raster::pixels_equal(inner_line(p, 3, kRed, -10), rgba));
    EXPECT_EQ(inner_line(p, 12, kRed, -10).pixel(0, 40), kRed);  // rings -10 .. 1 leave two on the image
    EXPECT_EQ(inner_line(p, 12, kRed, -10).pixel(1, 40), kRed);
    EXPECT_NE(inner_line(p, 12, kRed, -10).pixel(2, 40), kRed);
}

TEST(LineBorders, DoubleBorder) {
    const Image p = photo(100, 100);
    const Color inner(20, 20, 22, 255);
    const Image out = double_border(p);
    EXPECT_EQ(out.size(), cv::Size(150, 150));
    EXPECT_EQ(out.pixel(19, 70), kWhite);
    EXPECT_EQ(out.pixel(20, 70), inner);
    EXPECT_EQ(out.pixel(24, 70), inner);
    EXPECT_TRUE(holds(out, p, 25, 25));
    const Image wide = double_border(p, 24);
    EXPECT_EQ(wide.size(), cv::Size(160, 160));
    EXPECT_EQ(wide.pixel(23, 80), kWhite);
    EXPECT_EQ(wide.pixel(29, 80), inner);
    EXPECT_TRUE(holds(wide, p, 30, 30));
    EXPECT_EQ(double_border(p, 0).size(), cv::Size(106, 106));  // 1 px inner, 2 px outer
}

TEST(LineBorders, DashedBorderGeometry) {
    const Image p = photo(100, 60);
    const Image out = dashed_border(p, 8, kRed);
    ASSERT_EQ(out.size(), cv::Size(132, 92));
    EXPECT_TRUE(holds(out, p, 16, 16));
    // Dashes on y = 8 and y = 84 over x 8..32, 56..80, 104..124; on x = 8 and x = 124 over y 8..32, 56..80.
    for (int x : {8, 20, 32, 56, 80, 104, 124}) {
        EXPECT_EQ(out.pixel(x, 8), kRed) << x;
        EXPECT_EQ(out.pixel(x, 84), kRed) << x;
    }
    for (int y : {8, 20, 32, 56, 68, 80}) {
        EXPECT_EQ(out.pixel(8, y), kRed) << y;
        EXPECT_EQ(out.pixel(124, y), kRed) << y;
    }
    const Color clear(0, 0, 0, 0);
    for (int x : {34, 44, 54, 82, 92, 102}) EXPECT_EQ(out.pixel(x, 8), clear) << x;
    for (int y : {34, 44, 54}) EXPECT_EQ(out.pixel(8, y), clear) << y;
    EXPECT_EQ(out.pixel(5, 5), clear);  // the outer quarter of a corner stays empty
    EXPECT_EQ(out.pixel(0, 0), clear);
    EXPECT_EQ(out.pixel(131, 91), clear);
    each(out, [&](int x, int y, Color c) {
        if (x < 16 || x >= 116 || y < 16 || y >= 76) {
            ASSERT_TRUE(c == kRed || c == clear) << x << "," << y;
        }
    });
    // A side shorter than a dash is one unbroken segment.
    const Image tiny = dashed_border(photo(4, 4), 8, kRed);
    for (int x = 8; x <= 28; ++x) EXPECT_EQ(tiny.pixel(x, 8), kRed) << x;
    // Zero width keeps the 6-px margin and 8-px dashes.
    EXPECT_EQ(dashed_border(p, 0, kRed).size(), cv::Size(112, 72));
}

// ---- Neon and corner marks -----------------------------------------------------------------

TEST(NeonBorder, LineGlowAndCanvas) {
    const Image p = photo(200, 100);
    const Color pink(255, 60, 200, 255);
    const Image out = neon_border(p);
    ASSERT_EQ(out.size(), cv::Size(296, 196));
    EXPECT_TRUE(holds(out, p, 48, 48));
    for (int x : {32, 40, 47, 249, 256, 264}) EXPECT_EQ(out.pixel(x, 100), pink) << x;
    for (int y : {32, 47, 149, 164}) EXPECT_EQ(out.pixel(100, y), pink) << y;
    EXPECT_NE(out.pixel(248, 100), pink);
    EXPECT_NE(out.pixel(100, 148), pink);
    EXPECT_NE(out.pixel(31, 100), pink);
    EXPECT_NE(out.pixel(265, 100), pink);
    const Color corner = out.pixel(0, 0);
    EXPECT_LE(std::abs(corner.r - 18) + std::abs(corner.g - 18) + std::abs(corner.b - 22), 3);
    // The glow spreads outward over the dark margin (blurred on straight values, so it darkens as it fades).
    EXPECT_GT(out.pixel(20, 100).r, 18 + 3);
    EXPECT_GT(out.pixel(20, 100).r, out.pixel(10, 100).r);
    // Transparent parts of the photo show canvas and glow; the result is opaque.
    const Image clear = neon_border(half_clear(60, 40), 8);
    each(clear, [](int, int, Color c) { ASSERT_EQ(c.a, 255); });
    EXPECT_GT(clear.pixel(24, 40).r, 18);  // inner glow next to the line
    EXPECT_EQ(neon_border(p, -3).size(), p.size());
    // A translucent colour: the sharp line is composited with its alpha, the glow fainter still.
    const Image faint = neon_border(p, 8, Color(255, 0, 0, 128));
    EXPECT_GT(faint.pixel(20, 60).r, 128);
    EXPECT_LT(faint.pixel(20, 60).r, 255);
    EXPECT_LT(faint.pixel(8, 60).r - 18, neon_border(p, 8, kRed).pixel(8, 60).r - 18);
}

TEST(CornerMarks, ArmsAndInsets) {
    const Image p = photo(100, 100);
    const Image out = corner_marks(p, 5, kRed);
    const Image rgba = raster::convert(p, Mode::RGBA);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{4, 4},
                                                        {16, 4},
                                                        {4, 16},
                                                        {10, 4},
                                                        {96, 4},
                                                        {84, 4},
                                                        {96, 16},
                                                        {4, 96},
                                                        {16, 96},
                                                        {96, 96},
                                                        {84, 96},
                                                        {96, 84}})
        EXPECT_EQ(out.pixel(x, y), kRed) << x << "," << y;
    EXPECT_EQ(out.pixel(2, 2), rgba.pixel(2, 2));  // no mitre
    EXPECT_EQ(out.pixel(18, 4), rgba.pixel(18, 4));
    EXPECT_EQ(out.pixel(50, 50), rgba.pixel(50, 50));
    EXPECT_EQ(out.size(), p.size());
    // 1000 x 600: arms of 72 from insets of 27, both from the short side.
    const Image big = corner_marks(photo(1000, 600), 5, kRed);
    EXPECT_EQ(big.pixel(27 + 72, 27), kRed);
    EXPECT_NE(big.pixel(27 + 74, 27), kRed);
    EXPECT_EQ(big.pixel(1000 - 27 - 72, 600 - 27), kRed);
    // Marks keep the photo's alpha elsewhere and take the colour's alpha where drawn.
    const Image clear = corner_marks(half_clear(100, 100), 5, Color(0, 255, 0, 77));
    EXPECT_EQ(clear.pixel(10, 4), Color(0, 255, 0, 77));
    EXPECT_EQ(clear.pixel(10, 50).a, 0);
    EXPECT_EQ(corner_marks(photo(8, 8), 3, kRed).size(), cv::Size(8, 8));
}

// ---- Rounded cards and shadows -------------------------------------------------------------

TEST(RoundedCards, RoundedCorners) {
    const Image p = photo(200, 100);
    const Image out = rounded(p);
    EXPECT_EQ(out.size(), p.size());
    EXPECT_EQ(out.pixel(0, 0), Color(0, 0, 0, 0));
    EXPECT_EQ(out.pixel(100, 50), raster::convert(p, Mode::RGBA).pixel(100, 50));
    EXPECT_EQ(out.pixel(100, 0).a, 255);
    each(out, [](int, int, Color c) { ASSERT_TRUE(c.a == 0 || c.a == 255); });
    EXPECT_TRUE(raster::pixels_equal(rounded(p, 0), rounded(p, 1)));
    EXPECT_TRUE(raster::pixels_equal(rounded(p, -5), rounded(p, 1)));
    // A huge radius leaves the inscribed ellipse.
    Image ellipse(200, 100, Mode::L);
    raster::Draw(ellipse).ellipse(0, 0, 199, 99, Color::grey(255));
    const Image oval = rounded(p, 1000);
    each(oval, [&](int x, int y, Color c) { ASSERT_EQ(c.a, ellipse.pixel(x, y).r) << x << "," << y; });
    // A background fills the corners; transparent photo pixels inside stay transparent.
    const Image on_white = rounded(half_clear(200, 100), 40, kWhite);
    EXPECT_EQ(on_white.pixel(199, 99), kWhite);
    EXPECT_EQ(on_white.pixel(0, 0), kWhite);
    EXPECT_EQ(on_white.pixel(50, 50).a, 0);
}

TEST(RoundedCards, DropShadow) {
    const Image p = photo(100, 100);
    const Image out = shadow(p);
    ASSERT_EQ(out.size(), cv::Size(180, 180));
    EXPECT_TRUE(holds(out, p, 40, 40));
    each(out, [](int, int, Color c) { ASSERT_EQ(c.a, 255); });
    EXPECT_LT(out.pixel(90, 145).r, out.pixel(90, 34).r);   // moved 10 px down
    EXPECT_LT(out.pixel(90, 145).r, out.pixel(90, 165).r);  // fading outward
    EXPECT_GE(out.pixel(2, 2).r, 250);

    const Image clear = shadow(p, 18, 0, 10, Color(0, 0, 0, 150), 40, std::nullopt);
    EXPECT_EQ(clear.pixel(0, 0).a, 0);
    EXPECT_GT(clear.pixel(90, 145).a, 20);
    EXPECT_LT(clear.pixel(90, 145).a, 150);
    // The faintest alpha casts the full opacity.
    const Image faint = testutil::make_image(100, 100, Mode::RGBA, [](int, int) { return Color(1, 2, 3, 1); });
    EXPECT_EQ(shadow(faint, 18, 0, 10, Color(0, 0, 0, 150), 40, std::nullopt).pixel(90, 145).a, clear.pixel(90, 145).a);
    // The colour of the layer is scaled by its opacity; unblurred it shows as it is.
    const Image red = shadow(p, 0, 0, 10, Color(255, 0, 0, 100), 40, std::nullopt);
    EXPECT_EQ(red.pixel(90, 145), Color(100, 0, 0, 100));
    EXPECT_EQ(red.pixel(90, 35), Color(0, 0, 0, 0));
    // Negative offsets move it up and left; far offsets move it off the canvas.
    const Image up = shadow(p, 0, -10, -10, Color(255, 0, 0, 100), 40, std::nullopt);
    EXPECT_EQ(up.pixel(32, 32), Color(100, 0, 0, 100));
    EXPECT_EQ(up.pixel(135, 145), Color(0, 0, 0, 0));
    EXPECT_EQ(shadow(p, 0, 1 << 30, 0, Color(255, 0, 0, 100), 40, std::nullopt).pixel(20, 90), Color(0, 0, 0, 0));
}

TEST(RoundedCards, RoundedShadowAndCatalogueRow) {
    const Image p = photo(100, 80);
    EXPECT_EQ(rounded_shadow(p).size(), cv::Size(180, 160));
    EXPECT_EQ(rounded_shadow(p, 16).size(), cv::Size(160, 140));
    const Image row = apply_frame(p, Frame::RoundedShadow, 24);
    EXPECT_EQ(row.size(), cv::Size(196, 176));
    EXPECT_TRUE(raster::pixels_equal(row, shadow(rounded(p, 48), 20, 0, 12, Color(0, 0, 0, 150), 48)));
    // The shadow follows the rounded outline: the card's cut corner shows it.
    EXPECT_LT(row.pixel(49, 49).r, 255);
}

TEST(RoundedCards, GradientCard) {
    const Image p = photo(100, 100);
    const Image out = gradient_bg(p);
    ASSERT_EQ(out.size(), cv::Size(180, 180));
    EXPECT_EQ(out.pixel(90, 0), kWhite);
    for (auto [y, v] : std::vector<std::pair<int, int>>{{90, 235}, {179, 215}}) {
        const Color c = out.pixel(0, y);
        EXPECT_NEAR(c.r, v, 1) << y;
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.a, 255);
    }
    EXPECT_EQ(out.pixel(90, 90), raster::convert(p, Mode::RGBA).pixel(50, 50));
    EXPECT_NE(out.pixel(40, 40), raster::convert(p, Mode::RGBA).pixel(0, 0));  // a cut corner
    EXPECT_EQ(gradient_bg(p, 40, Color(30, 20, 10, 255)).pixel(90, 0), Color(30, 20, 10, 255));
    const Color dark = gradient_bg(p, 40, Color(30, 20, 10, 255)).pixel(90, 179);
    EXPECT_LE(dark.r, 1);
    EXPECT_EQ(dark.b, 0);
    each(gradient_bg(half_clear(60, 60), 40, Color(255, 60, 200, 128)), [](int, int, Color c) { ASSERT_EQ(c.a, 255); });
    EXPECT_EQ(apply_frame(p, Frame::GradientCard, 24).size(), cv::Size(196, 196));

    Image bg(120, 120, Mode::RGBA, kWhite);
    const Image& back = engines::frames::detail::compose_card(bg, rounded(photo(40, 40), 12), 40);
    EXPECT_EQ(&back, &bg);
    EXPECT_LT(bg.pixel(60, 85).r, 255);  // shadow below the card
}

// ---- Photo mounts --------------------------------------------------------------------------

TEST(PhotoMounts, Polaroid) {
    const struct {
        int w, h, bd, foot;
    } cases[] = {{1000, 800, 45, 220}, {640, 480, 29, 140}, {241, 100, 10, 53}, {100, 100, 10, 22}};
    for (const auto& c : cases) {
        const Image p = photo(c.w, c.h);
        const Image out = polaroid(p);
        ASSERT_EQ(out.size(), cv::Size(c.w + 2 * c.bd, c.h + c.bd + c.foot)) << c.w;
        EXPECT_TRUE(holds(out, p, c.bd, c.bd)) << c.w;
        EXPECT_EQ(out.pixel(c.bd + 5, c.h + c.bd), kWhite);
        EXPECT_EQ(out.pixel(c.bd - 1, 5), kWhite);
    }
    EXPECT_EQ(polaroid(photo(100, 100), 0.0).size(), cv::Size(120, 110));
    EXPECT_EQ(polaroid(half_clear(100, 100)).pixel(20, 50).a, 0);
    EXPECT_THROW(polaroid(photo(10, 10), std::nan("")), raster::Error);
}

TEST(PhotoMounts, FilmStripsAndHoles) {
    const Color hole(230, 230, 230, 255), strip(18, 18, 20, 255);
    // Hole runs along a row: their starts and widths.
    auto runs = [&](const Image& img, int y) {
        std::vector<std::pair<int, int>> r;
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == hole) {
                if (r.empty() || r.back().first + r.back().second != x)
                    r.push_back({x, 1});
                else
                    ++r.back().second;
            }
        return r;
    };
    const Image big = film(photo(1200, 800));
    ASSERT_EQ(big.size(), cv::Size(1200, 932));
    EXPECT_TRUE(holds(big, photo(1200, 800), 0, 66));
    const auto top = runs(big, 19 + 13), bottom = runs(big, 885 + 13);
    ASSERT_EQ(top.size(), 18u);
    EXPECT_EQ(top, bottom);
    EXPECT_EQ(top.front(), std::make_pair(62, 25));
    EXPECT_EQ(top.back().first, 1116);
    EXPECT_EQ(big.pixel(74, 18), strip);
    EXPECT_EQ(big.pixel(74, 19), hole);
    EXPECT_EQ(big.pixel(74, 46), hole);
    EXPECT_EQ(big.pixel(74, 47), strip);

    const Image small = film(photo(100, 60));
    ASSERT_EQ(small.size(), cv::Size(100, 92));
    const auto holes = runs(small, 4 + 3);
    ASSERT_EQ(holes.size(), 6u);
    for (size_t i = 0; i < holes.size(); ++i) EXPECT_EQ(holes[i], std::make_pair(15 * int(i + 1), 7));
    EXPECT_EQ(runs(small, 80 + 3), holes);
    EXPECT_EQ(small.pixel(15, 3), strip);
    EXPECT_EQ(small.pixel(18, 10), hole);
    EXPECT_EQ(small.pixel(18, 11), strip);

    const Image none = film(photo(20, 20));
    EXPECT_EQ(none.size(), cv::Size(20, 52));
    each(none, [&](int, int y, Color c) {
        if (y < 16 || y >= 36) {
            ASSERT_EQ(c, strip);
        }
    });
}

TEST(PhotoMounts, Passepartout) {
    const Image p = photo(100, 100);
    const Color mat(245, 243, 238, 255), line(180, 175, 165, 255);
    const Image out = passepartout(p);
    ASSERT_EQ(out.size(), cv::Size(172, 172));
    EXPECT_TRUE(holds(out, p, 36, 36));
    each(out, [&](int x, int y, Color c) {
        if (x >= 36 && x < 136 && y >= 36 && y < 136) return;
        const bool outer = x >= 30 && x <= 141 && y >= 30 && y <= 141;
        const bool inner = x >= 32 && x <= 139 && y >= 32 && y <= 139;
        ASSERT_EQ(c, outer && !inner ? line : mat) << x << "," << y;
    });
    // Narrow mats cut the line off at the canvas edge.
    const Image five = passepartout(p, 5);
    EXPECT_EQ(five.pixel(0, 50), line);
    EXPECT_EQ(five.pixel(1, 50), mat);
    EXPECT_EQ(five.pixel(109, 50), line);
    EXPECT_EQ(five.pixel(50, 0), line);
    each(passepartout(p, 4), [&](int x, int y, Color c) {
        if (x < 4 || x >= 104 || y < 4 || y >= 104) {
            ASSERT_EQ(c, mat);
        }
    });
    const Image gold = apply_frame(p, Frame::GoldMat, 24);
    EXPECT_EQ(gold.size(), cv::Size(196, 196));
    EXPECT_EQ(gold.pixel(0, 0), Color(244, 236, 214, 255));
    EXPECT_EQ(gold.pixel(42, 100), Color(198, 164, 92, 255));
    EXPECT_THROW(passepartout(p, -200), raster::Error);
}
