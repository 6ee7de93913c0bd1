/*
 * Turns an ordered list of photos into one collage canvas plus a list of cells saying which photo
 * lies where. compose first brings the photos to one colour space, and compose_in_one_space then
 * sets the overlay photo aside and picks a branch by the layout's kind. The branches cut their
 * pieces with detail::cover, composite them onto the canvas and record a cell with the photo's
 * place in the caller's list. An optional PieceCache runs through these calls and holds both
 * enlargements and finished pieces, so it may be trimmed only once the whole canvas, overlay
 * included, is drawn.
 */
#include "engines/collage/collage_layouts.h"

#include "engines/shapes/shapes.h"
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/memory.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace engines::collage {

using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

constexpr double THIRD = 0.3333333333333333, TWO_THIRDS = 0.6666666666666666;

// Rounds toward minus infinity for a positive b, where plain C++ division rounds toward zero:
// floordiv(-7, 3) is -((7 + 2) / 3) = -3, not -2. A negative a occurs when the gaps add up to more
// than the canvas; the callers then raise the result to 1.
int floordiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_even(double v) { return int(std::nearbyint(v)); }

// Both paths run the same conversion and the same Lanczos resize, so having a cache changes the
// cost and not the pixels.
Image resized_rgba(const Image& src, int w, int h, PieceCache* cache) {
    if (cache) return cache->resized(src, w, h);
    return raster::resize(raster::convert(src, Mode::RGBA), w, h, raster::Filter::Lanczos);
}

// The w x h box at (left, top) of the picture scaled to nw x nh. The whole
// scaled picture is made (and kept in the cache, for a pan to cut again)
// while it is within a zoomed cover's size of the box; the scale of an
// extreme shape is not, and only the box is made.
Image cut_scaled(const Image& img, int nw, int nh, int left, int top, int w, int h, PieceCache* cache) {
    // For a 100 x 100 box the limit is 640,000 scaled pixels. A 10000 x 100 photo covering that
    // box has scale 1 and needs 1,000,000, so it takes the window path below and puts no
    // enlargement in the cache.
    constexpr int64_t kMostScaledPerBoxPixel = 64;  // a cover zoomed six times holds about 36
    if (raster::output_size_fits(nw, nh, 4) && int64_t(nw) * nh <= kMostScaledPerBoxPixel * int64_t(w) * h)
        return raster::crop(resized_rgba(img, nw, nh, cache), left, top, left + w, top + h);
    // An RGBA picture is read as it is: a copy of an extreme one would take more than the piece.
    const Image rgba = img.mode() == Mode::RGBA ? img : raster::convert(img, Mode::RGBA);
    return toolkit::imaging::resize_window(rgba, nw, nh, left, top, w, h);
}

// 17 significant digits tell any two different doubles apart, so a tiny pan still gets its own
// key. Three such numbers of at most 24 characters, two spaces and the terminator need 75 bytes,
// which fits the buffer. No focus has its own word because detail::cover computes that case by
// another path than zoom 1 with zero offsets.
std::string focus_key(const std::optional<Focus>& f) {
    if (!f) return "centred";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g", f->zoom, f->ox, f->oy);
    return buf;
}

// The commas keep neighbouring numbers apart; without them 1,23 and 12,3 would give the same key.
std::string colour_key(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// An empty ids means that the position in the list is already the photo index. A list that is not
// empty must have an entry for every position drawn, as there is no bounds check.
int index_of(const std::vector<int>& ids, int i) { return ids.empty() ? i : ids[size_t(i)]; }

// Calling an empty std::function would throw, so a missing callback is read as no focus.
std::optional<Focus> focus_at(const FocusOf& focus_of, int i) { return focus_of ? focus_of(i) : std::nullopt; }

// What `make` builds from `src`, kept in the cache under `key` when there is one:
// a drag step then builds again only the piece of the photo that moved.
Image kept(PieceCache* cache, const Image& src, const std::string& key, const std::function<Image()>& make) {
    return cache ? cache->memo(src, key, make) : make();
}

// Gives keys such as "film 206x756 centred". Gap and canvas size are left out on purpose: they
// affect a piece only through its width and height, so a change that leaves those alone can reuse
// it.
std::string size_key(std::string_view what, int w, int h, const std::optional<Focus>& f) {
    return std::string(what) + " " + std::to_string(w) + "x" + std::to_string(h) + " " + focus_key(f);
}

// The mask must have the size of the piece; what it leaves out stays as the new RGBA image was
// created.
Image masked(const Image& piece, const Image& mask) {
    Image out(piece.width(), piece.height(), Mode::RGBA);
    raster::paste(out, piece, 0, 0, mask);
    return out;
}

// The canvas of the output size, checked before it is allocated.
Image new_canvas(int out_w, int out_h, Color fill) {
    // The product is taken in 64 bits because two large ints could overflow before the comparison
    // is made.
    if (int64_t(out_w) * out_h > raster::MAX_IMAGE_PIXELS)
        throw raster::Error("collage size " + std::to_string(out_w) + "x" + std::to_string(out_h) +
                            " exceeds the pixel limit");
    return Image(out_w, out_h, Mode::RGBA, fill);
}

}  // namespace

// Each row gives label, kind, grid as (rows, cols), rectangles and tilt mode. A zero in the grid
// is worked out by detail::grid_dims: {1, 0} with five photos becomes one row of five, while {2,
// 2} with six photos draws only four. Rectangle i receives photo i, so the order of the rectangles
// decides which photo gets the large place, and photos beyond the last rectangle are not drawn.
const std::vector<Layout> LAYOUTS = {
    {"자동 격자", "grid", {0, 0}},
    {"2 × 2", "grid", {2, 2}},
    {"3 × 3", "grid", {3, 3}},
    {"가로 한 줄", "grid", {1, 0}},
    {"세로 한 줄", "grid", {0, 1}},
    {"큰 1 + 작은 2", "tpl", {}, {{0, 0, 0.62, 1}, {0.62, 0, 0.38, 0.5}, {0.62, 0.5, 0.38, 0.5}}},
    {"큰 1 + 작은 3(하단)",
     "tpl",
     {},
     {{0, 0, 1, 0.62}, {0, 0.62, THIRD, 0.38}, {THIRD, 0.62, THIRD, 0.38}, {TWO_THIRDS, 0.62, THIRD, 0.38}}},
    {"좌우 2분할", "tpl", {}, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}},
    {"상하 2분할", "tpl", {}, {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}}},
    {"큰 1 + 작은 4(우측)",
     "tpl",
     {},
     {{0, 0, 0.6, 1}, {0.6, 0, 0.4, 0.25}, {0.6, 0.25, 0.4, 0.25}, {0.6, 0.5, 0.4, 0.25}, {0.6, 0.75, 0.4, 0.25}}},
    {"✨ 둥근 격자", "grid_round", {0, 0}},
    {"⭕ 원형 격자", "grid_circle", {0, 0}},
    {"◣ 대각선 2분할", "diag"},
    {"🖼 폴라로이드 흩뿌리기", "polaroid"},
    {"🎞 필름 스트립", "film"},
    {"📰 매거진(큰1+작은5)",
     "tpl_round",
     {},
     {{0, 0, 0.6, 0.66},
      {0.6, 0, 0.4, 0.33},
      {0.6, 0.33, 0.4, 0.33},
      {0, 0.66, THIRD, 0.34},
      {THIRD, 0.66, THIRD, 0.34},
      {TWO_THIRDS, 0.66, THIRD, 0.34}}},
    {"📐 좌1 + 우3(둥근)",
     "tpl_round",
     {},
     {{0, 0, 0.58, 1}, {0.58, 0, 0.42, THIRD}, {0.58, THIRD, 0.42, THIRD}, {0.58, TWO_THIRDS, 0.42, THIRD}}},
    {"📰 매거진 좌우비대칭 6",
     "tpl",
     {},
     {{0, 0, 0.62, 0.28},
      {0.62, 0, 0.38, 0.28},
      {0, 0.28, 0.3, 0.44},
      {0.3, 0.28, 0.7, 0.44},
      {0, 0.72, 0.5, 0.28},
      {0.5, 0.72, 0.5, 0.28}}},
    {"📰 매거진 T자 5",
     "tpl",
     {},
     {{0, 0, 1, 0.36},
      {0, 0.36, 0.25, 0.64},
      {0.25, 0.36, 0.5, 0.64},
      {0.75, 0.36, 0.25, 0.32},
      {0.75, 0.68, 0.25, 0.32}}},
    {"📰 매거진 계단 5",
     "tpl",
     {},
     {{0, 0, 0.55, 0.4}, {0.55, 0, 0.45, 0.24}, {0.55, 0.24, 0.45, 0.36}, {0, 0.4, 0.55, 0.6}, {0.55, 0.6, 0.45, 0.4}}},
    {"📰 매거진 중앙강조 7",
     "tpl",
     {},
     {{0, 0, 0.34, 0.3},
      {0.34, 0, 0.32, 0.3},
      {0.66, 0, 0.34, 0.3},
      {0, 0.3, 0.28, 0.4},
      {0.28, 0.3, 0.44, 0.4},
      {0.72, 0.3, 0.28, 0.4},
      {0, 0.7, 1, 0.3}}},
    {"📰 매거진 세로띠 4", "tpl", {}, {{0, 0, 0.22, 1}, {0.22, 0, 0.34, 1}, {0.56, 0, 0.22, 1}, {0.78, 0, 0.22, 1}}},
    {"🌀 기울어진 흩뿌리기", "tilt", {}, {}, "scatter"},
    {"🌀 기울어진 격자", "tilt", {}, {}, "grid"},
};

