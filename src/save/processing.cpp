#include "save/processing.h"

#include "save/positions.h"

#include "core/paths.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/in_place.h"
#include "raster/resample.h"
#include "raster/truetype.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_resize.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace save::processing {

namespace {

int round_even(double v) { return int(std::nearbyint(v)); }

double sharpen_factor(Sharpen id) { return core::labels::row_of(SHARPEN, id).factor; }

// The outer `width` rings of pixels in one colour (all of it when the rings meet).
void draw_border(raster::Image& img, int width, raster::Color c) {
    const int w = img.width(), h = img.height();
    const int bw = std::min(width, std::max(w, h));
    raster::fill_rect(img, 0, 0, w, bw, c);
    raster::fill_rect(img, 0, h - bw, w, h, c);
    raster::fill_rect(img, 0, 0, bw, h, c);
    raster::fill_rect(img, w - bw, 0, w, h, c);
}

// Every alpha value times op / 100, truncated; colour untouched.
raster::Image fade_alpha(const raster::Image& rgba, int op) {
    const raster::Table same = raster::make_table([](int v) { return v; });
    const raster::Table faded = raster::make_table([op](int v) { return v * op / 100; });
    const std::array<raster::Table, 4> tables = {same, same, same, faded};
    return raster::point(rgba, tables);
}

}  // namespace

Plan plan_image(cv::Size full, const ImageOptions& opt, raster::random::Source* rng) {
    raster::random::Source& random = rng ? *rng : raster::random::shared();
    // The crop's draws: the share, then the x offset, then the y offset.
    const int w = full.width, h = full.height;
    int dx = 0, dy = 0, ox = 0, oy = 0;
    if (opt.random_crop) {
        const double pct = random.uniform(0.03, 0.07);
        dx = int(w * pct), dy = int(h * pct);
        ox = dx > 0 ? int(random.randint(0, dx)) : 0;
        oy = dy > 0 ? int(random.randint(0, dy)) : 0;
    }
    Plan plan{.full = full, .crop = cv::Rect(ox, oy, w - dx, h - dy)};
    plan.out = plan.crop.size();
    if (opt.target_height > 0 && plan.crop.height != opt.target_height)
        plan.out = cv::Size(toolkit::imaging::width_at_height(plan.crop.width, plan.crop.height, opt.target_height),
                            opt.target_height);
    return plan;
}

cv::Size least_source(const Plan& plan) {
    // The crop's share of the reduced picture must hold the result and the
    // resize filter's reach on either side of it: every output sample then
    // still comes from a shrink, and the reduced decode adds nothing visible.
    const int margin = 2 * raster::filter_reach(raster::Filter::Lanczos);
    const bool shrinks = int64_t(plan.out.width) + margin < plan.crop.width &&
                         int64_t(plan.out.height) + margin < plan.crop.height;
    if (!shrinks) return plan.full;
    const auto side = [margin](int out, int crop, int full) {
        return int(std::min<int64_t>(full, ((int64_t(out) + margin) * full + crop - 1) / crop));
    };
    return {side(plan.out.width, plan.crop.width, plan.full.width), side(plan.out.height, plan.crop.height, plan.full.height)};
}

raster::Image process_image(const raster::Image& src, const ImageOptions& opt, raster::random::Source* rng) {
    raster::require_nonempty(src, "process_image");
    return process_planned(src, opt, plan_image(src.size(), opt, rng));
}

