/*
 * Checks curved text at two levels: the pure geometry that places characters on an arc, and the
 * finished images drawn with a real font. Positive curvature makes an arch, negative a smile, and
 * values outside -100 to 100 are clamped. Rendered images are judged by where their visible pixels
 * lie, with tolerances where glyph shapes matter.
 */
#include "toolkit/imaging_curved_text.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_text.h"
#include "raster/compose.h"
#include "raster/geometry.h"

#include <gtest/gtest.h>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;

namespace {

// The image tests need this font installed at exactly this path.
const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";

// The size check returns early, so the loop cannot read past the end of the shorter list.
void expect_places(const std::vector<ArcPlace>& got, const std::vector<ArcPlace>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 0.01) << what << " x " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 0.01) << what << " y " << i;
        EXPECT_NEAR(got[i].angle, want[i].angle, 0.01) << what << " angle " << i;
    }
}

}  // namespace

TEST(CurvedText, CharactersSitOnTheArcTurnedToItsTangent) {
    // At curvature 100 the 200 units span 150 degrees, so the radius is 200 / 2.618 = 76.39 and
    // neighbouring centres lie 30 degrees apart. The first character, at 60 degrees, gets x =
    // -76.39 * sin 60 = -66.16 and y = 76.39 * (1 - cos 60) = 38.20, with y growing downwards.
    // Half the curvature halves the angles and doubles the radius.
    const std::vector<double> five(5, 40.0);  // total 200
    expect_places(toolkit::imaging::detail::arc_places(five, 100),
                  {{-66.16, 38.20, 60}, {-38.20, 10.23, 30}, {0, 0, 0}, {38.20, 10.23, -30}, {66.16, 38.20, -60}},
                  "arch");
    expect_places(toolkit::imaging::detail::arc_places(five, 50),
                  {{-76.39, 20.47, 30}, {-39.54, 5.21, 15}, {0, 0, 0}, {39.54, 5.21, -15}, {76.39, 20.47, -30}},
                  "half arch");
    expect_places(toolkit::imaging::detail::arc_places(five, -50),
                  {{-76.39, -20.47, -30}, {-39.54, -5.21, -15}, {0, 0, 0}, {39.54, -5.21, 15}, {76.39, -20.47, 30}},
                  "smile");
    expect_places(toolkit::imaging::detail::arc_places(five, 150), toolkit::imaging::detail::arc_places(five, 100),
                  "clamped above");
    expect_places(toolkit::imaging::detail::arc_places(five, -250), toolkit::imaging::detail::arc_places(five, -100),
                  "clamped below");
    // Curvatures this small count as straight. A true arc at 0.03 would turn the outer characters
    // by 0.018 degrees, more than the 0.01 allowed, so the check can tell the two apart.
    for (double c : {0.0, 0.03, -0.03})
        expect_places(toolkit::imaging::detail::arc_places(five, c),
                      {{-80, 0, 0}, {-40, 0, 0}, {0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, "straight");
    // Characters without any advance are laid out as if the total were 1, which puts both at 0 - 1
    // / 2 = -0.5.
    expect_places(toolkit::imaging::detail::arc_places({0.0, 0.0}, 0), {{-0.5, 0.0, 0.0}, {-0.5, 0.0, 0.0}},
                  "no advance");
}

TEST(CurvedText, StraightTextIsARowTrimmedToItsPixels) {
    const Image img = make_curved_text("ABC", kNanum, 40, 0);
    const auto box = raster::content_box(img);
    ASSERT_TRUE(box.has_value());
    // The visible pixels reach all four edges, so no empty margin is left.
    EXPECT_EQ(*box, (raster::Box{0, 0, img.width(), img.height()}));
    // About as wide as the letters' advances, as high as one letter.
    const raster::Font f = toolkit::imaging::detail::font(kNanum, 40);
    EXPECT_NEAR(img.width(), f.getlength("ABC"), 12);
    EXPECT_LT(img.height(), 40);
    // The same row of tiles side by side, one tile per character.
    const Image a = make_text_tile("A", kNanum, 40);
    EXPECT_GE(img.width(), raster::content_box(a)->x1 - raster::content_box(a)->x0);
}

TEST(CurvedText, AnArchDropsItsEndsAndASmileRaisesThem) {
    // Finds the highest visible row within a vertical strip; a larger result means lower on the
    // canvas. The strip must contain something visible, as the box is dereferenced unchecked.
    auto top_of = [](const Image& img, int x0, int x1) {
        return raster::content_box(raster::crop(img, x0, 0, x1, img.height()))->y0;
    };
    const Image arch = make_curved_text("가나다라마", kNanum, 40, 100, {.color = Color(0, 0, 0)});
    const Image smile = make_curved_text("가나다라마", kNanum, 40, -100, {.color = Color(0, 0, 0)});
    const int w = arch.width(), sw = smile.width();
    // Compares the outer fifth with the middle fifth, one for each of the five characters, and
    // asks for more than 10 pixels of difference so that uneven glyph heights do not decide it.
    EXPECT_GT(top_of(arch, 0, w / 5), top_of(arch, 2 * w / 5, 3 * w / 5) + 10);
    EXPECT_GT(top_of(smile, 2 * sw / 5, 3 * sw / 5), top_of(smile, 0, sw / 5) + 10);
    EXPECT_TRUE(raster::pixels_equal(make_curved_text("가나다라마", kNanum, 40, 150, {.color = Color(0, 0, 0)}), arch));
    // Two lines make one arc, the line feed a space.
    EXPECT_TRUE(
        raster::pixels_equal(make_curved_text("II\nIII", kNanum, 40, 60), make_curved_text("II III", kNanum, 40, 60)));
}

TEST(CurvedText, NothingVisibleGivesTheWholeCanvas) {
    const Image img = make_curved_text("", kNanum, 40, 80);
    const Image space = make_text_tile(" ", kNanum, 40);
    // With nothing visible there is nothing to trim to, so the canvas keeps its full square size,
    // set by the longer side of a blank tile plus a fixed margin.
    const double thalf = std::max(space.width(), space.height()) / 2.0;
    EXPECT_EQ(img.width(), int(2 * thalf + 80));
    EXPECT_EQ(img.height(), int(2 * thalf + 80));
    EXPECT_FALSE(raster::content_box(img).has_value());
}

TEST(CurvedText, EmojiKeepTheirColours) {
    const Image img = make_curved_text("A😀B", kNanum, 40, 40, {.shadow = true});
    int yellow = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Color c = img.pixel(x, y);
            // Counts opaque yellow pixels. Red above 200 with blue below 100 rules out black,
            // white and grey, so plain letters or a grey shadow cannot add to the count.
            yellow += c.a == 255 && c.r > 200 && c.g > 150 && c.b < 100;
        }
    EXPECT_GT(yellow, 200);
}