// Goes through memo, so an enlargement requested while a piece is being made is also noted as a
// dependency of that piece.
Image PieceCache::resized(const Image& src, int w, int h) {
    return memo(src, "resize " + std::to_string(w) + "x" + std::to_string(h),
                [&] { return raster::resize(raster::convert(src, Mode::RGBA), w, h, raster::Filter::Lanczos); });
}

// Key, pixels, size and mode must all agree for a hit. The returned pointer points into _entries
// and is valid only until that vector is changed.
PieceCache::Entry* PieceCache::_find(const Image& src, const std::string& key) {
    for (Entry& e : _entries)
        if (e.key == key && e.photo.same_pixels(src) && e.photo.size() == src.size() && e.photo.mode() == src.mode())
            return &e;
    return nullptr;
}

// Marks an entry and, through its deps, everything it was built from. The early return on an entry
// already marked ends the recursion and avoids walking shared dependencies twice; a dependency
// that is no longer held is skipped.
void PieceCache::_keep(const Image& src, const std::string& key) {
    Entry* e = _find(src, key);
    if (!e || e->used) return;
    e->used = true;
    for (const std::string& d : e->deps) _keep(src, d);
}

// Calls may nest: making "grid 300x200 1 0 0" from a 400 x 200 photo asks for "resize 400x200",
// which becomes a dependency of the grid piece. Only keys are noted, and _keep looks them up with
// the outer src, so a make must take its cached parts from the same photo.
Image PieceCache::memo(const Image& src, const std::string& key, const std::function<Image()>& make) {
    // Noted before the lookup, so that a part served from the cache counts as a dependency just
    // like one built now.
    if (!_asked.empty()) _asked.back().push_back(key);
    if (Entry* e = _find(src, key)) {
        Image piece = e->piece;
        e->used = false;  // so that _keep walks its dependencies once
        _keep(src, key);
        return piece;
    }
    // Opens a fresh list for the keys this make will ask for; nested calls push and pop their own
    // lists above it.
    _asked.emplace_back();
    Image piece;
    try {
        piece = make();
    } catch (...) {
        // Without this pop a failed make would leave its list on the stack, and later keys would
        // be noted under a piece that does not exist.
        _asked.pop_back();
        throw;
    }
    std::vector<std::string> deps = std::move(_asked.back());
    _asked.pop_back();
    // Added only after make has succeeded, so a failure stores no entry for this key. It starts as
    // used and therefore survives the trim that ends the current render.
    _entries.push_back({src, key, piece, true, std::move(deps)});
    return piece;
}

