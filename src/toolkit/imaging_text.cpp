/*
 * Draws text into a transparent tile just large enough for its lines, margins, outline, shadow and
 * highlight box. Everything is measured first, because the tile's size must be known before
 * drawing starts. The box goes down first, then each line with its shadow beneath it. Slant and
 * opacity are applied last, to the finished tile, so they affect all the layers together.
 */
#include "toolkit/imaging_text.h"

#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/geometry.h"
#include "raster/truetype.h"
#include "toolkit/imaging_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace toolkit::imaging {

namespace {

int trunc_int(double v) { return int(std::trunc(v)); }

// Gives at least one line, so the gap count n - 1 in the height is never negative. A trailing
// newline adds an empty last line that still takes up height.
std::vector<std::u32string> split_lines(const std::u32string& text) {
    std::vector<std::u32string> lines(1);
    for (char32_t ch : text) {
        if (ch == U'\n')
            lines.emplace_back();
        else
            lines.back().push_back(ch);
    }
    return lines;
}

}  // namespace

raster::Image make_text_tile(std::string_view text_in, const std::filesystem::path& font_path, double px_size,
                             const TextTileOptions& opts) {
    const std::u32string text = text_in.empty() ? std::u32string(U" ") : raster::decode_utf8(text_in);
    const int px = std::max(8, trunc_int(px_size));
    const int outline_w = std::max(0, trunc_int(opts.outline_w));
    const int ls = std::max(0, trunc_int(opts.letter_spacing));

    const FontChain chain(detail::font(font_path, px), text);
    const raster::Font& font = chain.main();
    // Measures with the same chain and spacing that draw_line uses; if they differed, centred and
    // right-aligned lines would be misplaced.
    auto line_width = [&](const std::u32string& line) { return chain.getlength(line, ls); };

    const std::vector<std::u32string> lines = split_lines(text);
    const int n = int(lines.size());
    const int line_h = font.ascent() + font.descent();
    const int line_sp = trunc_int(px * 0.25);
    double text_w = 0;
    for (const auto& line : lines) text_w = std::max(text_w, line_width(line));
    const int text_h = line_h * n + line_sp * (n - 1);
    const int sh = opts.shadow ? std::max(2, px / 12) : 0;
    // Room on every side for the outline and the shadow's shift. At px 40 with outline 2 and a
    // shadow this is 2 + 3 + 6 = 11.
    const int pad = outline_w + sh + std::max(6, px / 7);
    const int bgpad = opts.bg_color ? trunc_int(px * 0.2) : 0;
    const int off = pad + bgpad;
    const std::optional<raster::Color> ocol =
        outline_w > 0 ? std::optional<raster::Color>(opts.outline_color) : std::nullopt;

    raster::Image tile(trunc_int(text_w) + 2 * off + 2, text_h + 2 * off + 2, raster::Mode::RGBA);

    if (opts.bg_color) {
        raster::Draw(tile).rounded_rectangle(off - bgpad, off - bgpad, off + text_w + bgpad, off + text_h + bgpad,
                                             trunc_int(px * 0.22), *opts.bg_color);
    }

    // Without a stroke colour the stroke width is forced to 0, whatever stroke_w says.
    auto draw_line = [&](const std::u32string& line, double x, double y, raster::Color fill, int stroke_w,
                         std::optional<raster::Color> stroke, bool shadow_pass) {
        const raster::TextStyle style{.fill = fill, .stroke_width = stroke ? stroke_w : 0, .stroke_fill = stroke};
        draw_text(tile, x, y, line, chain, style, ls, shadow_pass);
    };

    for (int i = 0; i < n; ++i) {
        const double lw = line_width(lines[size_t(i)]);
        double x = off;
        if (opts.align == "center")
            x = off + (text_w - lw) / 2;
        else if (opts.align == "right")
            x = off + text_w - lw;
        const double y = off + i * (line_h + line_sp);
        if (opts.shadow) {
            const raster::Color shade(0, 0, 0, 140);
            // The shadow is stroked as widely as the text, so it matches the outlined shape and
            // not just the bare glyphs.
            draw_line(lines[size_t(i)], x + sh, y + sh, shade, outline_w,
                      outline_w > 0 ? std::optional(shade) : std::nullopt, true);
        }
        draw_line(lines[size_t(i)], x, y, opts.color, outline_w, ocol, false);
    }

    if (opts.italic) {
        const int w = tile.width(), h = tile.height();
        // Reads source x as x + 0.26 * y - 0.26 * h: the top row moves right by 0.26 * h and the
        // bottom stays in place. A tile 100 high therefore grows 26 wider, or its top right would
        // be cut off.
        tile = raster::affine(tile, w + trunc_int(0.26 * h), h, {1.0, 0.26, -0.26 * h, 0.0, 1.0, 0.0},
                              raster::Filter::Bicubic);
    }

    if (opts.opacity < 1.0) {
        const double o = std::max(0.0, opts.opacity);
        const raster::Table same = raster::make_table([](int v) { return v; });
        // Only alpha is scaled, so colours stay as drawn: a shadow alpha of 140 at opacity 0.5
        // becomes 70.
        const raster::Table faded = raster::make_table([o](int v) { return int(v * o); });
        const std::array<raster::Table, 4> tables = {same, same, same, faded};
        tile = raster::point(tile, tables);
    }
    return tile;
}

}  // namespace toolkit::imaging
