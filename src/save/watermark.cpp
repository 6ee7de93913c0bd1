/*
 * Draws a watermark in two stages: the record becomes one RGBA stamp sized from the canvas width,
 * then that stamp is blended onto a converted copy of the picture, once at an anchor or once per
 * cell. A logo file wins over the text. Nothing is kept between calls and the caller's picture is
 * not altered.
 */
#include "save/watermark.h"

#include "core/paths.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/resample.h"
#include "save/positions.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_text.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace save::watermark {

using core::paths::to_path_utf8;

namespace {

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The error_code form makes a path that cannot be examined count as no logo instead of throwing; a
// folder is no logo either.
bool is_logo_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(to_path_utf8(path), ec);
}

}  // namespace

// The text is tested first, so the disk is asked only when the watermark is enabled and the text
// is blank.
bool WatermarkSpec::is_usable() const { return enabled && (!trimmed(text).empty() || is_logo_file(logo_path)); }

// The outline grows with the font: 84 px gives 84 / 14 = 6, and anything under 28 px gets 1. A
// style that is neither "outline" nor "shadow" leaves both effects off.
raster::Image detail::text_tile(const WatermarkSpec& spec, int px) {
    return toolkit::imaging::make_text_tile(trimmed(spec.text), core::paths::to_path_utf8(spec.font_path), px,
                                            {.color = raster::Color(spec.color.r, spec.color.g, spec.color.b),
                                             .outline_color = raster::Color(0, 0, 0),
                                             .outline_w = spec.style == "outline" ? double(std::max(1, px / 14)) : 0.0,
                                             .shadow = spec.style == "shadow",
                                             .italic = spec.italic});
}

std::optional<raster::Image> render(const WatermarkSpec& spec, int canvas_w) {
    if (!spec.is_usable()) return std::nullopt;
    // A 1200 px canvas at 7 % gives 84; a 100 px canvas would give 7 and is raised to 8. The
    // result is the font size for a text but the full width for a logo.
    const int px = std::max(8, int(std::trunc(canvas_w * std::max(0.5, spec.size_pct) / 100.0)));
    raster::Image stamp;
    if (is_logo_file(spec.logo_path)) {
        raster::Image logo;
        try {
            logo = raster::convert(toolkit::imaging::open_image(to_path_utf8(spec.logo_path)), raster::Mode::RGBA);
        } catch (const raster::Error&) {
            return std::nullopt;  // a logo that cannot be opened gives no stamp, not the text
        }
        // Keeps the logo's proportions: 400 x 100 at px 84 becomes 84 x 21. The lower bounds
        // prevent a division by zero and a height of 0 for a very flat logo.
        const int h = std::max(1, int(std::nearbyint(double(logo.height()) * px / std::max(1, logo.width()))));
        stamp = raster::resize(logo, px, h, raster::Filter::Lanczos);
    } else {
        stamp = detail::text_tile(spec, px);
    }
    const int op = std::clamp(spec.opacity, 0, 100);
    if (op < 100) {
        const raster::Table same = raster::make_table([](int v) { return v; });
        // Only the fourth channel, alpha, is scaled, so colours stay as they are and soft edges
        // fade in proportion: at 70 % an alpha of 255 becomes 178.
        const raster::Table faded = raster::make_table([op](int v) { return v * op / 100; });
        const std::array<raster::Table, 4> tables = {same, same, same, faded};
        stamp = raster::point(stamp, tables);
    }
    return stamp;
}

raster::Image apply(const raster::Image& base, const WatermarkSpec& spec, std::span<const cv::Rect> cells) {
    if (!spec.is_usable()) return base;
    raster::Image out = raster::convert(base, raster::Mode::RGBA);
    const int margin = int(std::trunc(out.width() * std::max(0.0, spec.margin_pct) / 100.0));
    const std::optional<raster::Image> stamp = render(spec, out.width());
    // Reached when the logo exists but cannot be opened: the result is still an RGBA copy, just
    // without a stamp.
    if (!stamp) return out;

    if (spec.position == TILE_POS.first) {
        for (const cv::Rect& cell : cells) {
            if (cell.width < 24 || cell.height < 24) continue;
            // The tighter side decides: a 480 x 100 stamp in a 300 x 200 cell gives 0.5 and 1.6,
            // so it is drawn at 240 x 50. The 1.0 prevents enlarging. Each cell scales from the
            // full-size stamp, so no loss builds up from cell to cell.
            const double fit = std::min({0.8 * cell.width / stamp->width(), 0.8 * cell.height / stamp->height(), 1.0});
            const raster::Image s =
                fit < 1.0 ? raster::resize(*stamp, std::max(1, int(stamp->width() * fit)),
                                           std::max(1, int(stamp->height() * fit)), raster::Filter::Lanczos)
                          : *stamp;
            // The anchor is worked out inside the cell, so the cell's own origin has to be added
            // to land on the canvas.
            const cv::Point d = save::positions::anchor_xy("cc", cell.size(), s.size());
            raster::alpha_composite_at(out, s, cell.x + d.x, cell.y + d.y);
        }
        return out;
    }
    const cv::Point at = save::positions::anchor_xy(spec.position, out.size(), stamp->size(), margin, margin);
    // A negative offset is raised to 0, so the stamp's left and top edges stay on the canvas. The
    // same margin, taken from the width, serves both directions.
    raster::alpha_composite_at(out, *stamp, std::max(0, at.x), std::max(0, at.y));
    return out;
}

}  // namespace save::watermark
