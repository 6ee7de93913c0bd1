// The collage watermark: a text or a logo stamped onto a finished canvas, sized
// and placed in percent of the canvas width so that it keeps its proportion at
// every output resolution; either once at an anchor position or once in every
// photo cell ("tile").
#pragma once

#include "save/positions.h"
#include "raster/image.h"

#include <opencv2/core/types.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace save::watermark {

struct WatermarkSpec {
    bool enabled = false;
    std::string text;             // UTF-8; surrounding white space is ignored
    std::string logo_path;        // stamped instead of the text when it names an existing file
    std::string font_path;        // empty: the default Korean font
    std::string style = "plain";  // a code of STYLES; anything else draws like "plain"
    raster::Color color = raster::Color(255, 255, 255);
    double size_pct = 7.0;        // font size (text) or stamp width (logo), percent of the canvas width, at least 0.5
    int opacity = 70;             // percent, clamped to 0..100
    std::string position = "rb";  // a code of save::positions::POSITIONS, or "tile"
    double margin_pct = 3.0;      // distance from the anchored edges, percent of the canvas width, at least 0
    bool italic = false;

    // Enabled, with a text that is not blank or a logo that is an existing regular file.
    bool is_usable() const;
};

// A row of a picker: the label shown and the code stored.
using Choice = save::positions::Position;

inline constexpr std::array<Choice, 3> STYLES = {{
    {"심플(글자만)", "plain"},
    {"외곽선", "outline"},
    {"그림자", "shadow"},
}};

// The per-cell mode: code first, label second.
inline constexpr std::pair<std::string_view, std::string_view> TILE_POS = {"tile", "각 사진마다(반복)"};

// The nine anchor positions in their order, then the per-cell mode.
inline constexpr std::array<Choice, 10> WM_POSITIONS = [] {
    std::array<Choice, 10> rows{};
    std::copy(save::positions::POSITIONS.begin(), save::positions::POSITIONS.end(), rows.begin());
    rows.back() = {TILE_POS.second, TILE_POS.first};
    return rows;
}();

// The stamp for a canvas `canvas_w` pixels wide, "RGBA", faded by the opacity;
// nothing when the watermark record is not usable or its logo file cannot be opened.
std::optional<raster::Image> render(const WatermarkSpec& spec, int canvas_w);

// A new "RGBA" copy of `base` with the stamp, or with one stamp centred in each
// of `cells` (x, y, width, height, in drawing order) in the "tile" mode; cells
// under 24 pixels on a side get none, and the stamp is only ever scaled down to
// fit 80 % of a cell. Returns `base` itself when the watermark record is not usable.
raster::Image apply(const raster::Image& base, const WatermarkSpec& spec, std::span<const cv::Rect> cells = {});

// Internals of this folder, for its own code and its tests.
namespace detail {

// The text stamp at font size `px`.
raster::Image text_tile(const WatermarkSpec& spec, int px);

}  // namespace detail

}  // namespace save::watermark
