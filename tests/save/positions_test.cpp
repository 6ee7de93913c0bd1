/*
 * Checks how a two-letter position code, an area, an item size and two margins become the item's
 * top-left corner. One test runs the picker's own rows through anchor_xy, the other a table of
 * exact results with odd sizes, oversized items and malformed codes.
 */
#include "save/positions.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

using save::positions::anchor_xy;
using save::positions::POSITIONS;

// The picker's rows reach the nine anchors of a 3 x 3 grid, each once, and
// the first row (the default) is the centre.
TEST(Positions, RowsReachEveryAnchorOnceCentreFirst) {
    const auto at = [](std::string_view code) { return anchor_xy(code, {100, 100}, {10, 10}, 5, 5); };
    std::set<std::pair<int, int>> seen;
    for (const auto& row : POSITIONS) {
        const cv::Point p = at(row.code);
        EXPECT_TRUE(seen.insert({p.x, p.y}).second) << row.code;
        // For a 10-pixel item in 100 with margin 5, the near edge gives 5, the centre (100 - 10) /
        // 2 = 45 and the far edge 100 - 10 - 5 = 85.
        for (int v : {p.x, p.y}) EXPECT_TRUE(v == 5 || v == 45 || v == 85) << row.code;
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(at(POSITIONS.front().code), cv::Point(45, 45));
}

TEST(Positions, AnchorXY) {
    struct Case {
        const char* pos;
        cv::Size area, item;
        int mx, my;
        cv::Point expect;
    };
    // Each letter is judged in its own place, and an unknown or missing one centres that axis: "r"
    // is right and centred, "tl" is the centre. Halves round down, so 100 - 105 gives -3 and 100 -
    // 95 gives 2. Oversized items are not pulled back inside.
    for (const Case& c : std::vector<Case>{
             {"cc", {100, 50}, {30, 20}, 0, 0, {35, 15}},
             {"cc", {100, 50}, {30, 20}, 9, 9, {35, 15}},  // a centred axis ignores its margin
             {"lt", {100, 50}, {30, 20}, 10, 6, {10, 6}},
             {"lt", {5, 5}, {300, 200}, 10, 6, {10, 6}},
             {"rb", {1080, 1080}, {200, 50}, 32, 32, {848, 998}},
             {"ct", {101, 100}, {50, 10}, 7, 5, {25, 5}},
             {"lc", {100, 100}, {10, 10}, 4, 4, {4, 45}},
             {"rc", {100, 100}, {10, 10}, 4, 4, {86, 45}},
             {"cb", {100, 100}, {10, 10}, 4, 4, {45, 86}},
             {"cc", {100, 100}, {105, 10}, 0, 0, {-3, 45}},
             {"cc", {100, 100}, {95, 10}, 0, 0, {2, 45}},
             {"", {100, 100}, {10, 10}, 5, 5, {45, 45}},
             {"r", {100, 100}, {10, 10}, 5, 5, {85, 45}},
             {"tl", {100, 100}, {10, 10}, 5, 5, {45, 45}},
             {"LT", {100, 100}, {10, 10}, 5, 5, {45, 45}},
             {"rbx", {100, 100}, {10, 10}, 5, 5, {85, 85}},
             {"가t", {100, 100}, {10, 10}, 5, 5, {45, 5}},  // letters, not bytes
         })
        EXPECT_EQ(anchor_xy(c.pos, c.area, c.item, c.mx, c.my), c.expect) << c.pos;
}
