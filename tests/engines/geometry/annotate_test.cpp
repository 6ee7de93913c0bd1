#include "engines/geometry/annotate.h"

#include "support/test_util.h"

#include <set>
#include <string_view>
#include <vector>

using raster::Color;
using raster::Image;
using raster::Mode;
using namespace engines::geometry::annotate;

namespace {

Image canvas() { return Image(120, 90, Mode::RGBA, Color(10, 20, 30, 255)); }

int count_colour(const Image& img, Color c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
}

}  // namespace

// What the shown list makes the studio draw: "없음" leaves the picture, every
// other entry draws marks of its own, and exactly the boxed shapes take a fill.
TEST(Annotate, EachListedShapeDrawsItsOwnMarks) {
    std::vector<Image> drawn;
    std::set<std::string_view> labels;
    for (const ShapeKind& kind : SHAPES) {
        EXPECT_FALSE(kind.label.empty());
        EXPECT_TRUE(labels.insert(kind.label).second) << kind.label;
        Image img = canvas(), filled = canvas();
        draw(img, kind.id, {5, 5}, {50, 50});
        draw(filled, kind.id, {5, 5}, {50, 50}, Color(232, 53, 53, 255), 5, Color(0, 255, 0, 255));
        if (kind.id == Shape::None) {
            EXPECT_TRUE(raster::pixels_equal(img, canvas()));
            EXPECT_TRUE(raster::pixels_equal(filled, canvas()));
            continue;
        }
        EXPECT_FALSE(raster::pixels_equal(img, canvas())) << kind.label;
        for (const Image& other : drawn) EXPECT_FALSE(raster::pixels_equal(img, other)) << kind.label;
        drawn.push_back(img);
        EXPECT_EQ(boxed(kind.id), !raster::pixels_equal(img, filled)) << kind.label;
    }
    EXPECT_EQ(SHAPES.front().id, Shape::None);  // the studio starts with no shape armed
}

TEST(Annotate, BoxedShapesIgnoreDragDirection) {
    for (Shape shape : {Shape::Rectangle, Shape::RoundedRectangle, Shape::Ellipse}) {
        Image a = canvas(), b = canvas();
        draw(a, shape, {10.4, 12}, {100, 70.6}, Color(1, 2, 3, 255), 4, Color(9, 8, 7, 255));
        draw(b, shape, {100, 70.6}, {10.4, 12}, Color(1, 2, 3, 255), 4, Color(9, 8, 7, 255));
        EXPECT_TRUE(raster::pixels_equal(a, b)) << int(shape);
        EXPECT_FALSE(raster::pixels_equal(a, canvas())) << int(shape);
    }
}

TEST(Annotate, DefaultRectangleOutlineAndFillReplace) {
    Image img = canvas();
    draw(img, Shape::Rectangle, {10, 10}, {60, 50});
    const Color red(232, 53, 53, 255);
    // Outline 5 px wide inside the box, interior untouched.
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(img.pixel(x, 30), red) << x;
    EXPECT_EQ(img.pixel(15, 30), Color(10, 20, 30, 255));
    EXPECT_EQ(img.pixel(9, 30), Color(10, 20, 30, 255));
    Image clear = canvas();
    draw(clear, Shape::Rectangle, {10, 10}, {60, 50}, red, 5, Color(0, 0, 0, 0));
    EXPECT_EQ(clear.pixel(35, 30), Color(0, 0, 0, 0));
    // Width 0 or negative draws one pixel; 7.9 draws seven.
    for (double w : {0.0, -3.0}) {
        Image thin = canvas();
        draw(thin, Shape::Rectangle, {10, 10}, {60, 50}, red, w);
        EXPECT_EQ(thin.pixel(10, 30), red);
        EXPECT_EQ(thin.pixel(11, 30), Color(10, 20, 30, 255));
    }
    Image seven = canvas();
    draw(seven, Shape::Rectangle, {10, 10}, {60, 50}, red, 7.9);
    EXPECT_EQ(seven.pixel(16, 30), red);
    EXPECT_EQ(seven.pixel(17, 30), Color(10, 20, 30, 255));
}

TEST(Annotate, LinesIgnoreFillAndArrowHeadsSitAtTheEnd) {
    for (Shape shape : {Shape::Line, Shape::Arrow}) {
        Image a = canvas(), b = canvas();
        draw(a, shape, {20, 40}, {100, 40});
        draw(b, shape, {20, 40}, {100, 40}, Color(232, 53, 53, 255), 5, Color(0, 255, 0, 255));
        EXPECT_TRUE(raster::pixels_equal(a, b)) << int(shape);
    }
    const auto ends = arrow_head({0, 0}, {100, 0}, 5);
    EXPECT_NEAR(ends[0].x, 82.34, 0.01);
    EXPECT_NEAR(ends[0].y, 9.39, 0.01);
    EXPECT_NEAR(ends[1].x, 82.34, 0.01);
    EXPECT_NEAR(ends[1].y, -9.39, 0.01);
    // Head lengths 12 (widths 1..3), 40 (width 10).
    EXPECT_NEAR(std::hypot(arrow_head({0, 0}, {0, 0}, 2)[0].x, arrow_head({0, 0}, {0, 0}, 2)[0].y),
                12, 1e-9);
    EXPECT_NEAR(arrow_head({0, 0}, {0, 0}, 10)[0].x, 40 * std::cos(152 * M_PI / 180), 1e-9);
    // Dragged right to left, the head opens towards the right of its tip at the left end.
    Image back = canvas();
    draw(back, Shape::Arrow, {100, 45}, {20, 45}, Color(232, 53, 53, 255), 3);
    const Color red(232, 53, 53, 255);
    EXPECT_EQ(back.pixel(30, 45 + 5), red);  // a head stroke leaves the tip at (20, 45) backwards
    EXPECT_NE(back.pixel(95, 45 + 5), red);
    // A zero-length arrow draws only its head, without error.
    Image dot = canvas();
    draw(dot, Shape::Arrow, {60, 45}, {60, 45}, red, 1);
    EXPECT_GT(count_colour(dot, red), 12);
    EXPECT_THROW(draw(dot, Shape::Line, {NAN, 0}, {3, 3}), raster::Error);
}

TEST(Annotate, RoundedRadiusFloorsAtFour) {
    // 22 x 200 box: radius max(4, trunc(3.96)) = 4 - the corner pixel stays clear.
    Image img(60, 220, Mode::RGBA, Color(0, 0, 0, 0));
    draw(img, Shape::RoundedRectangle, {10, 10}, {32, 210}, Color(255, 255, 255, 255), 1, Color(255, 255, 255, 255));
    EXPECT_EQ(img.pixel(10, 10).a, 0);
    EXPECT_EQ(img.pixel(14, 10).a, 255);
    EXPECT_EQ(img.pixel(10, 100).a, 255);
}
