#include "save/positions.h"

#include <gtest/gtest.h>

#include <vector>

using save::positions::anchor_xy;
using save::positions::POSITIONS;

TEST(Positions, TableStartsWithTheCentre) {
    ASSERT_EQ(POSITIONS.size(), 9u);
    EXPECT_EQ(POSITIONS[0].label, "중앙");
    EXPECT_EQ(POSITIONS[0].code, "cc");
    EXPECT_EQ(POSITIONS[8].label, "우하단");
    EXPECT_EQ(POSITIONS[8].code, "rb");
    const std::vector<std::string_view> codes = {"cc", "lt", "ct", "rt", "lc", "rc", "lb", "cb", "rb"};
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(POSITIONS[i].code, codes[i]);
}

TEST(Positions, AnchorXY) {
    struct Case {
        const char* pos;
        cv::Size area, item;
        int mx, my;
        cv::Point expect;
    };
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
