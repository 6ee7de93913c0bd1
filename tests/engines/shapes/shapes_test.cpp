/*
 * Tests the masks that give a cut-out its outline and the cutting itself. Masks come from a named
 * template or from a traced stroke and hold only 0 and 255; `cut` then combines one with part of a
 * photo, an optional background, border and shadow, on a canvas padded on all sides. Templates are
 * checked at points worked out from their proportions, or against the same fills drawn by hand.
 * Expected positions in cut pictures therefore always include the padding.
 */
#include "engines/shapes/shapes.h"

#include "raster/draw.h"
#include "raster/enhance.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <set>
#include <string_view>
#include <vector>

using namespace engines::shapes;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Reads one byte per pixel, so it fits single-channel masks only.
uint8_t at(const Image& m, int x, int y) { return m.row(y)[x]; }

bool row_empty(const Image& m, int y) { return cv::countNonZero(m.mat().row(y)) == 0; }
bool col_empty(const Image& m, int x) { return cv::countNonZero(m.mat().col(x)) == 0; }

// Any value in between would mean a smoothed edge.
bool only_0_and_255(const Image& m) {
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            if (at(m, x, y) != 0 && at(m, x, y) != 255) return false;
    return true;
}

// The mask one fill of the raster layer draws, for comparing the painters with their recipe.
template <class F>
Image drawn(int w, int h, F&& fn) {
    // The painter draws into `m`, so the finished mask is simply returned once `fn` has run.
    Image m(w, h, Mode::L);
    raster::Draw d(m);
    fn(d);
    return m;
}

}  // namespace

// Every row of the shape pickers draws a shape of its own: no two rows share
// a label or a mask (a key the painters did not know would draw the heart).
TEST(ShapeMasks, EveryRowDrawsItsOwnShape) {
    std::vector<Image> masks;
    std::set<std::string_view> labels;
    for (const Shape& s : SHAPES) {
        EXPECT_TRUE(labels.insert(s.label).second) << s.label;
        masks.push_back(shape_mask(s.key, 90, 80));
    }
    // Masks were added in the order of SHAPES, so an index names the same row in both. Each pair
    // is compared once.
    for (size_t i = 0; i < masks.size(); ++i)
        for (size_t j = i + 1; j < masks.size(); ++j)
            EXPECT_FALSE(raster::pixels_equal(masks[i], masks[j])) << SHAPES[i].key << " " << SHAPES[j].key;
}

TEST(ShapeMasks, EveryKeyIsAHardMaskOfTheAskedSizeAndUnknownKeysGiveTheHeart) {
    // The tiny sizes leave outlines almost no room, yet must still give a mask of the exact size.
    for (const Shape& s : SHAPES)
        for (auto [w, h] : {std::pair{100, 60}, {37, 91}, {1, 1}, {2, 3}}) {
            const Image m = shape_mask(s.key, w, h);
            ASSERT_EQ(m.mode(), Mode::L);
            EXPECT_EQ(m.width(), w);
            EXPECT_EQ(m.height(), h);
            EXPECT_TRUE(only_0_and_255(m)) << s.key;
        }
    const Image heart = shape_mask("heart", 80, 70);
    // Keys match by case, so "Heart" is as unknown as "triangle". "free" has no template of its
    // own either, although `cut` treats it differently.
    for (const char* other : {"free", "", "Heart", "triangle"})
        EXPECT_TRUE(testutil::images_near(shape_mask(other, 80, 70), heart, 0, "unknown_key")) << other;
    // Zero and negative sides are raised to one pixel, each on its own.
    EXPECT_EQ(shape_mask("star", 0, -5).size(), cv::Size(1, 1));
    EXPECT_EQ(shape_mask("star", 10, 0).size(), cv::Size(10, 1));
}