raster::Image process_planned(const raster::Image& src, const ImageOptions& opt, const Plan& plan) {
    raster::require_nonempty(src, "process_image");
    const bool reduced = src.size() != plan.full;
    if (reduced && (src.width() > plan.full.width || src.height() > plan.full.height))
        throw raster::Error("process_image: the picture is larger than its plan");
    const bool bright = std::abs(opt.brightness - 1.0) > 0.001;

    // Crop, mirror and brightness on a full-size picture cost at most one new
    // store: the brightness acts on each pixel alone, so it runs first and
    // makes the working copy, and the crop and the mirror then work inside
    // that copy. Without it the working image shares the caller's pixels: the
    // crop then copies only its box, the mirror writes into a new store, and a
    // source that no step changes before the resize is never copied at all.
    // An opaque RGB source stays RGB until after the resize, where the RGBA
    // conversion costs a fraction; opaque colours are their own premultiplied
    // colours, so the resize sees the same values.
    const bool own_mode =
        (src.mode() == raster::Mode::RGB || src.mode() == raster::Mode::RGBA) && !src.has_transparency();
    raster::Image img =
        own_mode ? (bright ? raster::brightness(src, opt.brightness) : src) : raster::convert(src, raster::Mode::RGBA);
    // The colour profile stays: the numbers are still in its colour space, and
    // a writer that dropped it would have them shown as sRGB.
    img.info() = raster::Info{.icc = src.info().icc};
    if (reduced) {
        // The crop box scaled to the reduced picture, cut and resized in one
        // step; mirrored first, the box is mirrored with it.
        if (opt.flip_horizontal) raster::flip_left_right_in_place(img);
        if (bright && !own_mode) img = raster::brightness(img, opt.brightness);
        cv::Rect2d content = plan.content.empty() ? cv::Rect2d(0, 0, img.width(), img.height()) : plan.content;
        if (opt.flip_horizontal) content.x = img.width() - content.x - content.width;
        const double sx = content.width / plan.full.width, sy = content.height / plan.full.height;
        const int x0 = opt.flip_horizontal ? plan.full.width - plan.crop.x - plan.crop.width : plan.crop.x;
        // Within the picture's own edges, whatever the rounding.
        const auto inside = [](double v, int side) { return std::clamp(v, 0.0, double(side)); };
        img = raster::resize_box(img, plan.out.width, plan.out.height, inside(content.x + x0 * sx, img.width()),
                                 inside(content.y + plan.crop.y * sy, img.height()),
                                 inside(content.x + (x0 + plan.crop.width) * sx, img.width()),
                                 inside(content.y + (plan.crop.y + plan.crop.height) * sy, img.height()),
                                 raster::Filter::Lanczos);
    } else {
        const cv::Rect& c = plan.crop;
        if (c.size() != plan.full) raster::crop_in_place(img, c.x, c.y, c.x + c.width, c.y + c.height);
        if (opt.flip_horizontal) raster::flip_left_right_in_place(img);
        if (bright && !own_mode) img = raster::brightness(img, opt.brightness);
        if (opt.target_height > 0) img = toolkit::imaging::resize_to_height(img, opt.target_height);
    }
    if (img.mode() != raster::Mode::RGBA) img = raster::convert(img, raster::Mode::RGBA);

    if (const double f = sharpen_factor(opt.sharpness); std::abs(f - 1.0) > 0.001) img = raster::sharpness(img, f);
    if (opt.border_width > 0) draw_border(img, opt.border_width, YELLOW_BORDER);
    if (opt.watermark) detail::apply_watermark(img, opt);
    return img;
}

raster::Image& detail::apply_watermark(raster::Image& base, const ImageOptions& opt) {
    raster::Image wm = raster::convert(*opt.watermark, raster::Mode::RGBA);
    const int w = std::max(1, opt.wm_width);
    const double ratio = double(w) / wm.width();
    const int h = std::max(1, round_even(wm.height() * ratio));
    wm = raster::resize(wm, w, h, raster::Filter::Lanczos);
    // A negative opacity counts as 0: the watermark vanishes rather than wrapping around.
    if (opt.wm_opacity < 100) wm = fade_alpha(wm, std::max(0, opt.wm_opacity));
    const cv::Point at = detail::wm_position(opt.wm_position, base.size(), wm.size(), opt.wm_margin);
    raster::alpha_composite_at(base, wm, at.x, at.y);
    return base;
}

