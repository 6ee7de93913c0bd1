// Text tiles: a text of one or more lines drawn into a new transparent "RGBA"
// image with fixed transparent margins, for the caller to rotate and place.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit::imaging {

struct TextTileOptions {
    raster::Color color = raster::Color(255, 255, 255);
    raster::Color outline_color = raster::Color(0, 0, 0);
    double outline_w = 0;                 // truncated, at least 0; 0 draws no outline
    bool shadow = false;                  // black at alpha 140, offset down and right, not blurred
    std::string align = "center";         // "center", "right", anything else aligns left
    double opacity = 1.0;                 // applied below 1.0 (negative counts as 0)
    std::optional<raster::Color> bg_color;  // rounded highlight box behind the text
    bool italic = false;                  // shears the finished tile to the right
    double letter_spacing = 0;            // extra pixels between characters, truncated, at least 0
};

// `text` is UTF-8 ("\n" starts a line; empty draws one space), `font_path` a
// font file or empty for the Korean font, `px_size` the size in pixels
// (truncated, at least 8). Emoji are drawn in colour from the emoji font.
raster::Image make_text_tile(std::string_view text, const std::filesystem::path& font_path, double px_size,
                             const TextTileOptions& opts = {});

}  // namespace toolkit::imaging
