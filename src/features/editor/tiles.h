// The overlay tiles of the text and sticker tools, built from their
// dialogs' settings at the picture's own scale.
#pragma once

#include "raster/image.h"

#include <optional>
#include <string>
#include <utility>

namespace features::editor {

// The text tool's settings, as its dialog reads them.
struct TextParams {
    std::string text = "텍스트";
    std::string font;   // a font file, or empty for the Korean font
    double rel = 0.09;  // pixel size as a fraction of the picture height
    double opacity = 1.0;
    int angle = 0;  // degrees, counter-clockwise
    int outline_w = 3;
    raster::Color color = raster::Color(255, 255, 255);
    raster::Color outline_color = raster::Color(17, 17, 17);
    bool shadow = true;
    std::string align = "center";           // "center", "left" or "right"
    std::optional<raster::Color> bg_color;  // with its alpha
    bool italic = false;
    int letter_spacing = 0;
    int curve = 0;  // -100..100; 0 is a straight text
};

struct StickerParams {
    std::string path;
    double rel = 0.18;  // height as a fraction of the picture height
};

// Pixel sizes: the fraction of `height`, truncated, never below the tool's floor.
int text_px(int height, double rel);
int sticker_px(int height, double rel);

// The tile and its angle for a picture `height` pixels high. A curved text is
// one arched line without alignment, box or spacing.
std::pair<raster::Image, int> build_text_tile(int height, const TextParams& p);
std::pair<raster::Image, int> build_sticker_tile(int height, const StickerParams& p);

}  // namespace features::editor
