#include "toolkit/thumbgrid_model.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace toolkit::thumbgrid_model;

namespace {

// The order as letters: rows 0..4 hold A..E.
std::string letters(const std::optional<Order>& o) {
    if (!o) return "-";
    std::string s;
    for (int r : *o) s += char('A' + r);
    return s;
}

raster::Image tile(int w, int h) {
    return testutil::make_image(w, h, raster::Mode::RGBA,
                                [](int x, int y) { return raster::Color(uint8_t(x * 7), uint8_t(y * 11), 40, 255); });
}

}  // namespace

TEST(ThumbGridModel, MovingMarkedRowsOneCell) {
    struct Case {
        std::vector<int> marked;
        int delta;
        const char* expect;  // "-" when nothing moves
    };
    const Case cases[] = {
        {{2}, 0, "-"},       // no step
        {{}, -1, "-"},       // nothing marked
        {{2}, -5, "ACBDE"},  // only the sign counts
        {{2}, 7, "ABDCE"},
        {{0, 1}, -1, "-"},  // a run at the edge stays
        {{3, 4}, 1, "-"},
        {{2, 3}, -1, "ACDBE"},  // a run moves as a whole, the unmarked one goes behind it
        {{0, 2}, -1, "ACBDE"},  // the edge row stays, C moves next to it
        {{1, 3}, -1, "BADCE"},
        {{1, 2, 3}, -1, "BCDAE"},
        {{0, 1, 3}, -1, "ABDCE"},
        {{3, 1, 3, 9, -1}, 1, "ACBED"},  // repeats and outside rows ignored
    };
    for (const Case& c : cases) EXPECT_EQ(letters(move_order(5, c.marked, c.delta)), c.expect) << "delta " << c.delta;
}

TEST(ThumbGridModel, ReorderingDraggedRowsInFrontOfTarget) {
    struct Case {
        std::vector<int> rows;
        int target;
        const char* expect;
    };
    const Case cases[] = {
        {{}, 0, "-"},         {{9}, 0, "-"},        {{1}, 1, "-"},  // dropped on either half of itself
        {{1}, 2, "-"},        {{2, 3, 4}, 4, "-"},  {{2, 3, 4}, 5, "-"}, {{1, 3}, 2, "ABDCE"},
        {{1, 4}, 3, "ACBED"}, {{3, 1}, 0, "BDACE"}, {{0}, 5, "BCDEA"},   {{1}, 99, "ACDEB"},
        {{0}, -3, "-"},       {{2, 2}, 0, "CABDE"}, {{0}, 1, "-"},       {{0}, 2, "BACDE"},
    };
    for (const Case& c : cases) EXPECT_EQ(letters(reorder_order(5, c.rows, c.target)), c.expect) << c.target;
}

TEST(ThumbGridModel, TokensStayWithTheirPictures) {
    ThumbList list;
    EXPECT_EQ(list.add(tile(3, 2)), 1);
    list.add(tile(4, 2));
    list.add(tile(5, 2));
    list.add(tile(6, 2));
    list.add(tile(7, 2));
    EXPECT_EQ(list.remove_rows({3, 1, 1, 12}), 2);
    EXPECT_EQ(list.tokens(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(list.images()[1].width(), 5);

    list.apply({2, 0, 1});
    EXPECT_EQ(list.tokens(), (std::vector<int>{5, 1, 3}));
    EXPECT_EQ(list.images()[0].width(), 7);
    EXPECT_THROW(list.apply({0, 0, 1}), std::invalid_argument);
    EXPECT_THROW(list.apply({0, 1}), std::invalid_argument);

    // The counter outlives clear(): no token is used twice.
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.add(tile(2, 2)), 6);
}

TEST(ThumbGridModel, QuarterTurnsAreExact) {
    ThumbList list;
    const raster::Image orig = tile(1080 / 40, 1350 / 40);  // 27 x 33
    list.add(orig);
    ASSERT_TRUE(list.rotate_row(0, true));
    EXPECT_EQ(list.images()[0].width(), 33);
    EXPECT_EQ(list.images()[0].height(), 27);
    // Clockwise: the old bottom-left corner becomes the top-left one.
    EXPECT_EQ(list.images()[0].pixel(0, 0), orig.pixel(0, 32));
    EXPECT_EQ(list.tokens()[0], 1);
    for (int i = 0; i < 3; ++i) list.rotate_row(0, true);
    EXPECT_TRUE(raster::pixels_equal(list.images()[0], orig));
    list.rotate_row(0, false);
    EXPECT_EQ(list.images()[0].pixel(0, 0), orig.pixel(26, 0));
    EXPECT_FALSE(list.rotate_row(1, true));
    EXPECT_FALSE(list.rotate_row(-1, true));
}

TEST(ThumbGridModel, Caption) {
    EXPECT_EQ(caption(0, tile(1080, 3)), "#1  1080\u00D73");
    EXPECT_EQ(caption(11, tile(5, 70)), "#12  5\u00D770");
}
