// Anchor positions: nine two-letter codes and the placement of an item inside
// an area by code. The collage layouts and the watermark both place by them.
#pragma once

#include <opencv2/core/types.hpp>

#include <array>
#include <string_view>

namespace save::positions {

struct Position {
    std::string_view label;
    std::string_view code;
};

// In picker order; the centre comes first.
inline constexpr std::array<Position, 9> POSITIONS = {{
    {"중앙", "cc"},
    {"좌상단", "lt"},
    {"상단 중앙", "ct"},
    {"우상단", "rt"},
    {"좌측 중앙", "lc"},
    {"우측 중앙", "rc"},
    {"좌하단", "lb"},
    {"하단 중앙", "cb"},
    {"우하단", "rb"},
}};

// The top-left corner of an `item`-sized box in an `area`-sized one at the code
// `pos` (UTF-8): its first character anchors the x axis ("l" left, "r" right),
// the second the y axis ("t" top, "b" bottom); anything else, a missing
// character included, centres that axis (rounding toward minus infinity). A
// margin counts only on an axis anchored to an edge. Nothing is clamped.
cv::Point anchor_xy(std::string_view pos, cv::Size area, cv::Size item, int margin_x = 0, int margin_y = 0);

}  // namespace save::positions