// Clearing the marks of the survivors starts the next round: an entry that is not asked for again,
// directly or as a dependency, goes at the following call.
void PieceCache::trim() {
    std::erase_if(_entries, [](const Entry& e) { return !e.used; });
    for (Entry& e : _entries) e.used = false;
}

// The larger of the two ratios is the scale at which the photo just fills the box. A 400 x 200
// photo in a 100 x 100 box has scale 0.5 and becomes 200 x 100, so the slack is (100, 0); at zoom
// 2 it becomes 400 x 200 and the slack (300, 100). Zoom is held to 1..6, and the photo's sides
// must not be zero because they are divisors.
std::pair<int, int> cover_slack(int photo_w, int photo_h, int w, int h, double zoom) {
    zoom = std::max(1.0, std::min(6.0, zoom));
    const double scale = std::max(double(w) / photo_w, double(h) / photo_h) * zoom;
    // An extreme shape scales past an int; the box cut from it never does.
    const auto side = [](double v) { return int(std::min(std::nearbyint(v), double(std::numeric_limits<int>::max() - 1))); };
    // Keeps the scaled size from falling below the box, so the slack is not negative.
    // detail::cover relies on this: std::clamp needs its upper bound to be no less than 0.
    const int nw = std::max(w, side(photo_w * scale));
    const int nh = std::max(h, side(photo_h * scale));
    return {nw - w, nh - h};
}

// With a focus, each offset moves the box linearly across the slack: -1 is the left or top edge, 0
// the middle, 1 the far edge. With a slack of 100, ox 0.5 gives 100 * 0.75 = 75 for left. The box
// size is raised to at least 1 x 1.
Image detail::cover(const Image& img, int w, int h, const std::optional<Focus>& focus, PieceCache* cache) {
    w = std::max(1, w), h = std::max(1, h);
    // Has to come before the fit is computed, since cover_slack divides by the photo's width and
    // height.
    raster::require_nonempty(img, "cover");
    if (!focus) {
        const toolkit::imaging::CoverFit fit = toolkit::imaging::cover_fit(img.width(), img.height(), w, h);
        return cut_scaled(img, fit.nw, fit.nh, fit.left, fit.top, w, h, cache);
    }
    const auto [slack_x, slack_y] = cover_slack(img.width(), img.height(), w, h, focus->zoom);
    const double ox = std::clamp(focus->ox, -1.0, 1.0), oy = std::clamp(focus->oy, -1.0, 1.0);
    const int left = std::clamp(round_even(slack_x * (0.5 + ox / 2)), 0, slack_x);
    const int top = std::clamp(round_even(slack_y * (0.5 + oy / 2)), 0, slack_y);
    return cut_scaled(img, w + slack_x, h + slack_y, left, top, w, h, cache);
}

