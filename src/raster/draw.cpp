// Shapes are filled by pixel centres: pixel (i, j) is the unit square centred
// on (i, j). A box (x0, y0, x1, y1) is the region from x0 - 0.5 to x1 + 0.5 (and
// likewise in y), so whole-number corners cover columns x0..x1 and rows y0..y1.
// A pixel whose centre lies on a shape's edge belongs to the shape, so shapes
// are symmetric. Polygon and line vertices are pixel centres.
#include "raster/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

namespace raster {

namespace {

constexpr double kEps = 1e-9;

// Writes one colour into an 8-bit image, clipped to it.
class Painter {
public:
    Painter(Image& img, Color c) : _img(img), _ch(img.channels()) {
        require_nonempty(img, "draw");
        if (img.mat().depth() != CV_8U) throw Error("draw: 8-bit images only");
        const cv::Scalar s = color_scalar(img.mode(), c);
        for (int k = 0; k < _ch; ++k) _px[size_t(k)] = uint8_t(s[k]);
    }

    // Pixels a..b of row y (inclusive), clipped.
    void run(int y, int a, int b) {
        if (y < 0 || y >= _img.height()) return;
        a = std::max(a, 0);
        b = std::min(b, _img.width() - 1);
        uint8_t* p = _img.row(y) + a * _ch;
        for (int x = a; x <= b; ++x, p += _ch) std::copy(_px.begin(), _px.begin() + _ch, p);
    }
    void pixel(int x, int y) { run(y, x, x); }

private:
    Image& _img;
    int _ch;
    std::array<uint8_t, 4> _px{};
};

// First and last pixel centre inside the closed interval [lo, hi].
inline int first_in(double lo) { return int(std::ceil(lo - kEps)); }
inline int last_in(double hi) { return int(std::floor(hi + kEps)); }

// A box with elliptic corners of semi-axes rx, ry (0: square corners; half the
// box: the inscribed ellipse), in continuous coordinates.
struct RoundBox {
    double x0, y0, x1, y1, rx, ry;

