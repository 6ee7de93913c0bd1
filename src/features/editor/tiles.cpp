/*
 * Maps the dialogs' settings to the toolkit's tile makers. Sizes follow the picture height, so a
 * tile takes up a similar share of a small and a large picture until the minimum size takes over.
 * The angle is returned beside the tile, not applied to it; the canvas does the turning.
 */
#include "features/editor/tiles.h"

#include "core/paths.h"
#include "toolkit/imaging_curved_text.h"
#include "toolkit/imaging_stickers.h"
#include "toolkit/imaging_text.h"

#include <algorithm>

namespace features::editor {

// With rel 0.09 a height of 1080 gives 97.2, cut to 97; a height of 50 gives 4, raised to 10.
int text_px(int height, double rel) { return std::max(10, int(double(height) * rel)); }

int sticker_px(int height, double rel) { return std::max(16, int(double(height) * rel)); }

std::pair<raster::Image, int> build_text_tile(int height, const TextParams& p) {
    const int px = text_px(height, p.rel);
    if (p.curve != 0) {
        toolkit::imaging::CurvedTextOptions o;
        o.color = p.color;
        o.outline_color = p.outline_color;
        o.outline_w = p.outline_w;
        o.shadow = p.shadow;
        o.opacity = p.opacity;
        o.italic = p.italic;
        return {toolkit::imaging::make_curved_text(p.text, core::paths::to_path_utf8(p.font), px, p.curve, o), p.angle};
    }
    toolkit::imaging::TextTileOptions o;
    o.color = p.color;
    o.outline_color = p.outline_color;
    o.outline_w = p.outline_w;
    o.shadow = p.shadow;
    o.align = p.align;
    o.opacity = p.opacity;
    o.bg_color = p.bg_color;
    o.italic = p.italic;
    o.letter_spacing = p.letter_spacing;
    return {toolkit::imaging::make_text_tile(p.text, core::paths::to_path_utf8(p.font), px, o), p.angle};
}

std::pair<raster::Image, int> build_sticker_tile(int height, const StickerParams& p) {
    return {toolkit::imaging::sticker_tile(core::paths::to_path_utf8(p.path), sticker_px(height, p.rel)), 0};
}

}  // namespace features::editor
