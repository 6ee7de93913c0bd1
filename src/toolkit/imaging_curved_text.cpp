/*
 * Bends one line of text along an arc by drawing each character as its own picture and pasting the
 * turned pictures onto one canvas. The advances are measured first, arc_places turns them into
 * centres and angles, and only then is the canvas sized, since its extent depends on those places.
 * Advances, tiles and places run parallel: index i is the same character in each of them.
 */
#include "toolkit/imaging_curved_text.h"

#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_text.h"
#include "raster/compose.h"
#include "raster/geometry.h"
#include "raster/truetype.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit::imaging {

std::vector<ArcPlace> detail::arc_places(const std::vector<double>& adv, double curve) {
    double total = 0;
    for (double w : adv) total += w;
    // Without any advance the total becomes 1, so the radius below stays above zero.
    if (total == 0) total = 1.0;
    const double k = std::clamp(curve / 100.0, -1.0, 1.0);
    const double bend = k * 5.0 * std::numbers::pi / 6.0;  // the whole text spans at most 150 degrees
    const bool straight = std::abs(bend) <= 0.001;
    // Arc length is radius times angle, so the text keeps its length: two advances of 10 at curve
    // 100 give r = 20 / 2.618 = 7.64. A bend near zero would send r towards infinity, hence the
    // flat layout.
    const double r = straight ? 0.0 : total / std::abs(bend);
    std::vector<ArcPlace> out;
    out.reserve(adv.size());
    double s = 0;
    for (double w : adv) {
        const double c = s + w / 2 - total / 2;  // signed distance of the centre from the middle
        s += w;
        if (straight) {
            out.push_back({c, 0.0, 0.0});
            continue;
        }
        const double theta = c / r;
        const double deg = theta * 180.0 / std::numbers::pi;
        const double y = r * (1 - std::cos(theta));
        // The first of those two letters has c = -5 and theta = -37.5 degrees, hence x = -4.65, y
        // = 1.58 and a turn of +37.5. A negative curve flips y and the turn but keeps x.
        out.push_back({r * std::sin(theta), k < 0 ? -y : y, k < 0 ? deg : -deg});
    }
    return out;
}

raster::Image make_curved_text(std::string_view text_in, const std::filesystem::path& font_path, double px_size,
                               double curve, const CurvedTextOptions& opts) {
    // The extent scan below reads places.front(), so an empty text still needs one character.
    std::u32string chars = text_in.empty() ? std::u32string(U" ") : raster::decode_utf8(text_in);
    std::replace(chars.begin(), chars.end(), U'\n', U' ');

    const int font_px = int(std::trunc(px_size));
    // The letters are spaced by the fonts their tiles are drawn with.
    const FontChain chain(detail::font(font_path, font_px), chars);

    std::vector<double> adv;
    std::vector<raster::Image> tiles;
    double thalf = 0;
    for (char32_t ch : chars) {
        adv.push_back(chain.getlength(std::u32string_view(&ch, 1)));
        tiles.push_back(make_text_tile(raster::encode_utf8(std::u32string_view(&ch, 1)), font_path, px_size,
                                       {.color = opts.color,
                                        .outline_color = opts.outline_color,
                                        .outline_w = opts.outline_w,
                                        .shadow = opts.shadow,
                                        .opacity = opts.opacity,
                                        .italic = opts.italic}));
        thalf = std::max(thalf, std::max(tiles.back().width(), tiles.back().height()) / 2.0);
    }
    const std::vector<ArcPlace> places = detail::arc_places(adv, curve);

    double minx = places.front().x, maxx = minx, miny = places.front().y, maxy = miny;
    for (const ArcPlace& p : places) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    // thalf covers half the longer side of the largest tile; the corners of a turned tile reach
    // further, and the padding gives them room.
    const int pad = int(std::trunc(px_size));
    const int w = int(std::trunc(maxx - minx + 2 * thalf + 2 * pad));
    const int h = int(std::trunc(maxy - miny + 2 * thalf + 2 * pad));
    raster::Image canvas(std::max(1, w), std::max(1, h), raster::Mode::RGBA);
    const double ox = -minx + thalf + pad, oy = -miny + thalf + pad;

    for (size_t i = 0; i < tiles.size(); ++i) {
        const ArcPlace& p = places[i];
        const raster::Image tr =
            p.angle != 0 ? raster::rotate(tiles[i], p.angle, raster::Filter::Bicubic, true) : tiles[i];
        // A place is a centre, so half the size of the turned tile, not of the upright one, comes
        // off to reach its top left corner.
        const int x = std::max(0, int(std::trunc(ox + p.x - tr.width() / 2.0)));
        const int y = std::max(0, int(std::trunc(oy + p.y - tr.height() / 2.0)));
        raster::alpha_composite_at(canvas, tr, x, y);
    }

    // Without a content box there is nothing to trim to, and the whole canvas goes back.
    const std::optional<raster::Box> box = raster::content_box(canvas);
    if (!box) return canvas;
    return raster::crop(canvas, box->x0, box->y0, box->x1, box->y1);
}

}  // namespace toolkit::imaging