    bool empty() const { return x1 < x0 || y1 < y0; }
    // The horizontal extent of the shape at height y.
    bool span(double y, double& left, double& right) const {
        if (empty() || y < y0 - kEps || y > y1 + kEps) return false;
        left = x0;
        right = x1;
        double dy = 0;
        if (y < y0 + ry)
            dy = y0 + ry - y;
        else if (y > y1 - ry)
            dy = y - (y1 - ry);
        if (dy > 0 && ry > 0) {
            const double q = dy / ry;
            const double dx = rx * std::sqrt(std::max(0.0, 1 - q * q));
            left = x0 + rx - dx;
            right = x1 - rx + dx;
        }
        return true;
    }
    bool contains(double x, double y) const {
        double l, r;
        return span(y, l, r) && x >= l - kEps && x <= r + kEps;
    }
    // The same shape with its edge moved inward by w.
    RoundBox inset(double w) const {
        return {x0 + w, y0 + w, x1 - w, y1 - w, std::max(0.0, rx - w), std::max(0.0, ry - w)};
    }
};

RoundBox pixel_box(double x0, double y0, double x1, double y1, const char* what) {
    if (x1 < x0 || y1 < y0) throw Error(std::string(what) + ": the second corner must not lie before the first");
    return {x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5, 0, 0};
}

RoundBox ellipse_box(double x0, double y0, double x1, double y1, const char* what) {
    RoundBox b = pixel_box(x0, y0, x1, y1, what);
    b.rx = (b.x1 - b.x0) / 2;
    b.ry = (b.y1 - b.y0) / 2;
    return b;
}

// Fills the shape, or with an inner shape, only what lies outside the inner one.
void fill_round_box(Painter& p, const RoundBox& outer, const RoundBox* inner) {
    for (int y = first_in(outer.y0); y <= last_in(outer.y1); ++y) {
        double l, r;
        if (!outer.span(y, l, r)) continue;
        const int a = first_in(l), b = last_in(r);
        double il, ir;
        if (inner && !inner->empty() && inner->span(y, il, ir)) {
            const int ia = first_in(il), ib = last_in(ir);
            p.run(y, a, std::min(b, ia - 1));
            p.run(y, std::max(a, ib + 1), b);
        } else {
            p.run(y, a, b);
        }
    }
}

void draw_round_box(Image& img, const RoundBox& shape, std::optional<Color> fill, std::optional<Color> outline,
                    int width) {
    if (fill) {
        Painter p(img, *fill);
        fill_round_box(p, shape, nullptr);
    }
    if (outline && width > 0) {
        Painter p(img, *outline);
        const RoundBox inner = shape.inset(width);
        fill_round_box(p, shape, &inner);
    }
}

struct Segment {
    Point a, b;
};

double distance_to(const Segment& s, double x, double y) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - s.a.x) * dx + (y - s.a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = s.a.x + t * dx - x, py = s.a.y + t * dy - y;
    return std::sqrt(px * px + py * py);
}

// The pixel centres inside or on a closed polygon (even-odd rule), as runs per row,
// clipped to rows [0, rows). Calls fn(y, a, b) for each run.
template <class F>
void polygon_runs(const std::vector<Point>& pts, int rows, F&& fn) {
    if (pts.empty()) return;
    double ymin = pts[0].y, ymax = pts[0].y;
    for (const auto& q : pts) ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
    const size_t n = pts.size();
    std::vector<double> xs;
    for (int y = std::max(0, first_in(ymin)); y <= std::min(rows - 1, last_in(ymax)); ++y) {
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            Point p = pts[i], q = pts[(i + 1) % n];
            if (p.y == q.y) continue;
            if (p.y > q.y) std::swap(p, q);
            if (y >= p.y && y < q.y) xs.push_back(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) fn(y, first_in(xs[k]), last_in(xs[k + 1]));
        // Centres exactly on an edge, which the half-open crossing rule leaves out at lower ends.
        for (size_t i = 0; i < n; ++i) {
            const Point p = pts[i], q = pts[(i + 1) % n];
            if (std::abs(p.y - q.y) < kEps) {
                if (std::abs(y - p.y) < kEps) fn(y, first_in(std::min(p.x, q.x)), last_in(std::max(p.x, q.x)));
            } else if (y >= std::min(p.y, q.y) - kEps && y <= std::max(p.y, q.y) + kEps) {
                const double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
                if (std::abs(x - std::round(x)) < kEps) fn(y, int(std::round(x)), int(std::round(x)));
            }
        }
    }
}

// Marks which pixels of a w x h image a polygon covers.
std::vector<uint8_t> polygon_mask(const std::vector<Point>& pts, int w, int h) {
    std::vector<uint8_t> m(size_t(w) * size_t(h), 0);
    polygon_runs(pts, h, [&](int y, int a, int b) {
        for (int x = std::max(a, 0); x <= std::min(b, w - 1); ++x) m[size_t(y) * size_t(w) + size_t(x)] = 1;
    });
    return m;
}

// Paints the pixels of `mask` that lie within w - 0.5 of one of the segments:
// the inward outline of a filled region whose boundary the segments are.
void paint_inner_band(Painter& p, const std::vector<uint8_t>& mask, int w, int h, const std::vector<Segment>& edges,
                      int width) {
    const double reach = width - 0.5;
    for (const auto& e : edges) {
        const int xa = std::max(0, first_in(std::min(e.a.x, e.b.x) - reach));
        const int xb = std::min(w - 1, last_in(std::max(e.a.x, e.b.x) + reach));
        const int ya = std::max(0, first_in(std::min(e.a.y, e.b.y) - reach));
        const int yb = std::min(h - 1, last_in(std::max(e.a.y, e.b.y) + reach));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
                if (mask[size_t(y) * size_t(w) + size_t(x)] && distance_to(e, x, y) <= reach + kEps) p.pixel(x, y);
    }
}

std::vector<Segment> closed_edges(const std::vector<Point>& pts) {
    std::vector<Segment> edges;
    for (size_t i = 0; i < pts.size(); ++i) edges.push_back({pts[i], pts[(i + 1) % pts.size()]});
    return edges;
}

// One pixel wide: the Bresenham line between the nearest pixel centres.
void thin_line(Painter& p, Point a, Point b) {
    int x0 = int(std::lround(a.x)), y0 = int(std::lround(a.y));
    const int x1 = int(std::lround(b.x)), y1 = int(std::lround(b.y));
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        p.pixel(x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// `width` pixels wide: the centres between the end points whose signed distance d
// from the line satisfies -width/2 <= d < width/2, so a horizontal or vertical line
// covers exactly `width` rows or columns whichever way it was drawn.
void wide_line(Painter& p, const Image& img, Point a, Point b, int width) {
    if (std::tie(b.x, b.y) < std::tie(a.x, a.y)) std::swap(a, b);
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len == 0) return thin_line(p, a, b);
    const double ux = dx / len, uy = dy / len, half = width / 2.0;
    const int xa = std::max(0, first_in(std::min(a.x, b.x) - half)),
              xb = std::min(img.width() - 1, last_in(std::max(a.x, b.x) + half));
    const int ya = std::max(0, first_in(std::min(a.y, b.y) - half)),
              yb = std::min(img.height() - 1, last_in(std::max(a.y, b.y) + half));
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x) {
            const double t = (x - a.x) * ux + (y - a.y) * uy;
            const double d = (y - a.y) * ux - (x - a.x) * uy;
            if (t >= -kEps && t <= len + kEps && d >= -half - kEps && d < half - kEps) p.pixel(x, y);
        }
}

// Angles in degrees, clockwise from 3 o'clock (y grows downward).
struct Sector {
    double start = 0, sweep = 360;

