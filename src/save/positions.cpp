/*
 * Splits a position code into one letter per axis and runs both axes through the same placement
 * rule.
 */
#include "save/positions.h"

#include "raster/truetype.h"

namespace save::positions {

namespace {

// Plain division truncates toward zero, so negatives go apart: -3 gives -((1 + 3) / 2) = -2, not
// -1.
int floor_half(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

int place(char32_t letter, char32_t start, char32_t end, int area, int item, int margin) {
    if (letter == start) return margin;
    if (letter == end) return area - item - margin;
    return floor_half(area - item);
}

}  // namespace

cv::Point anchor_xy(std::string_view pos, cv::Size area, cv::Size item, int margin_x, int margin_y) {
    const std::u32string code = raster::decode_utf8(pos);
    // U'c' stands in for a missing letter; matching neither edge, it falls through to centring.
    const char32_t h = code.size() >= 1 ? code[0] : U'c';
    const char32_t v = code.size() >= 2 ? code[1] : U'c';
    return {place(h, U'l', U'r', area.width, item.width, margin_x),
            place(v, U't', U'b', area.height, item.height, margin_y)};
}

}  // namespace save::positions