cv::Point detail::wm_position(WmPosition pos, cv::Size base, cv::Size wm, int margin) {
    return save::positions::anchor_xy(wm_anchor(pos), base, wm, margin, margin);
}

std::optional<raster::Image> text_to_watermark(std::string_view text_in, int font_px, raster::Color color) {
    const std::string text = QString::fromUtf8(text_in.data(), qsizetype(text_in.size())).trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    if (font_px < 1) throw raster::Error("text_to_watermark: font size below 1");

    raster::Font font;
    for (std::string_view file : {"C:\\Windows\\Fonts\\malgunbd.ttf", "C:\\Windows\\Fonts\\malgun.ttf"}) {
        try {
            font = raster::Font::open(toolkit::imaging::detail::font_file(core::paths::to_path_utf8(file)), font_px);
            break;
        } catch (const raster::FontError&) {
        }
    }
    if (!font) font = raster::Font::builtin();

    const int sw = std::max(1, font_px / 16);
    const raster::TextBox box = font.getbbox(text, sw);
    const int pad = sw + 4;
    raster::Image canvas(box.width() + 2 * pad, box.height() + 2 * pad, raster::Mode::RGBA);
    color.a = 255;
    raster::draw_text(canvas, pad - box.left, pad - box.top, text, font,
                      {.fill = color, .stroke_width = sw, .stroke_fill = raster::Color(0, 0, 0, 255)});
    return canvas;
}

int detail::clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

namespace {

// The rows [y0, y1) of the "RGBA" picture's box columns [x0, x1) reduced to
// out_w x (j1 - j0): the rows [j0, j1) of resize(crop(img, box), out_w, out_h,
// filter) for a box of `h` rows from y0 (the box's top). Only a band of the box
// is copied; the band reaches two output rows' worth past its rows, farther
// than the nearest and bilinear filters read, and ends where the box does.
raster::Image reduced_rows(const raster::Image& img, int x0, int y0, int x1, int h, int out_w, int out_h, int j0,
                           int j1, raster::Filter filter) {
    const double scale = double(h) / out_h;
    const double top = j0 == 0 ? 0.0 : j0 * scale, bottom = j1 == out_h ? double(h) : j1 * scale;
    const int a = std::max(0, int(std::floor(top - 2 * scale - 2)));
    const int e = std::min(h, int(std::ceil(bottom + 2 * scale + 2)));
    const raster::Image band = raster::crop(img, x0, y0 + a, x1, y0 + e);
    return raster::resize_box(band, out_w, j1 - j0, 0, top - a, band.width(), std::min<double>(e - a, bottom - a),
                              filter);
}

// The rows [r0, r1) of resize(small, w, h, Filter::Nearest).
raster::Image enlarged_rows(const raster::Image& small, int w, int h, int r0, int r1) {
    const double scale = double(small.height()) / h;
    const double top = r0 == 0 ? 0.0 : r0 * scale, bottom = r1 == h ? double(small.height()) : r1 * scale;
    return raster::resize_box(small, w, r1 - r0, 0, top, small.width(), std::min<double>(small.height(), bottom),
                              raster::Filter::Nearest);
}

}  // namespace