    Sector(double s, double e) {
        while (e < s) e += 360;
        start = s;
        sweep = e - s;
    }
    bool full() const { return sweep >= 360; }
    bool contains(double dx, double dy) const {
        if (full() || (dx == 0 && dy == 0)) return true;
        double rel = std::fmod(std::atan2(dy, dx) * 180 / std::numbers::pi - start, 360.0);
        if (rel < 0) rel += 360;
        return rel <= sweep + 1e-7;
    }
};

// Where the ray from the ellipse's centre at `deg` meets its edge.
Point on_ellipse(const RoundBox& e, double deg) {
    const double t = deg * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    const double r = 1 / std::sqrt(c * c / (e.rx * e.rx) + s * s / (e.ry * e.ry));
    return {(e.x0 + e.x1) / 2 + r * c, (e.y0 + e.y1) / 2 + r * s};
}

// Visits the pixel centres of an ellipse's bounding box, clipped to the image.
template <class F>
void for_box_pixels(const Image& img, const RoundBox& e, F&& fn) {
    for (int y = std::max(0, first_in(e.y0)); y <= std::min(img.height() - 1, last_in(e.y1)); ++y)
        for (int x = std::max(0, first_in(e.x0)); x <= std::min(img.width() - 1, last_in(e.x1)); ++x) fn(x, y);
}

}  // namespace

void Draw::point(double x, double y, Color fill) {
    Painter p(_img, fill);
    p.pixel(int(std::lround(x)), int(std::lround(y)));
}

void Draw::line(const std::vector<Point>& pts, Color fill, int width) {
    Painter p(_img, fill);
    if (pts.size() == 1) thin_line(p, pts[0], pts[0]);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        if (width <= 1)
            thin_line(p, pts[i], pts[i + 1]);
        else
            wide_line(p, _img, pts[i], pts[i + 1], width);
    }
}