// The corners are cut through a grey mask in which the shape is white. The far corner is given as
// width - 1 and height - 1, the last pixel inside the image.
Image detail::rounded(const Image& img, int radius) {
    Image mask(img.width(), img.height(), Mode::L);
    raster::Draw(mask).rounded_rectangle(0, 0, img.width() - 1, img.height() - 1, radius, Color::grey(255));
    return masked(raster::convert(img, Mode::RGBA), mask);
}

// Cuts a square first and then masks it to a disc, so zoom and pan work as they do for a
// rectangular piece.
Image detail::circle(const Image& img, int d, const std::optional<Focus>& focus, PieceCache* cache) {
    d = std::max(1, d);
    const Image sq = detail::cover(img, d, d, focus, cache);
    Image mask(d, d, Mode::L);
    raster::Draw(mask).ellipse(0, 0, d - 1, d - 1, Color::grey(255));
    return masked(sq, mask);
}

// With both counts zero it takes the smallest square that holds n and then drops spare rows: n = 5
// gives 3 columns and (5 + 2) / 3 = 2 rows. With one zero, that count is rounded up to hold
// everything. Two given counts pass through even if they hold fewer than n, so callers must limit
// what they draw.
std::pair<int, int> detail::grid_dims(int n, int rows, int cols) {
    n = std::max(1, n);
    auto ceil_div = [](int a, int b) { return (a + b - 1) / b; };
    if (rows == 0 && cols == 0) {
        cols = 1;
        while (cols * cols < n) ++cols;
        rows = ceil_div(n, cols);
    } else if (rows == 0) {
        rows = ceil_div(n, cols);
    } else if (cols == 0) {
        cols = ceil_div(n, rows);
    }
    return {std::max(1, rows), std::max(1, cols)};
}

// The threshold at 0 gives every pixel with any opacity the full shadow alpha, so a faint edge
// casts as strong a shadow as a solid area before the blur. The result has the layer's size and
// lines up with it once the shadow's dx and dy are added.
Image shadow_layer(const Image& layer, const Shadow& s) {
    const Image src = raster::convert(layer, Mode::RGBA);
    cv::Mat alpha;
    cv::extractChannel(src.mat(), alpha, 3);
    cv::threshold(alpha, alpha, 0, s.alpha, cv::THRESH_BINARY);
    // Black under the blurred alpha: only the alpha plane is blurred (black stays black).
    const Image blurred = raster::gaussian_blur(Image(std::move(alpha), Mode::L), s.blur);
    Image sh(src.width(), src.height(), Mode::RGBA);
    cv::insertChannel(blurred.mat(), sh.mat(), 3);
    return sh;
}

// Draws the shadow alone; the layer itself has to be composited afterwards, or the shadow would
// lie on top of it.
void detail::drop_shadow(Image& canvas, const Image& layer, int x, int y, const Shadow& s) {
    raster::alpha_composite_at(canvas, shadow_layer(layer, s), x + s.dx, y + s.dy);
}

// The shape is cut twice, once in the border colour at the outer size and once from the photo at
// the inner size. On a 1080 x 1080 canvas with 46 percent, side is int(496.8) = 496, and a border
// of 14 makes the outer square 524.
std::array<int, 4> overlay_shape(Image& canvas, const Image& photo, const CollageOptions& o,
                                 const std::optional<Focus>& focus, PieceCache* cache) {
    const int cw = canvas.width(), ch = canvas.height();
    const int pct = std::max(5, std::min(100, o.overlay_pct));
    const int side = std::max(24, int(double(std::min(cw, ch) * pct) / 100));
    const int bd = std::max(0, o.overlay_border);
    const int big = side + 2 * bd;
    // The border width takes the height's place in the key. Anchor and shadow switch are not in it
    // because they do not change the cut shape, so moving the overlay reuses it.
    const std::string key = size_key("overlay " + o.overlay_shape + " " + colour_key(o.border_color), side, bd, focus);
    const Image outer = kept(cache, photo, key, [&] {
        Image out(big, big, Mode::RGBA);
        raster::paste(out, Image(big, big, Mode::RGBA, o.border_color), 0, 0,
                      engines::shapes::shape_mask(o.overlay_shape, big, big));
        const Image cut = masked(detail::cover(photo, side, side, focus, cache),
                                 engines::shapes::shape_mask(o.overlay_shape, side, side));
        raster::alpha_composite_at(out, cut, bd, bd);
        return out;
    });
    const cv::Point at = anchor_xy(o.overlay_pos, {cw, ch}, {big, big});
    if (o.overlay_shadow) {
        const Shadow sh{.blur = 11, .alpha = 90, .dx = 5, .dy = 9};
        // The shadow has its own entry and is laid before the shape. Its blur and alpha are fixed
        // here, so the shape's key plus a suffix identifies it; if they become adjustable, they
        // must join the key.
        raster::alpha_composite_at(canvas, kept(cache, photo, key + " shadow", [&] { return shadow_layer(outer, sh); }),
                                   at.x + sh.dx, at.y + sh.dy);
    }
    raster::alpha_composite_at(canvas, outer, at.x, at.y);
    // The returned square is the photo without its border band, hence the shift by bd.
    return {at.x + bd, at.y + bd, side, side};
}

