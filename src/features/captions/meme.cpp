/*
 * Draws caption items onto a copy of a picture. For each item render_captions asks plan for the
 * anchor, width limit and starting font size, lets fit_font shrink the font until the text fits,
 * and then either draws the text directly or hands it to draw_bubble. Bubble geometry is computed
 * apart from the drawing, in bubble_layout, from the measured text. Items are handled in order on
 * the same image, so each one is painted over those before it.
 */
#include "features/captions/meme.h"

#include "core/paths.h"
#include "raster/convert.h"
#include "toolkit/imaging_fonts.h"

#include <algorithm>
#include <cmath>

namespace features::captions {

// Bound while the program's globals are being initialized, so initializers of globals in other
// source files must not depend on it.
const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

namespace {

constexpr raster::Color kWhite(255, 255, 255);
constexpr raster::Color kBlack(0, 0, 0);
constexpr int kFloorSize = 12;

// Returns a pointer into the table itself, or null when no row has the id. The tables passed here
// live as long as the program, so the pointer stays valid.
template <class Row, class Id>
const Row* find_row(const auto& table, Id id) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.id == id; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<FontRow>& FONT_CHOICES() {
    // Built once, on the first call; fonts installed afterwards do not appear until the program
    // restarts. The first row's empty path makes load_font go straight to its fallbacks.
    static const std::vector<FontRow> rows = [] {
        std::vector<FontRow> out{{std::string(DEFAULT_FONT_LABEL), std::string()}};
        for (const toolkit::imaging::FontChoice& c : toolkit::imaging::available_fonts()) out.push_back({c.label, c.path});
        return out;
    }();
    return rows;
}

// Integer division: size 48 gives 4, and any size below 36 gives the minimum of 2.
int detail::stroke_width(int font_size) { return std::max(2, font_size / 12); }

std::optional<CaptionPlan> detail::plan(const CaptionItem& item, int W, int H) {
    const std::u32string decoded = raster::decode_utf8(item.text);
    const std::u32string_view text = raster::strip(decoded);
    if (text.empty()) return std::nullopt;

    const SizeClass* size = find_row<SizeClass>(SIZES, item.size);
    const Position* pos = find_row<Position>(POS, item.position);
    // An unknown place becomes Bottom, which is in the table, so pos is not null below. An unknown
    // size uses 9.5, the same divisor as Normal.
    if (!pos) pos = find_row<Position>(POS, Place::Bottom);

    CaptionPlan plan;
    plan.text = std::u32string(text);
    plan.is_text = is_text(item.shape);
    plan.stroke = item.shape == Shape::Caption;
    // A picture 1000 wide at Normal size gives int(1000 / 9.5) = 105; one 100 wide would give 10
    // and is raised to 16.
    plan.start_size = std::max(16, int(W / (size ? size->divisor : 9.5)));
    plan.x = W * pos->x;
    plan.y = H * pos->y;
    plan.anchor = pos->anchor;
    // A text runs along the width, so its limit keeps the width's own margin on
    // both sides: a caption anchored at a side's margin then ends inside the picture.
    const int margin_px = int(W * MARGIN);
    // At a width of 1000 the margin is 45, so a text may take 910 pixels and a bubble's text 780.
    plan.max_w = plan.is_text ? W - 2 * margin_px : int(W * 0.78);
    return plan;
}

namespace {

std::optional<raster::Font> open_font(const std::filesystem::path& path, int size) {
    const std::filesystem::path file = toolkit::imaging::detail::font_file(path);
    std::error_code ec;
    // The error_code overload reports a failed file query as false instead of throwing, so the
    // caller moves on to its next candidate.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    try {
        return raster::Font::open(file, size);
    } catch (const raster::FontError&) {
        return std::nullopt;  // unreadable or not a font: the next candidate
    }
}

}  // namespace

raster::Font detail::load_font(int size, const std::filesystem::path& path) {
    if (!path.empty())
        if (auto f = open_font(path, size)) return *f;
    for (std::string_view fallback : FONTS)
        if (auto f = open_font(core::paths::to_path_utf8(fallback), size)) return *f;
    return raster::Font::builtin();
}

raster::Font detail::fit_font(std::u32string_view text, double max_w, int start_size,
                              const std::filesystem::path& path) {
    // The file is chosen once; finding a Windows font name elsewhere means a
    // walk through the font folders, which every smaller size would repeat.
    const raster::Font first = detail::load_font(std::max(start_size, kFloorSize), path);
    const auto at = [&](int size) {
        // The built-in face has one size only, so every request gets the same font back, however
        // small the size asked for.
        if (first.is_builtin() || size == first.size()) return first;
        try {
            return raster::Font::open(first.path(), size);
        } catch (const raster::FontError&) {
            // The file loaded before but fails at this size, so the whole search is repeated for
            // it.
            return detail::load_font(size, path);
        }
    };
    // From 105 the sizes tried are 105, 103 and so on down to 13; from 16 they are 16 and 14. Size
    // 12 is then returned without being measured, so a very long text can still exceed max_w.
    for (int size = start_size; size > kFloorSize; size -= 2) {
        raster::Font font = at(size);
        if (toolkit::imaging::FontChain(font, text).getlength(text) <= max_w) return font;
    }
    return at(kFloorSize);
}

BubbleLayout detail::bubble_layout(int W, int H, double cx, double cy, int tw, int th, int s, Shape shape) {
    BubbleLayout b;
    // With s = 40 and a text of 200 x 40, the padding is 22 and 16, which makes the body 244 x 72;
    // the outline is 3 and the tail reaches out 32.
    b.padx = std::max(14, int(0.55 * s));
    b.pady = std::max(10, int(0.42 * s));
    b.bw = tw + 2.0 * b.padx;
    b.bh = th + 2.0 * b.pady;
    b.out = std::max(3, int(s / 13.0));
    b.t = int(0.8 * s);
    b.m = int(0.03 * std::min(W, H));
    b.thought = shape == Shape::Thought;
    // Used only for the room below the body, where a thought bubble's trail hangs lower than a
    // tail.
    b.pad_side = b.thought ? b.t + int(0.9 * b.bh) : b.t;

    // Room for a tail of any direction on every side; the right and bottom limits win on a small picture.
    b.cx = std::min(std::max(cx, b.bw / 2 + b.m + b.t), W - b.bw / 2 - b.m - b.t);
    b.cy = std::min(std::max(cy, b.bh / 2 + b.m + b.t), H - b.bh / 2 - b.m - b.pad_side);
    b.x0 = b.cx - b.bw / 2;
    b.y0 = b.cy - b.bh / 2;
    b.x1 = b.cx + b.bw / 2;
    b.y1 = b.cy + b.bh / 2;

    if (b.thought) {
        b.radius = int(0.5 * b.bh);
        const double r0 = 0.24 * b.bh;
        // With bh = 100 the circles have radii 24, 16.8 and 11.76, and their centres lie 16, 50
        // and 84 below the body, each 26 further left than the last.
        for (int k = 0; k < 3; ++k)
            b.circles[size_t(k)] = {b.x0 + 0.22 * b.bw - 0.26 * k * b.bh, b.y1 + 0.16 * b.bh + 0.34 * k * b.bh,
                                    r0 * std::pow(0.7, k)};
        return b;
    }
    b.radius = int(0.42 * b.bh);
    const auto row = std::find_if(TAIL.begin(), TAIL.end(), [shape](const TailRow& r) { return r.shape == shape; });
    const double o = b.out, t = b.t, bw = b.bw, bh = b.bh;
    // A shape without a row in TAIL gets a downward tail. In each case the two base points lie one
    // outline width inside the body, so the body painted later covers the joint, and the tip lies
    // t outside.
    switch (row != TAIL.end() ? row->dir : Tail::Down) {
    case Tail::Down:
        b.tail = {{{b.cx - 0.18 * bw, b.y1 - o}, {b.cx + 0.04 * bw, b.y1 - o}, {b.cx - 0.02 * bw, b.y1 + t}}};
        break;
    case Tail::Up:
        b.tail = {{{b.cx - 0.18 * bw, b.y0 + o}, {b.cx + 0.04 * bw, b.y0 + o}, {b.cx - 0.02 * bw, b.y0 - t}}};
        break;
    case Tail::Left:
        b.tail = {{{b.x0 + o, b.cy - 0.16 * bh}, {b.x0 + o, b.cy + 0.06 * bh}, {b.x0 - t, b.cy + 0.10 * bh}}};
        break;
    case Tail::Right:
        b.tail = {{{b.x1 - o, b.cy - 0.16 * bh}, {b.x1 - o, b.cy + 0.06 * bh}, {b.x1 + t, b.cy + 0.10 * bh}}};
        break;
    }
    return b;
}

void detail::draw_bubble(raster::Image& img, double cx, double cy, std::u32string_view text, const raster::Font& font,
                         Shape shape) {
    const toolkit::imaging::FontChain chain(font, text);
    const raster::TextBox box = chain.getbbox(text);
    const BubbleLayout b =
        detail::bubble_layout(img.width(), img.height(), cx, cy, box.width(), box.height(), font.size(), shape);
    raster::Draw draw(img);
    if (b.thought) {
        for (const BubbleLayout::Circle& c : b.circles)
            draw.ellipse(c.cx - c.r, c.cy - c.r, c.cx + c.r, c.cy + c.r, kWhite, kBlack, b.out);
    } else {
        draw.polygon({b.tail.begin(), b.tail.end()}, kWhite, kBlack, 1);
    }
    // The body goes over the tail or the first circle, so its outline runs across the joint.
    draw.rounded_rectangle(b.x0, b.y0, b.x1, b.y1, b.radius, kWhite, kBlack, b.out);
    // Centred on the layout's adjusted centre, not on the requested one, so the text moves with a
    // body that was pushed back inside the picture.
    toolkit::imaging::draw_text(img, b.cx, b.cy, text, chain, {.fill = kBlack, .anchor = "mm"});
}

raster::Image render_captions(const raster::Image& base, const std::vector<CaptionItem>& items) {
    raster::Image out = raster::convert(base, raster::Mode::RGBA);
    const int W = out.width(), H = out.height();
    for (const CaptionItem& item : items) {
        const std::optional<CaptionPlan> plan = detail::plan(item, W, H);
        if (!plan) continue;
        const raster::Font font =
            detail::fit_font(plan->text, plan->max_w, plan->start_size, core::paths::to_path_utf8(item.font));
        // Bubbles ignore the item's colour and anchor: they are drawn black on white around their
        // centre.
        if (!plan->is_text) {
            detail::draw_bubble(out, plan->x, plan->y, plan->text, font, item.shape);
            continue;
        }
        raster::TextStyle style{.fill = raster::Color(item.color.r, item.color.g, item.color.b, 255),
                                .anchor = std::string(plan->anchor)};
        if (plan->stroke) {
            // Taken from the fitted font, not from start_size, so the outline gets thinner along
            // with a shrunken text.
            style.stroke_width = detail::stroke_width(font.size());
            style.stroke_fill = kBlack;
        }
        toolkit::imaging::draw_text(out, plan->x, plan->y, plan->text, toolkit::imaging::FontChain(font, plan->text), style);
    }
    return out;
}

}  // namespace features::captions