void Draw::rectangle(double x0, double y0, double x1, double y1, std::optional<Color> fill,
                     std::optional<Color> outline, int width) {
    draw_round_box(_img, pixel_box(x0, y0, x1, y1, "rectangle"), fill, outline, width);
}

void Draw::rounded_rectangle(double x0, double y0, double x1, double y1, double radius, std::optional<Color> fill,
                             std::optional<Color> outline, int width) {
    RoundBox b = pixel_box(x0, y0, x1, y1, "rounded_rectangle");
    const double half_w = (b.x1 - b.x0) / 2, half_h = (b.y1 - b.y0) / 2;
    radius = std::max(0.0, radius);
    if (radius >= half_w && radius >= half_h) {
        // Too large for both sides: the inscribed ellipse.
        b.rx = half_w;
        b.ry = half_h;
    } else {
        // Too large for one side: that side becomes a half circle.
        b.rx = b.ry = std::min({radius, half_w, half_h});
    }
    draw_round_box(_img, b, fill, outline, width);
}

void Draw::ellipse(double x0, double y0, double x1, double y1, std::optional<Color> fill, std::optional<Color> outline,
                   int width) {
    draw_round_box(_img, ellipse_box(x0, y0, x1, y1, "ellipse"), fill, outline, width);
}

void Draw::polygon(const std::vector<Point>& pts, std::optional<Color> fill, std::optional<Color> outline, int width) {
    if (pts.empty()) return;
    if (fill) {
        Painter p(_img, *fill);
        polygon_runs(pts, _img.height(), [&](int y, int a, int b) { p.run(y, a, b); });
    }
    if (outline && width > 0) {
        Painter p(_img, *outline);
        const auto mask = polygon_mask(pts, _img.width(), _img.height());
        paint_inner_band(p, mask, _img.width(), _img.height(), closed_edges(pts), width);
    }
}

void Draw::arc(double x0, double y0, double x1, double y1, double start, double end, Color fill, int width) {
    const RoundBox e = ellipse_box(x0, y0, x1, y1, "arc");
    if (width <= 0) return;
    Painter p(_img, fill);
    const RoundBox inner = e.inset(width);
    const Sector sector(start, end);
    const double cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
    for_box_pixels(_img, e, [&](int x, int y) {
        if (e.contains(x, y) && (inner.empty() || !inner.contains(x, y)) && sector.contains(x - cx, y - cy))
            p.pixel(x, y);
    });
}

void Draw::pieslice(double x0, double y0, double x1, double y1, double start, double end, std::optional<Color> fill,
                    std::optional<Color> outline, int width) {
    const RoundBox e = ellipse_box(x0, y0, x1, y1, "pieslice");
    const Sector sector(start, end);
    const double cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
    auto inside = [&](int x, int y) { return e.contains(x, y) && sector.contains(x - cx, y - cy); };
    if (fill) {
        Painter p(_img, *fill);
        for_box_pixels(_img, e, [&](int x, int y) {
            if (inside(x, y)) p.pixel(x, y);
        });
    }
    if (!outline || width <= 0) return;
    Painter p(_img, *outline);
    const RoundBox inner = e.inset(width);
    // The curved edge, then the two radii, each drawn inward into the slice.
    std::vector<uint8_t> mask(size_t(_img.width()) * size_t(_img.height()), 0);
    for_box_pixels(_img, e, [&](int x, int y) {
        if (!inside(x, y)) return;
        mask[size_t(y) * size_t(_img.width()) + size_t(x)] = 1;
        if (inner.empty() || !inner.contains(x, y)) p.pixel(x, y);
    });
    if (sector.full()) return;
    const Point c{cx, cy};
    const std::vector<Segment> radii = {{c, on_ellipse(e, start)}, {c, on_ellipse(e, start + sector.sweep)}};
    paint_inner_band(p, mask, _img.width(), _img.height(), radii, width);
}

}  // namespace raster