// Draws at most nine photos onto the canvas it is given, each turned about the middle of its grid
// cell. Any mode other than "scatter" gives the aligned grid. Later tiles lie over earlier ones,
// and the cells are returned in that drawing order.
std::vector<Cell> detail::render_tilt(Image& canvas, const std::vector<Image>& images, int out_w, int out_h,
                                      const CollageOptions& o, std::string_view mode, const std::vector<int>& ids,
                                      const FocusOf& focus_of, PieceCache* cache) {
    const bool scatter = mode == "scatter";
    const int count = std::min(int(images.size()), 9);
    const auto [rows, cols] = detail::grid_dims(std::max(1, count), 0, 0);
    const int inset = int(std::min(out_w, out_h) * 0.03);
    const int aw = out_w - 2 * inset, ah = out_h - 2 * inset;
    const int cw = std::max(1, floordiv(aw, cols)), ch = std::max(1, floordiv(ah, rows));
    // An overlap of 18 lets a tile use 1.18 times its grid cell in each direction, which is what
    // makes neighbours overlap.
    const double grow = 1 + std::max(0, std::min(60, o.tilt_overlap)) / 100.0;
    const int bd = std::max(0, o.tilt_border);
    const int deg = std::max(0, std::min(25, o.tilt_deg));

    std::vector<Cell> cells;
    for (int i = 0; i < count; ++i) {
        const int r = i / cols, c = i % cols;
        // Even positions lean one way and odd ones the other, and scatter breaks the regularity.
        // With 8 degrees the first four scattered tiles get 12, -11, 5 and -4.
        int ang = i % 2 == 0 ? deg : -deg;
        if (scatter) ang += i % 3 == 0 ? 4 : -3;
        const double th = std::abs(ang) * M_PI / 180;
        const double budget_w = cw * grow, budget_h = ch * grow;
        double pw = budget_w, ph = budget_h;
        // This is the bounding box of the turned rectangle, and s shrinks the photo until that box
        // fits the budget. For a 300 pixel square cell, overlap 18 and 8 degrees, the budget is
        // 354, the turned box about 399.8, and the side becomes int(313.4) = 313. The border is
        // added outside that size.
        const double rot_w = pw * std::cos(th) + ph * std::sin(th);
        const double rot_h = pw * std::sin(th) + ph * std::cos(th);
        const double s = std::min(budget_w / std::max(1e-06, rot_w), budget_h / std::max(1e-06, rot_h));
        const int ipw = std::max(8, int(std::floor(pw * s))), iph = std::max(8, int(std::floor(ph * s)));

        const std::optional<Focus> f = focus_at(focus_of, i);
        const auto turned = [&] {
            Image tile(ipw + 2 * bd, iph + 2 * bd, Mode::RGBA, o.border_color);
            raster::paste(tile, detail::cover(images[size_t(i)], ipw, iph, f, cache), bd, bd);
            // An upright tile is returned as it is, which spares it a needless resampling.
            return ang == 0 ? tile : raster::rotate(tile, ang, raster::Filter::Bicubic, true);
        };
        // Every setting that turned reads must be in this key, or a changed setting would bring
        // back an old tile. The overlap acts only through the size, which is there already.
        const std::string key = "tilt " + std::to_string(ipw) + "x" + std::to_string(iph) + " " + std::to_string(bd) +
                                " " + colour_key(o.border_color) + " " + std::to_string(ang) + " " + focus_key(f);
        const Image rot = cache ? cache->memo(images[size_t(i)], key, turned) : turned();
        const Image shade = cache ? cache->memo(images[size_t(i)], key + " shadow", [&] { return shadow_layer(rot); })
                                  : shadow_layer(rot);

        int cx = inset + int(std::floor((c + 0.5) * cw));
        int cy = inset + int(std::floor((r + 0.5) * ch));
        if (scatter) {
            // Shifts scattered tiles off the grid centres: in a 300 pixel cell by 15 pixels
            // sideways and 12 up or down.
            cx += int(std::trunc(cw * (i % 2 == 1 ? 0.05 : -0.05)));
            cy += int(std::trunc(ch * (i % 3 == 0 ? 0.04 : -0.04)));
        }
        const int W = rot.width(), H = rot.height();
        // Holds the tile inside the canvas. When it is wider than the canvas the upper limit
        // becomes 0, so it starts at the left edge.
        const int x = std::min(std::max(0, cx - W / 2), std::max(0, out_w - W));
        const int y = std::min(std::max(0, cy - H / 2), std::max(0, out_h - H));
        // Must stay the same default Shadow that shadow_layer used for shade above, as only the
        // offsets are read here.
        const Shadow sh;
        raster::alpha_composite_at(canvas, shade, x + sh.dx, y + sh.dy);
        raster::alpha_composite_at(canvas, rot, x, y);
        // The cell is the upright photo rectangle in the middle of the turned tile, without border
        // or corners.
        cells.push_back({x + (W - ipw) / 2, y + (H - iph) / 2, ipw, iph, index_of(ids, i)});
    }
    return cells;
}

