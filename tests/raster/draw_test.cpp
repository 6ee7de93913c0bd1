/*
 * Draws small shapes on blank images and compares the pixels with pictures written as rows of
 * characters. Each table entry carries an image size, a drawing callback and the expected rows;
 * check() runs the callback on a new image and picture() turns the result back into characters.
 * Outline and fill use two fixed greys, so a single picture shows which of them won at each pixel.
 * What a picture can't show, such as alpha, errors or the equality of two drawings, is tested by
 * direct calls.
 */
#include "raster/draw.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace raster;

namespace {

// picture() recognises these by their exact values 255 and 100, so a change here needs the same
// change there. Both must also differ from 0, the value of an untouched pixel.
constexpr Color kInk = Color::grey(255), kFill = Color::grey(100);

// An "L" image as rows of characters: '#' ink, 'o' fill, '.' untouched.
std::vector<std::string> picture(const Image& img) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string r;
        for (int x = 0; x < img.width(); ++x) {
            // Any value besides the three known ones becomes '?', which no expected picture
            // contains. A blended edge pixel therefore fails the comparison instead of passing for
            // ink or fill.
            const int v = img.pixel(x, y).r;
            r += v == 255 ? '#' : v == 100 ? 'o' : v == 0 ? '.' : '?';
        }
        rows.push_back(r);
    }
    return rows;
}

struct Shape {
    const char* name;
    int w, h;
    std::function<void(Draw&)> draw;
    std::vector<std::string> want;
};

void check(const Shape& s) {
    // Each shape gets its own zeroed image, so nothing drawn by one table entry can show in the
    // next. The Draw object writes into img, which is why img is read after the callback.
    Image img(s.w, s.h, Mode::L);
    Draw d(img);
    s.draw(d);
    EXPECT_EQ(picture(img), s.want) << s.name;
}

}  // namespace

// The shape tables read best one shape to a line.
// clang-format off
TEST(Draw, BoxesIncludeBothCornersAndOutlinesGoInward) {
    // Both corners belong to the box: (1, 1, 4, 2) fills columns 1 to 4 of rows 1 and 2. In the
    // clipped case only the top side, at row 1, lies inside the image; the other three sides are
    // beyond its edges, so row 2 stays empty.
    const Shape shapes[] = {
        {"filled rectangle", 6, 4, [](Draw& d) { d.rectangle(1, 1, 4, 2, kFill); },
         {"......", ".oooo.", ".oooo.", "......"}},
        {"outline width 1", 6, 5, [](Draw& d) { d.rectangle(1, 1, 4, 3, std::nullopt, kInk); },
         {"......", ".####.", ".#..#.", ".####.", "......"}},
        {"outline width 2 over fill", 6, 6, [](Draw& d) { d.rectangle(0, 0, 5, 5, kFill, kInk, 2); },
         {"######", "######", "##oo##", "##oo##", "######", "######"}},
        {"outline wider than the box", 4, 3, [](Draw& d) { d.rectangle(0, 0, 3, 2, kFill, kInk, 5); },
         {"####", "####", "####"}},
        {"single pixel box", 3, 3, [](Draw& d) { d.rectangle(1, 1, 1, 1, kFill, kInk); },
         {"...", ".#.", "..."}},
        {"clipped at the image edges", 4, 3, [](Draw& d) { d.rectangle(-2, 1, 9, 9, std::nullopt, kInk); },
         {"....", "####", "...."}},
        {"circle", 5, 5, [](Draw& d) { d.ellipse(0, 0, 4, 4, kFill); },
         {".ooo.", "ooooo", "ooooo", "ooooo", ".ooo."}},
        {"circle outline", 5, 5, [](Draw& d) { d.ellipse(0, 0, 4, 4, std::nullopt, kInk); },
         {".###.", "#...#", "#...#", "#...#", ".###."}},
        {"one pixel ellipse", 3, 3, [](Draw& d) { d.ellipse(1, 1, 1, 1, kFill); },
         {"...", ".o.", "..."}},
        {"flat ellipse", 7, 3, [](Draw& d) { d.ellipse(0, 0, 6, 2, kFill); },
         {".ooooo.", "ooooooo", ".ooooo."}},
        {"rounded rectangle", 9, 9, [](Draw& d) { d.rounded_rectangle(0, 0, 8, 8, 4, kFill); },
         {"..ooooo..", ".ooooooo.", "ooooooooo", "ooooooooo", "ooooooooo", "ooooooooo", "ooooooooo", ".ooooooo.",
          "..ooooo.."}},
        {"rounded rectangle outline", 7, 5, [](Draw& d) { d.rounded_rectangle(0, 0, 6, 4, 2, kFill, kInk); },
         {".#####.", "#ooooo#", "#ooooo#", "#ooooo#", ".#####."}},
        {"radius zero is a rectangle", 4, 3, [](Draw& d) { d.rounded_rectangle(0, 0, 3, 2, 0, kFill); },
         {"oooo", "oooo", "oooo"}},
    };
    for (const auto& s : shapes) check(s);
}
// clang-format on