void mosaic_region(raster::Image& img, const std::array<double, 4>& box, int block, MosaicPattern pattern,
                   MosaicShape shape, raster::random::Source* rng) {
    for (double v : box)
        if (!std::isfinite(v)) throw std::invalid_argument("mosaic_region: box coordinates must be finite");
    if (img.mode() != raster::Mode::RGBA) throw raster::Error("mosaic_region: an \"RGBA\" picture is needed");
    raster::random::Source& random = rng ? *rng : raster::random::shared();

    // Truncated toward zero; bounded first so that huge values cannot overflow
    // (a bound past the picture changes nothing that the clamps below would keep).
    const auto whole = [](double v, int limit) { return int(std::trunc(std::clamp(v, -1.0, limit + 1.0))); };
    const int x0 = std::max(0, whole(box[0], img.width())), y0 = std::max(0, whole(box[1], img.height()));
    const int x1 = std::min(img.width(), whole(box[2], img.width()));
    const int y1 = std::min(img.height(), whole(box[3], img.height()));
    if (x1 - x0 < 2 || y1 - y0 < 2) return;

    const int w = x1 - x0, h = y1 - y0;
    const int b = std::max(2, block);
    const int sw = std::max(1, w / b), sh = std::max(1, h / b);
    const int64_t row_bytes = int64_t(w) * 4;
    const int band_rows = int(std::clamp<int64_t>(MOSAIC_BAND_BYTES / row_bytes, 1, h));

    // The box is worked on a band of rows at a time, so that a mosaic of a
    // whole picture holds copies of a band, not of the box. The cells come
    // from the whole box reduced to one pixel a cell (a band of it at a time).
    raster::Image small;
    if (pattern != MosaicPattern::Blur) {
        const raster::Filter down =
            pattern == MosaicPattern::SmoothBlocks ? raster::Filter::Bilinear : raster::Filter::Nearest;
        small = raster::Image(sw, sh, raster::Mode::RGBA);
        const int cell_rows = std::max(1, int(band_rows * int64_t(sh) / h));
        for (int j0 = 0; j0 < sh; j0 += cell_rows) {
            const int j1 = std::min(sh, j0 + cell_rows);
            raster::paste(small, reduced_rows(img, x0, y0, x1, h, sw, sh, j0, j1, down), 0, j0);
        }
        if (pattern == MosaicPattern::RandomPixels) {
            for (int yy = 0; yy < sh; ++yy) {
                uint8_t* p = small.row(yy);
                for (int xx = 0; xx < sw; ++xx, p += 4) {
                    const int j = int(random.randint(-26, 26));
                    for (int c = 0; c < 3; ++c) p[c] = uint8_t(detail::clamp8(p[c] + j));
                }
            }
        }
    }
    // A blur of radius r reaches no farther than 3 r + 3 rows (the Gaussian
    // is cut at three radii, the box passes that stand in for it reach three
    // box radii, each at most r, plus one): a band is blurred with that many
    // rows of the box around it, and is at least that tall, so that the band
    // after it reads only rows not yet written.
    const double radius = std::max(2.0, 0.8 * b);
    const int halo = pattern == MosaicPattern::Blur ? int(std::ceil(3 * radius)) + 3 : 0;
    const int rows = std::max(band_rows, std::min(halo, h));
    const auto mosaic_rows = [&](int r0, int r1) {
        if (pattern != MosaicPattern::Blur) return enlarged_rows(small, w, h, r0, r1);
        const int a = std::max(0, r0 - halo), e = std::min(h, r1 + halo);
        const raster::Image blurred = raster::gaussian_blur(raster::crop(img, x0, y0 + a, x1, y0 + e), radius);
        return raster::crop(blurred, 0, r0 - a, w, r1 - a);
    };
    const auto put = [&](const raster::Image& m, int r0) {
        if (shape == MosaicShape::Circle) {
            // The band's rows of the ellipse inscribed in the whole box.
            raster::Image mask(w, m.height(), raster::Mode::L);
            raster::Draw(mask).ellipse(0, -r0, w - 1, h - 1 - r0, raster::Color::grey(255));
            raster::paste(img, m, x0, y0 + r0, mask);
        } else {
            raster::paste(img, m, x0, y0 + r0);
        }
    };
    // Each band is written once the next one is made, which may read rows of it.
    std::optional<std::pair<raster::Image, int>> pending;
    for (int r0 = 0; r0 < h; r0 += rows) {
        raster::Image m = mosaic_rows(r0, std::min(h, r0 + rows));
        if (pending) put(pending->first, pending->second);
        pending.emplace(std::move(m), r0);
    }
    if (pending) put(pending->first, pending->second);
}

}  // namespace save::processing
