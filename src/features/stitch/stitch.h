// 이어붙이기 — 캡처 여러 장을 블로그용 한 장으로 결합 (세로·가로·격자 + 여백·둥근 모서리).
//
// Joining an ordered list of pictures into one: stacked at one width, side by
// side at one height, or row by row in square cells; `finish` then adds an
// outer margin and rounded corners. Every input is copied into "RGBA" first
// and placed by straight-alpha "over" onto a canvas filled with the background,
// so a background shows in gaps, empty cells, margins and behind transparency.
// Inputs are never changed. Sizes are whole pixels; target sizes and `cell`
// must be at least 1 and `gap` at least 0. The result carries the colour
// profile the inputs share, or is in sRGB and says so where their profiles
// differ (toolkit::imaging::in_one_colour_space); `finish` keeps it.
#pragma once

#include "raster/image.h"

#include <array>
#include <string_view>
#include <vector>

namespace features::stitch {

struct Background {
    std::string_view label;
    raster::Color color;
};
// The background choices of the stitch page, in order; the page reads the
// choice by its row, and a transparent one is saved with its alpha.
inline constexpr std::array<Background, 3> BG = {{
    {"흰색", raster::Color(255, 255, 255, 255)},
    {"검정", raster::Color(0, 0, 0, 255)},
    {"투명", raster::Color(0, 0, 0, 0)},
}};

// A result larger than the program can handle (raster::MAX_IMAGE_PIXELS);
// raised before anything large is allocated.
class TooLarge : public raster::Error {
public:
    using raster::Error::Error;
};

// Top to bottom, every picture scaled to `target_width` (enlarged or reduced),
// `gap` pixels between neighbours.
raster::Image stitch_vertical(const std::vector<raster::Image>& images, int target_width, int gap, raster::Color bg);

// Left to right, every picture scaled to `target_height`.
raster::Image stitch_horizontal(const std::vector<raster::Image>& images, int target_height, int gap, raster::Color bg);

// 격자로 이어붙이기 — 각 칸을 cell×cell 로 채워 배치.
// Row by row in `cols` columns (at least 1), each picture cover-cropped to a
// `cell` square; `gap` also lies around the outer cells.
raster::Image stitch_grid(const std::vector<raster::Image>& images, int cols, int cell, int gap, raster::Color bg);

// 바깥 여백 + 둥근 모서리 마감.
// A `pad`-pixel margin of `bg` around the canvas, then the corners of the whole
// result cut to fully transparent with a hard-edged radius. Returns `canvas`
// itself when both are 0 or less.
raster::Image finish(const raster::Image& canvas, int pad, int radius, raster::Color bg);

}  // namespace features::stitch