// Places up to five frames at fixed spots, each given as centre x, centre y (fractions of the
// canvas) and angle. On 1080 x 1080 the photo side is 453, the border 22 and the foot 77, so a
// frame measures 497 x 552 before it is turned. A fully transparent background is replaced by an
// off-white one.
std::pair<Image, std::vector<Cell>> detail::render_polaroid(const std::vector<Image>& images, int out_w, int out_h,
                                                            Color bg, const std::vector<int>& ids,
                                                            const FocusOf& focus_of, PieceCache* cache) {
    static constexpr double specs[5][3] = {
        {0.5, 0.5, -7}, {0.29, 0.33, 9}, {0.71, 0.37, -13}, {0.33, 0.71, 12}, {0.7, 0.7, 6}};
    Image canvas = new_canvas(out_w, out_h, bg.a != 0 ? bg : Color(244, 242, 238, 255));
    const int pw = int(std::min(out_w, out_h) * 0.42);
    const int bd = std::max(7, pw / 20);
    const int foot = int(pw * 0.17);
    std::vector<Cell> cells;
    // The corner frames overlap the centre one, so the centre frame is laid
    // last: every photo keeps a visible part, and the cells keep that order
    // so a click on the centre picks the photo that shows there.
    const int count = std::min(int(images.size()), 5);
    for (int k = 0; k < count; ++k) {
        // Five photos are laid in the order 1, 2, 3, 4, 0; a single photo gives 0.
        const int i = (k + 1) % count;
        const auto [cxr, cyr, ang] = specs[i];
        const std::optional<Focus> f = focus_at(focus_of, i);
        const auto turned = [&] {
            Image fr(pw + 2 * bd, pw + bd + foot, Mode::RGBA, Color(255, 255, 255, 255));
            raster::paste(fr, detail::cover(images[size_t(i)], pw, pw, f, cache), bd, bd);
            return raster::rotate(fr, ang, raster::Filter::Bicubic, true);
        };
        const Shadow sh{.blur = 7, .alpha = 90, .dx = 7, .dy = 9};
        // The position is part of the key because it selects the angle: the same photo at another
        // spot needs another rotation.
        const std::string key = "polaroid " + std::to_string(pw) + " " + std::to_string(i) + " " + focus_key(f);
        const Image rot = cache ? cache->memo(images[size_t(i)], key, turned) : turned();
        const Image shade = cache
                                ? cache->memo(images[size_t(i)], key + " shadow", [&] { return shadow_layer(rot, sh); })
                                : shadow_layer(rot, sh);
        const int sx = int(std::trunc(cxr * out_w - rot.width() / 2.0));
        const int sy = int(std::trunc(cyr * out_h - rot.height() / 2.0));
        raster::alpha_composite_at(canvas, shade, sx + sh.dx, sy + sh.dy);
        raster::alpha_composite_at(canvas, rot, std::max(0, sx), std::max(0, sy));
        cells.push_back({int(std::trunc(cxr * out_w - pw / 2.0)), int(std::trunc(cyr * out_h - pw / 2.0)), pw, pw,
                         index_of(ids, i)});
    }
    return {std::move(canvas), std::move(cells)};
}

