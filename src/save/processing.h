// The blog save pipeline, the text watermark picture and the region mosaic.
//
// `process_image` turns one picture into the picture written for a blog post:
// random crop, mirror, brightness, resize to the target height, sharpening,
// yellow border and watermark, always in that order, each only when its option
// changes something. It is pure image work on a copy: the source, the options
// and the watermark are never changed, so one record serves a whole batch and
// may be shared with a worker thread.
#pragma once

#include "raster/image.h"
#include "raster/random.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace save::processing {

// The sharpening levels offered, with their sharpness factors, in order.
struct SharpenLevel {
    std::string_view label;
    double factor;
};
inline constexpr std::array<SharpenLevel, 4> SHARPEN = {{
    {"없음", 1.0},
    {"약함", 1.5},
    {"보통", 2.2},
    {"강함", 3.0},
}};
inline constexpr std::array<std::string_view, 4> SHARPEN_LEVELS = {"없음", "약함", "보통", "강함"};

// Watermark positions of the pipeline, in picker order; the first is the default.
inline constexpr std::array<std::string_view, 7> WM_POSITIONS = {
    "오른쪽 아래", "왼쪽 아래", "오른쪽 위", "왼쪽 위", "중간 위", "중간 아래", "가운데",
};

inline constexpr raster::Color YELLOW_BORDER = raster::Color(255, 238, 0, 255);

struct ImageOptions {
    int target_height = 800;  // 0 or less keeps the height
    int border_width = 0;     // yellow rings inside the edges; 0 or less draws none
    bool flip_horizontal = false;
    bool random_crop = false;  // cut 3..7 % of each dimension at random offsets
    double brightness = 1.0;
    std::string sharpness = "없음";           // a label of SHARPEN_LEVELS
    std::optional<raster::Image> watermark;   // any mode; none means no watermark
    int wm_width = 300;                       // watermark width on the result, in pixels (at least 1)
    int wm_opacity = 70;                      // percent of the watermark's own alpha, 0..100
    std::string wm_position = "오른쪽 아래";  // a label of WM_POSITIONS
    int wm_margin = 30;                       // pixels from the edges the watermark sits against
};

// A new "RGBA" picture: `src` through the pipeline, carrying the colour
// profile of `src` and none of its other metadata. Random draws (only for the
// crop: one real for the share, then the x offset, then the y offset, each
// offset only when that side loses something) come from `rng`, or from the
// process-wide generator when none is given. Raster errors reach the caller.
raster::Image process_image(const raster::Image& src, const ImageOptions& opt, raster::random::Source* rng = nullptr);

// Scales the record's watermark to `wm_width`, fades it by `wm_opacity` and
// composites it onto `base` ("RGBA") in place. Returns `base`.
raster::Image& _apply_watermark(raster::Image& base, const ImageOptions& opt);

// The top-left corner of a `wm`-sized watermark at the position label `pos` on
// a `base`-sized picture, `margin` pixels from the edges it is placed against
// (an unknown label means bottom right). May be negative.
cv::Point _wm_position(std::string_view pos, cv::Size base, cv::Size wm, int margin);

// A watermark picture of `text` (UTF-8): white (or `color`) letters with a
// black outline of max(1, font_px / 16) pixels, set in Malgun Gothic Bold (else
// Malgun Gothic, else the built-in face at its own size) on a transparent
// ground with a margin of outline + 4 pixels. Nothing for a blank text.
// Throws raster::Error for a font size below 1.
std::optional<raster::Image> text_to_watermark(std::string_view text, int font_px = 64,
                                               raster::Color color = raster::Color(255, 255, 255));

inline constexpr std::array<std::string_view, 4> MOSAIC_PATTERNS = {"거친 픽셀", "부드러운 블록", "랜덤 픽셀",
                                                                    "블러(흐림)"};
inline constexpr std::array<std::string_view, 2> MOSAIC_SHAPES = {"네모", "원"};

// A channel value clamped to 0..255.
int _clamp8(int v);

// Hides the box (x0, y0, x1, y1) of the "RGBA" picture `img` in place, right
// and bottom edges excluded: the box is truncated to whole pixels and clamped
// to the picture, and one under 2 pixels on a side is left alone. `block` is
// the mosaic cell size (at least 2). Patterns of MOSAIC_PATTERNS (anything
// else: coarse pixels); the shape "원" keeps the pixels outside the inscribed
// ellipse. Random pixels draw one offset per cell, row by row, from `rng` or
// the process-wide generator. Throws std::invalid_argument for a box
// coordinate that is not finite.
void mosaic_region(raster::Image& img, const std::array<double, 4>& box, int block, std::string_view pattern,
                   std::string_view shape = "네모", raster::random::Source* rng = nullptr);

}  // namespace save::processing