TEST(Draw, RoundedRectangleWithHugeRadius) {
    // Too large for both sides: the inscribed ellipse; for the short side only: half circles there.
    Image a(7, 3, Mode::L), b(7, 3, Mode::L);
    Draw(a).rounded_rectangle(0, 0, 6, 2, 50, kFill);
    Draw(b).ellipse(0, 0, 6, 2, kFill);
    EXPECT_TRUE(pixels_equal(a, b));

    // Radius 4 is more than half the height (2.5) but less than half the width (5.5):
    // half circles of radius 2.5 (the ellipse would start its top row at column 2).
    Image stadium(11, 5, Mode::L);
    Draw(stadium).rounded_rectangle(0, 0, 10, 4, 4, kFill);
    // In pixel steps the left half circle is centred on (2, 2). Pixel (1, 0) is sqrt(5) = 2.24
    // away, within 2.5, and is filled; pixel (0, 0) is sqrt(8) = 2.83 away and is not.
    EXPECT_EQ(picture(stadium),
              (std::vector<std::string>{".ooooooooo.", "ooooooooooo", "ooooooooooo", "ooooooooooo", ".ooooooooo."}));
    // The right side (2) is left of the left side (3), which is an error, whereas equal sides are
    // a valid box one pixel wide.
    EXPECT_THROW(Draw(stadium).rectangle(3, 0, 2, 2, kFill), Error);
}

// clang-format off
TEST(Draw, PolygonsLinesAndPoints) {
    // Vertices are pixel centres and may lie outside the image. The triangle's slanted side runs
    // along x = y - 1, so row 2 starts at column 1. The width 1 line follows y = x / 3 rounded: x
    // = 2 gives 0.67 and already moves to row 1.
    const Shape shapes[] = {
        {"diamond", 5, 5, [](Draw& d) { d.polygon({{2, 0}, {4, 2}, {2, 4}, {0, 2}}, kFill); },
         {"..o..", ".ooo.", "ooooo", ".ooo.", "..o.."}},
        {"square through pixel centres", 4, 4, [](Draw& d) { d.polygon({{0, 0}, {3, 0}, {3, 3}, {0, 3}}, kFill); },
         {"oooo", "oooo", "oooo", "oooo"}},
        {"diamond outline", 5, 5, [](Draw& d) { d.polygon({{2, 0}, {4, 2}, {2, 4}, {0, 2}}, kFill, kInk); },
         {"..#..", ".#o#.", "#ooo#", ".#o#.", "..#.."}},
        {"square outline width 2", 6, 6,
         [](Draw& d) { d.polygon({{0, 0}, {5, 0}, {5, 5}, {0, 5}}, std::nullopt, kInk, 2); },
         {"######", "######", "##..##", "##..##", "######", "######"}},
        {"triangle partly outside", 4, 3, [](Draw& d) { d.polygon({{-1, 0}, {3, 0}, {3, 4}}, kFill); },
         {"oooo", "oooo", ".ooo"}},
        {"line width 1", 7, 3, [](Draw& d) { d.line({{0, 0}, {6, 2}}, kInk); },
         {"##.....", "..###..", ".....##"}},
        {"polyline", 4, 4, [](Draw& d) { d.line({{0, 0}, {3, 0}, {3, 3}}, kInk); },
         {"####", "...#", "...#", "...#"}},
        {"horizontal line width 3", 5, 5, [](Draw& d) { d.line({{0, 2}, {4, 2}}, kInk, 3); },
         {".....", "#####", "#####", "#####", "....."}},
        {"vertical line width 2 either way, points", 4, 3,
         [](Draw& d) {
             // An even width has no middle column; the spare one goes to the right, giving columns
             // 1 and 2, even though this line runs upwards.
             d.line({{1, 2}, {1, 0}}, kInk, 2);
             d.point(3, 1, kFill);
             d.point(7, 1, kFill);  // outside: ignored
         },
         {".##.", ".##o", ".##."}},
    };
    for (const auto& s : shapes) check(s);
}

// The rays at the start and end angles belong to the slice, so the centre pixel, the pixels right
// of it and those below it are all filled for 0 to 90.
TEST(Draw, ArcsAndPieSlices) {
    // Angles run clockwise from 3 o'clock, so 0..90 is the lower right quarter.
    const Shape shapes[] = {
        {"pieslice", 5, 5, [](Draw& d) { d.pieslice(0, 0, 4, 4, 0, 90, kFill); },
         {".....", ".....", "..ooo", "..ooo", "..oo."}},
        {"pieslice wrapping past 360", 5, 5, [](Draw& d) { d.pieslice(0, 0, 4, 4, 270, 360, kFill); },
         {"..oo.", "..ooo", "..ooo", ".....", "....."}},
        {"arc", 5, 5, [](Draw& d) { d.arc(0, 0, 4, 4, 0, 90, kInk); },
         {".....", ".....", "....#", "....#", "..##."}},
        {"full arc is the outline", 5, 5, [](Draw& d) { d.arc(0, 0, 4, 4, 0, 360, kInk); },
         {".###.", "#...#", "#...#", "#...#", ".###."}},
        {"pieslice outline", 7, 7, [](Draw& d) { d.pieslice(0, 0, 6, 6, 0, 90, kFill, kInk); },
         {".......", ".......", ".......", "...####", "...#oo#", "...#o#.", "...##.."}},
    };
    for (const auto& s : shapes) check(s);
}
// clang-format on

TEST(Draw, ColoursReplacePixelsInEveryMode) {
    Image rgba(3, 1, Mode::RGBA, Color(9, 9, 9, 255));
    Draw(rgba).rectangle(0, 0, 1, 0, Color(10, 20, 30, 40));
    EXPECT_EQ(rgba.pixel(0, 0), Color(10, 20, 30, 40));  // replaced, not blended
    EXPECT_EQ(rgba.pixel(2, 0), Color(9, 9, 9, 255));
    Image la(1, 1, Mode::LA);
    // The grey comes from the red value as it is, not from a luma of the colour, which for (7, 0,
    // 0) would be about 2.
    Draw(la).point(0, 0, Color(7, 0, 0, 3));
    EXPECT_EQ(la.pixel(0, 0), Color(7, 7, 7, 3));
    Image f(1, 1, Mode::F);
    EXPECT_THROW(Draw(f).point(0, 0, kInk), Error);
}
