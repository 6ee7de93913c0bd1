// The blog save pipeline, the text watermark picture and the region mosaic.
//
// `process_image` turns one picture into the picture written for a blog post:
// random crop, mirror, brightness, resize to the target height, sharpening,
// yellow border and watermark, always in that order, each only when its option
// changes something. It is pure image work on a copy: the source, the options
// and the watermark are never changed, so one record serves a whole batch and
// may be shared with a worker thread.
#pragma once

#include "core/labels.h"
#include "raster/image.h"
#include "raster/random.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace save::processing {

// The sharpening levels offered, with their sharpness factors, in picker order;
// the first is the default. Code dispatches on the id, so a label can be
// reworded without changing what a level does.
enum class Sharpen { None, Light, Medium, Strong };
struct SharpenLevel {
    Sharpen id;
    std::string_view label;
    double factor;
};
inline constexpr std::array<SharpenLevel, 4> SHARPEN = {{
    {Sharpen::None, "없음", 1.0},
    {Sharpen::Light, "약함", 1.5},
    {Sharpen::Medium, "보통", 2.2},
    {Sharpen::Strong, "강함", 3.0},
}};

// Watermark positions of the pipeline, in picker order; the first is the
// default. `anchor` is the save::positions code the watermark is placed by.
enum class WmPosition { BottomRight, BottomLeft, TopRight, TopLeft, TopCentre, BottomCentre, Centre };
struct WmPositionKind {
    WmPosition id;
    std::string_view label;
    std::string_view anchor;
};
inline constexpr std::array<WmPositionKind, 7> WM_POSITIONS = {{
    {WmPosition::BottomRight, "오른쪽 아래", "rb"},
    {WmPosition::BottomLeft, "왼쪽 아래", "lb"},
    {WmPosition::TopRight, "오른쪽 위", "rt"},
    {WmPosition::TopLeft, "왼쪽 위", "lt"},
    {WmPosition::TopCentre, "중간 위", "ct"},
    {WmPosition::BottomCentre, "중간 아래", "cb"},
    {WmPosition::Centre, "가운데", "cc"},
}};
// The save::positions anchor code of `position`.
constexpr std::string_view wm_anchor(WmPosition position) {
    return core::labels::row_of(WM_POSITIONS, position).anchor;
}

inline constexpr raster::Color YELLOW_BORDER = raster::Color(255, 238, 0, 255);

struct ImageOptions {
    int target_height = 800;  // 0 or less keeps the height
    int border_width = 0;     // yellow rings inside the edges; 0 or less draws none
    bool flip_horizontal = false;
    bool random_crop = false;  // cut 3..7 % of each dimension at random offsets
    double brightness = 1.0;
    Sharpen sharpness = Sharpen::None;
    std::optional<raster::Image> watermark;   // any mode; none means no watermark
    int wm_width = 300;                       // watermark width on the result, in pixels (at least 1)
    int wm_opacity = 70;                      // percent of the watermark's own alpha, 0..100
    WmPosition wm_position = WmPosition::BottomRight;
    int wm_margin = 30;                       // pixels from the edges the watermark sits against
};

// A new "RGBA" picture: `src` through the pipeline, carrying the colour
// profile of `src` and none of its other metadata. Random draws (only for the
// crop: one real for the share, then the x offset, then the y offset, each
// offset only when that side loses something) come from `rng`, or from the
// process-wide generator when none is given. Raster errors reach the caller.
raster::Image process_image(const raster::Image& src, const ImageOptions& opt, raster::random::Source* rng = nullptr);