// Keeps 15 percent of the height free above and below the photos for the perforation. With 1080 x
// 1080, gap 8 and five photos, a frame is (1080 - 48) / 5 = 206 wide and 1080 - 2 * 162 = 756
// high. The strip has its own dark colour, so the collage background plays no part.
std::pair<Image, std::vector<Cell>> detail::render_film(const std::vector<Image>& images, int out_w, int out_h, int gap,
                                                        const std::vector<int>& ids, const FocusOf& focus_of,
                                                        PieceCache* cache) {
    Image canvas = new_canvas(out_w, out_h, Color(20, 20, 22, 255));
    const int drawn = std::min(int(images.size()), 5);
    // Keeps the divisor at 1 or more when there is no photo; the loop below still runs over drawn.
    const int n = std::max(1, drawn);
    const int pad = int(out_h * 0.15);
    const int fw = std::max(1, floordiv(out_w - gap * (n + 1), n));
    const int fh = out_h - 2 * pad;
    std::vector<Cell> cells;
    for (int i = 0; i < drawn; ++i) {
        const int x = gap + i * (fw + gap);
        const std::optional<Focus> f = focus_at(focus_of, i);
        raster::alpha_composite_at(canvas,
                                   kept(cache, images[size_t(i)], size_key("film", fw, fh, f),
                                        [&] { return detail::cover(images[size_t(i)], fw, fh, f, cache); }),
                                   x, pad);
        cells.push_back({x, pad, fw, fh, index_of(ids, i)});
    }
    const int hw = std::max(6, int(out_w * 0.016));
    const int hh = std::max(6, int(pad * 0.42));
    const int step = int(hw * 2.6);
    const int ty = int(pad * 0.29);
    // 0.71 is the 0.29 margin plus the 0.42 hole height, so the lower holes mirror the upper ones.
    // With pad 162 the holes are 68 high, start at 46 and 965, and leave about 46 pixels to the
    // canvas edge on both sides.
    const int by = out_h - int(pad * 0.71);
    raster::Draw d(canvas);
    for (int hx = step; step > 0 && hx < out_w - hw; hx += step) {
        d.rounded_rectangle(hx, ty, hx + hw, ty + hh, hh / 3, Color(236, 236, 236, 255));
        d.rounded_rectangle(hx, by, hx + hw, by + hh, hh / 3, Color(236, 236, 236, 255));
    }
    return {std::move(canvas), std::move(cells)};
}