TEST(ShapeMasks, OutlinesReachWhereTheyShould) {
    // Odd sides give an exact middle column, 100, and middle row, 75, for the tips and symmetry
    // checks.
    const int w = 201, h = 151;
    const Image circle = shape_mask("circle", 100, 60);
    EXPECT_FALSE(row_empty(circle, 0));
    EXPECT_FALSE(row_empty(circle, 59));
    EXPECT_FALSE(col_empty(circle, 0));
    EXPECT_FALSE(col_empty(circle, 99));

    // The lobes' tops and widest points are tangents: the filler may leave
    // their single vertex out, so they reach to within a pixel of the edges.
    const Image heart = shape_mask("heart", w, h);
    EXPECT_FALSE(row_empty(heart, 1));
    EXPECT_FALSE(row_empty(heart, h - 1));
    EXPECT_FALSE(col_empty(heart, 1));
    EXPECT_FALSE(col_empty(heart, w - 2));
    EXPECT_EQ(at(heart, 100, h - 2), 255);  // the tip
    EXPECT_EQ(at(heart, 100, 10), 0);       // above the notch
    // The notch lies at 0.2394 of the height, row 35.9; three rows below its whole part, row 38,
    // is filled.
    EXPECT_EQ(at(heart, 100, int(0.2394 * (h - 1)) + 3), 255);
    for (int y = 0; y < h; ++y)  // symmetric about the centre line
        for (int x = 0; x < w; ++x) ASSERT_EQ(at(heart, x, y), at(heart, w - 1 - x, y)) << x << "," << y;

    const Image star = shape_mask("star", w, h);
    EXPECT_EQ(at(star, 100, 0), 255);
    // The star is not stretched to fill its box. Its lower points end at 0.9045 of the height, row
    // 135.7, so rows from 137 on are empty; the side points leave the first three columns empty.
    for (int y = int(0.9045 * (h - 1)) + 2; y < h; ++y) EXPECT_TRUE(row_empty(star, y));
    for (int x = 0; x < int(0.0245 * (w - 1)) - 1; ++x) EXPECT_TRUE(col_empty(star, x));
    EXPECT_EQ(at(star, 100, 75), 255);

    const Image flower = shape_mask("flower", w, h);
    EXPECT_FALSE(col_empty(flower, 0));
    EXPECT_FALSE(col_empty(flower, w - 1));
    // The petals reach both sides but stop short of the top and bottom: 0.052 of the height is row
    // 7.8, and rows 0 to 5 must be empty.
    for (int y = 0; y < int(0.052 * (h - 1)) - 1; ++y) EXPECT_TRUE(row_empty(flower, y));
    for (int y = int(0.948 * (h - 1)) + 2; y < h; ++y) EXPECT_TRUE(row_empty(flower, y));

    const Image diamond = shape_mask("diamond", w, h);
    EXPECT_EQ(at(diamond, 100, 0), 255);
    EXPECT_EQ(at(diamond, 0, 75), 255);
    EXPECT_EQ(at(diamond, 0, 0), 0);
    EXPECT_EQ(at(diamond, w - 1, h - 1), 0);

    const Image hexagon = shape_mask("hexagon", w, h);
    // The hexagon stands on a corner, so its top and bottom rows are met at the middle column. Its
    // flat sides start at 0.067 of the width, column 13.4: column 12 is empty and 14 is not.
    EXPECT_EQ(at(hexagon, 100, 0), 255);
    EXPECT_EQ(at(hexagon, 100, h - 1), 255);
    EXPECT_TRUE(col_empty(hexagon, int(0.0670 * (w - 1)) - 1));
    EXPECT_FALSE(col_empty(hexagon, int(0.0670 * (w - 1)) + 1));
}

TEST(ShapeMasks, CloudAndBubbleFollowTheirBoxes) {
    const Image cloud = drawn(100, 100, [](raster::Draw& d) {
        const Color on = Color::grey(255);
        // The parts overlap and all paint the same value, so their order does not matter; the
        // rectangle fills the gaps between the lower lobes.
        for (auto [x0, y0, x1, y1] :
             {std::array{3, 36, 56, 88}, {15, 9, 84, 78}, {41, 31, 98, 88}, {18, 44, 65, 92}, {36, 44, 84, 92}})
            d.ellipse(x0, y0, x1, y1, on);
        d.rectangle(16, 60, 84, 88, on);
    });
    EXPECT_TRUE(testutil::images_near(shape_mask("cloud", 100, 100), cloud, 0, "cloud"));

    // Tail columns scale with the width, 34 becoming 102, but its vertical gaps are fixed. The
    // tail starts 2 pixels above the body's lower edge, 78 against 80 and 158 against 160, so the
    // two fills join, and its tip ends 2 short of the height.
    for (auto [w, h, box, r, tail] :
         {std::tuple{100, 100, std::array{4, 4, 96, 80}, 17, std::array{34, 78, 30, 98, 56, 78}},
          {300, 200, std::array{12, 8, 288, 160}, 35, std::array{102, 158, 90, 198, 168, 158}}}) {
        const Image want = drawn(w, h, [&](raster::Draw& d) {
            d.rounded_rectangle(box[0], box[1], box[2], box[3], r, Color::grey(255));
            d.polygon({{double(tail[0]), double(tail[1])},
                       {double(tail[2]), double(tail[3])},
                       {double(tail[4]), double(tail[5])}},
                      Color::grey(255));
        });
        EXPECT_TRUE(testutil::images_near(shape_mask("bubble", w, h), want, 0, "bubble"));
        EXPECT_TRUE(row_empty(shape_mask("bubble", w, h), h - 1));
    }
    // At a height of 5 there is no room for that gap, and the last row is painted.
    EXPECT_FALSE(row_empty(shape_mask("bubble", 10, 5), 4));
}