// What the pipeline does to a picture's geometry, drawn before its pixels are
// needed: the crop box in full-size pixels and the size of the result. A batch
// draws it from a file's header, so that the decoder may hand over a reduced
// picture that still gives this result.
struct Plan {
    cv::Size full;
    cv::Rect crop;  // inside `full`; all of it without the random crop
    cv::Size out;   // the crop's size after the resize to the target height
    // Where `full` lies in a reduced source, in the source's pixels, as the
    // opening reports it (toolkit::imaging::open_upright); empty: all of it.
    cv::Rect2d content{};
};
// The crop's random draws (as process_image draws them) for a `full`-sized picture.
Plan plan_image(cv::Size full, const ImageOptions& opt, raster::random::Source* rng = nullptr);
// The least size a reduced source must keep so that the resize still makes
// the result: the crop's share must hold the result's size and the resize
// filter's reach on either side (raster::filter_reach) where the crop is
// larger than that in both directions, else the full size.
cv::Size least_source(const Plan& plan);
// process_image with the plan's draws, of the picture plan.full describes, at
// its full size or reduced to any smaller size of at least least_source(plan).
// The result has exactly the plan's size.
raster::Image process_planned(const raster::Image& src, const ImageOptions& opt, const Plan& plan);

// A watermark picture of `text` (UTF-8): white (or `color`) letters with a
// black outline of max(1, font_px / 16) pixels, set in Malgun Gothic Bold (else
// Malgun Gothic, else the built-in face at its own size) on a transparent
// ground with a margin of outline + 4 pixels. Nothing for a blank text.
// Throws raster::Error for a font size below 1.
std::optional<raster::Image> text_to_watermark(std::string_view text, int font_px = 64,
                                               raster::Color color = raster::Color(255, 255, 255));

// The region mosaic's patterns and shapes, in picker order; the first of each
// is the default.
enum class MosaicPattern { CoarsePixels, SmoothBlocks, RandomPixels, Blur };
using MosaicPatternKind = core::labels::Labelled<MosaicPattern>;
inline constexpr std::array<MosaicPatternKind, 4> MOSAIC_PATTERNS = {{
    {MosaicPattern::CoarsePixels, "거친 픽셀"},
    {MosaicPattern::SmoothBlocks, "부드러운 블록"},
    {MosaicPattern::RandomPixels, "랜덤 픽셀"},
    {MosaicPattern::Blur, "블러(흐림)"},
}};

enum class MosaicShape { Square, Circle };
using MosaicShapeKind = core::labels::Labelled<MosaicShape>;
inline constexpr std::array<MosaicShapeKind, 2> MOSAIC_SHAPES = {{
    {MosaicShape::Square, "네모"},
    {MosaicShape::Circle, "원"},
}};

// The rows of a box the mosaic makes at a time, in bytes of "RGBA" pixels:
// what it holds beside the picture is a few bands of this size (a blur's also
// its reach above and below), and the box reduced to one pixel a cell.
inline constexpr int64_t MOSAIC_BAND_BYTES = int64_t(4) << 20;

// Hides the box (x0, y0, x1, y1) of the "RGBA" picture `img` in place, right
// and bottom edges excluded: the box is truncated to whole pixels and clamped
// to the picture, and one under 2 pixels on a side is left alone. `block` is
// the mosaic cell size (at least 2). The circle shape keeps the pixels
// outside the inscribed ellipse. Random pixels draw one offset per cell, row by row, from `rng` or
// the process-wide generator. Throws std::invalid_argument for a box
// coordinate that is not finite.
void mosaic_region(raster::Image& img, const std::array<double, 4>& box, int block, MosaicPattern pattern,
                   MosaicShape shape = MosaicShape::Square, raster::random::Source* rng = nullptr);

// Internals of this folder, for its own code and its tests.
namespace detail {

// Scales the record's watermark to `wm_width`, fades it by `wm_opacity` and
// composites it onto `base` ("RGBA") in place. Returns `base`.
raster::Image& apply_watermark(raster::Image& base, const ImageOptions& opt);
// The top-left corner of a `wm`-sized watermark at `pos` on a `base`-sized
// picture, `margin` pixels from the edges it is placed against. May be negative.
cv::Point wm_position(WmPosition pos, cv::Size base, cv::Size wm, int margin);
// A channel value clamped to 0..255.
int clamp8(int v);

}  // namespace detail

}  // namespace save::processing