namespace {

// Expects photos that already share a colour space. Without photos the result is the plain
// background and an empty cell list.
std::pair<Image, std::vector<Cell>> compose_in_one_space(const std::vector<Image>& images, const Layout& layout,
                                                         int out_w, int out_h, CollageOptions& o, PieceCache* cache) {
    out_w = std::max(1, out_w), out_h = std::max(1, out_h);
    Image canvas = new_canvas(out_w, out_h, o.bg);
    std::vector<Cell> cells;
    if (images.empty()) {
        o.cells = cells;
        return {std::move(canvas), std::move(cells)};
    }
    std::vector<Image> body = images;
    std::vector<int> ids(images.size());
    // body and ids are kept in step: body[i] is the caller's photo ids[i]. With four photos and
    // photo 1 as overlay, ids becomes 0, 2, 3, so cells and focus settings still refer to the
    // caller's numbering.
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = int(i);

    std::optional<Image> centre;
    int centre_index = 0;
    if (o.overlay) {
        // An index outside the list falls back to the first photo.
        centre_index = o.overlay_index >= 0 && o.overlay_index < int(images.size()) ? o.overlay_index : 0;
        centre = body[size_t(centre_index)];
        body.erase(body.begin() + centre_index);
        ids.erase(ids.begin() + centre_index);
        // A lone photo serves as both background and overlay, which also guarantees that the
        // branches below have a body[0].
        if (body.empty()) body = {*centre}, ids = {centre_index};
    }
    const std::map<int, Focus> focus = o.focus;
    // Translates a position in body into the caller's index, by which the focus map is keyed.
    const FocusOf focus_of = [&](int i) -> std::optional<Focus> {
        if (i < 0 || i >= int(ids.size())) return std::nullopt;
        const auto it = focus.find(ids[size_t(i)]);
        return it == focus.end() ? std::nullopt : std::optional<Focus>(it->second);
    };

    const std::string_view kind = layout.kind;
    const int gap = o.gap;
    if (kind == "grid" || kind == "grid_round" || kind == "grid_circle") {
        const auto [rows, cols] = detail::grid_dims(int(body.size()), layout.grid.first, layout.grid.second);
        // There is a gap on both outer sides as well as between cells, hence cols + 1. For 1080
        // pixels, gap 8 and three columns a cell is 1048 / 3 = 349 wide, and the pixel left over
        // stays at the right.
        const int cw = std::max(1, floordiv(out_w - gap * (cols + 1), cols));
        const int ch = std::max(1, floordiv(out_h - gap * (rows + 1), rows));
        for (int i = 0; i < std::min(int(body.size()), rows * cols); ++i) {
            const int r = i / cols, c = i % cols;
            const int x = gap + c * (cw + gap), y = gap + r * (ch + gap);
            if (kind == "grid_circle") {
                const int d = std::min(cw, ch);
                const int cx = x + (cw - d) / 2, cy = y + (ch - d) / 2;
                const std::optional<Focus> f = focus_of(i);
                raster::alpha_composite_at(canvas,
                                           kept(cache, body[size_t(i)], size_key("circle", d, d, f),
                                                [&] { return detail::circle(body[size_t(i)], d, f, cache); }),
                                           cx, cy);
                cells.push_back({cx, cy, d, d, ids[size_t(i)]});
            } else {
                const std::optional<Focus> f = focus_of(i);
                // The corner radius comes from the cell size and the kind alone, both of which are
                // in the key. A radius setting of its own would have to be added there.
                const Image piece = kept(cache, body[size_t(i)], size_key(kind, cw, ch, f), [&] {
                    const Image cover = detail::cover(body[size_t(i)], cw, ch, f, cache);
                    return kind == "grid_round" ? detail::rounded(cover, std::max(6, std::min(cw, ch) / 9)) : cover;
                });
                raster::alpha_composite_at(canvas, piece, x, y);
                cells.push_back({x, y, cw, ch, ids[size_t(i)]});
            }
        }
    } else if (kind == "tpl" || kind == "tpl_round") {
        const size_t pairs = std::min(body.size(), layout.rects.size());
        for (size_t i = 0; i < pairs; ++i) {
            const auto [fx, fy, fw, fh] = layout.rects[i];
            // Each rectangle gives up half a gap on every side. With 1080 pixels and gap 8, a 0.62
            // column covers x 4 to 665 and its neighbour starts at 669 + 4 = 673, so 8 pixels lie
            // between them and 4 at the canvas edge.
            const int x = int(fx * out_w) + gap / 2, y = int(fy * out_h) + gap / 2;
            const int w = int(fw * out_w) - gap, h = int(fh * out_h) - gap;
            // A rectangle that the gap uses up entirely is left out, together with its photo and
            // its cell.
            if (w < 1 || h < 1) continue;
            const std::optional<Focus> f = focus_of(int(i));
            const Image piece = kept(cache, body[i], size_key(kind, w, h, f), [&] {
                const Image cover = detail::cover(body[i], w, h, f, cache);
                return kind == "tpl_round" ? detail::rounded(cover, std::max(8, std::min(w, h) / 12)) : cover;
            });
            raster::alpha_composite_at(canvas, piece, x, y);
            cells.push_back({x, y, w, h, ids[i]});
        }
    } else if (kind == "diag") {
        raster::alpha_composite_at(canvas, detail::cover(body[0], out_w, out_h, focus_of(0), cache), 0, 0);
        cells.push_back({0, 0, out_w, out_h, ids[0]});
        if (body.size() > 1) {
            Image mask(out_w, out_h, Mode::L);
            // The second photo shows in the triangle below the diagonal from bottom left to top
            // right. The line drawn afterwards follows the same diagonal and covers the seam; it
            // is at least 3 wide, and white when the background is fully transparent.
            raster::Draw(mask).polygon({{double(out_w), 0}, {double(out_w), double(out_h)}, {0, double(out_h)}},
                                       Color::grey(255));
            raster::paste(canvas, detail::cover(body[1], out_w, out_h, focus_of(1), cache), 0, 0, mask);
        }
        raster::Draw(canvas).line({{0, double(out_h)}, {double(out_w), 0}},
                                  o.bg.a != 0 ? o.bg : Color(255, 255, 255, 255), std::max(3, gap));
    } else if (kind == "polaroid") {
        // The polaroid and film renderers make their own canvas, which replaces the one created
        // above; render_tilt draws on that one instead.
        std::tie(canvas, cells) = detail::render_polaroid(body, out_w, out_h, o.bg, ids, focus_of, cache);
    } else if (kind == "film") {
        std::tie(canvas, cells) = detail::render_film(body, out_w, out_h, gap, ids, focus_of, cache);
    } else if (kind == "tilt") {
        cells = detail::render_tilt(canvas, body, out_w, out_h, o, layout.mode.empty() ? "grid" : layout.mode, ids,
                                    focus_of, cache);
    }

    if (centre) {
        // The map is searched directly because focus_of takes positions in body, from which this
        // photo may have been removed.
        const auto it = focus.find(centre_index);
        const std::optional<Focus> f = it == focus.end() ? std::nullopt : std::optional<Focus>(it->second);
        const auto [x, y, w, h] = overlay_shape(canvas, *centre, o, f, cache);
        // The overlay is drawn last and its cell comes last, so the order of the list still
        // matches what lies on top.
        cells.push_back({x, y, w, h, centre_index});
    }
    o.cells = cells;
    // Has to follow the overlay: its pieces are marked as used only while it is drawn, and an
    // earlier trim would throw away those kept from the previous render.
    if (cache) cache->trim();
    return {std::move(canvas), std::move(cells)};
}

}  // namespace

std::pair<Image, std::vector<Cell>> compose(const std::vector<Image>& images, const Layout& layout, int out_w,
                                            int out_h, CollageOptions& o, PieceCache* cache) {
    // The photos' shared profile describes the collage; photos of different
    // colour spaces are brought to sRGB first, and the collage says sRGB.
    const toolkit::imaging::OneColourSpace one = toolkit::imaging::in_one_colour_space(images);
    auto result = compose_in_one_space(one.pictures, layout, out_w, out_h, o, cache);
    // Set on the finished image, so it also holds for the layouts that replace the canvas along
    // the way.
    result.first.info().icc = one.icc;
    return result;
}

}  // namespace engines::collage