TEST(ShapeMasks, OutlineGenerators) {
    const Points heart = engines::shapes::detail::heart();
    ASSERT_EQ(heart.size(), 181u);
    // The outline starts at the notch and reaches the tip halfway round, at point 90. Coordinates
    // are fractions of the box with y growing downwards.
    EXPECT_NEAR(heart[0].first, 0.5, 1e-9);
    EXPECT_NEAR(heart[0].second, 0.2394, 1e-4);
    EXPECT_NEAR(heart[90].second, 1.0, 1e-12);
    EXPECT_EQ(engines::shapes::detail::star().size(), 10u);
    EXPECT_EQ(engines::shapes::detail::flower().size(), 361u);
    // Both points share x = 2, so the horizontal range is zero. It must give 0, not a division by
    // zero.
    EXPECT_EQ(engines::shapes::detail::norm({{2, 5}, {2, 7}}), (Points{{0, 0}, {0, 1}}));
}

TEST(StrokeMasks, ChaikinAndFill) {
    // Each edge is replaced by the points a quarter and three quarters along it: (0, 0) to (10, 0)
    // gives 2.5 and 7.5. The edge from the last point back to the first is cut too, so 4 points
    // become 8.
    EXPECT_EQ(smooth_closed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1),
              (Points{{2.5, 0}, {7.5, 0}, {10, 2.5}, {10, 7.5}, {7.5, 10}, {2.5, 10}, {0, 7.5}, {0, 2.5}}));
    EXPECT_EQ(smooth_closed({{1, 2}, {3, 4}}), (Points{{1, 2}, {3, 4}}));
    // Each pass doubles the count, so 3 points becoming 24 fixes the default at three passes.
    // Fewer than 3 points enclose nothing and come back unchanged.
    EXPECT_EQ(smooth_closed({{1, 2}, {3, 4}, {5, 0}}).size(), 24u);
    EXPECT_EQ(smooth_closed({{1, 2}, {3, 4}, {5, 0}}, 0), (Points{{1, 2}, {3, 4}, {5, 0}}));

    // Two points have no area, so the mask stays empty instead of showing a line.
    EXPECT_EQ(cv::countNonZero(stroke_mask({{1, 1}, {8, 8}}, 10, 10).mat()), 0);
    EXPECT_EQ(cv::countNonZero(stroke_mask({}, 10, 10).mat()), 0);
    EXPECT_EQ(stroke_mask({}, 0, 7).size(), cv::Size(1, 7));
    const Image tri = stroke_mask({{2, 2}, {30, 2}, {16, 28}}, 32, 32);
    EXPECT_GT(cv::countNonZero(tri.mat()), 100);
    EXPECT_TRUE(only_0_and_255(tri));
    // Past the edges only the inside part is filled.
    EXPECT_EQ(cv::countNonZero(stroke_mask({{-50, -50}, {60, -50}, {60, 60}, {-50, 60}}, 10, 10).mat()), 100);
    EXPECT_EQ(cv::countNonZero(stroke_mask({{20, 20}, {30, 20}, {30, 30}}, 10, 10).mat()), 0);
}

TEST(ShapeCut, SizesPadsAndLayers) {
    const Image photo(400, 300, Mode::RGB, Color(10, 200, 30));
    // The box is 100 x 80, and 2 pixels of padding on each side make it 104 x 84.
    const Image plain = cut(photo, "diamond", {50, 40, 150, 120});
    EXPECT_EQ(plain.size(), cv::Size(104, 84));
    EXPECT_EQ(plain.pixel(2 + 50, 2 + 40), Color(10, 200, 30, 255));  // the centre of the shape
    EXPECT_EQ(plain.pixel(2, 2).a, 0);                                // the box corner, outside the diamond

    const Image framed =
        cut(photo, "circle", {0, 0, 200, 200}, {.border_w = 10, .border_color = {255, 0, 0, 255}, .shadow = true});
    // Here the padding is 22 a side. The photo starts at row 22 and the 10 pixel rim covers rows
    // 12 to 21 above it, so row 13 is border; below, the rim ends at row 231.
    EXPECT_EQ(framed.size(), cv::Size(244, 244));
    EXPECT_EQ(framed.pixel(122, 13), Color(255, 0, 0, 255));  // the rim above the photo
    EXPECT_EQ(framed.pixel(122, 122), Color(10, 200, 30, 255));
    const Color shade = framed.pixel(122, 240);  // below the rim: shadow only
    EXPECT_EQ(shade.r, 0);
    EXPECT_GT(shade.a, 0);
    EXPECT_LE(shade.a, 120);

    // Each coordinate is cut to a whole number first: 10 to 110 and 5 to 80, which is 100 x 75
    // before padding. Rounding to nearest would give a height of 76.
    EXPECT_EQ(cut(photo, "star", {10.9, 5.2, 110.7, 80.99}).size(), cv::Size(104, 79));
    // The box is clipped to the photo, leaving 50 x 50.
    EXPECT_EQ(cut(photo, "star", {-20, -20, 50, 50}).size(), cv::Size(54, 54));
    const Image beyond = cut(photo, "circle", {500, 10, 600, 50});
    // A box past the right edge is held at one pixel wide, plus padding, and nothing is drawn in
    // it.
    EXPECT_EQ(beyond.width(), 5);
    // countNonZero takes one channel only, so the four channels are laid out as one.
    EXPECT_EQ(cv::countNonZero(beyond.mat().reshape(1)), 0);
    EXPECT_EQ(cut(photo, "star", {0, 0, 300, 100}, {.shadow = true}).size(), cv::Size(300 + 30, 100 + 30));
}

TEST(ShapeCut, FreeHandTraceBackgroundAndBorder) {
    // A photo with a transparent half: the inside colour shows there only.
    Image photo(100, 100, Mode::RGBA, Color(0, 0, 255, 255));
    // Relies on the fill storing the clear colour as it is; blending it over the blue would change
    // nothing.
    raster::fill_rect(photo, 50, 0, 100, 100, Color(0, 0, 0, 0));
    const Image noted = cut(photo, "circle", {0, 0, 100, 100}, {.bg = Color(255, 255, 0, 255)});
    EXPECT_EQ(noted.pixel(2 + 25, 52), Color(0, 0, 255, 255));
    EXPECT_EQ(noted.pixel(2 + 75, 52), Color(255, 255, 0, 255));
    EXPECT_EQ(noted.pixel(3, 3).a, 0);

    // `free` without a trace is the circle; with fewer than 3 points, nothing.
    EXPECT_TRUE(testutil::images_near(cut(photo, "free", {0, 0, 100, 100}), cut(photo, "circle", {0, 0, 100, 100}), 0,
                                      "free_is_circle"));
    // With no shape there is nothing to cast a shadow, so the canvas stays clear even with
    // `shadow` set.
    const Image two = cut(photo, "free", {0, 0, 100, 100}, {.stroke = {{1, 1}, {5, 5}}, .shadow = true});
    EXPECT_EQ(cv::countNonZero(two.mat().reshape(1)), 0);

    // The free-hand border grows the trace: a rim border_w wide shows outside it.
    const Points square = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
    const Image rim =
        cut(photo, "free", {0, 0, 100, 100}, {.stroke = square, .border_w = 6, .border_color = {255, 0, 0, 255}});
    const int pad = 6 + 2;
    // Adding the padding turns photo positions into output ones. Column 25 crosses the trace,
    // which spans 20 to 80, and lies in the photo's opaque half.
    const int mid = pad + 50;
    int red = 0;
    for (int y = 0; y < rim.height(); ++y)
        if (rim.pixel(pad + 25, y) == Color(255, 0, 0, 255)) ++red;
    // One pixel of the 6 on each side is allowed for rounding.
    EXPECT_GE(red, 2 * 5);  // above and below the trace
    EXPECT_EQ(rim.pixel(pad + 25, mid), Color(0, 0, 255, 255));
    // A template ignores a stroke.
    EXPECT_TRUE(testutil::images_near(cut(photo, "heart", {0, 0, 100, 100}, {.stroke = square}),
                                      cut(photo, "heart", {0, 0, 100, 100}), 0, "template_ignores_stroke"));
}

TEST(ShapeCut, DefaultBox) {
    // The box is a centred square with nine tenths of the shorter side, rounded down. For 101 that
    // is 90, and the offset 11 / 2 becomes 5, so the spare pixel falls on the far side.
    EXPECT_EQ(default_box(200, 100), (std::array<int, 4>{55, 5, 145, 95}));
    EXPECT_EQ(default_box(101, 101), (std::array<int, 4>{5, 5, 95, 95}));
}
