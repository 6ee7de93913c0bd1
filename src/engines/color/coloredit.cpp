#include "engines/color/coloredit.h"

#include "toolkit/cv_switch.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/parallel.h"
#include "raster/pixel_ops.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace engines::color {

using raster::Mode;

namespace {

// ---- Per-pixel arithmetic, shared by the whole-plane routines and the row kernels ----------
// Everything stays in 32-bit floats, like the colour array itself. The hue work runs four pixels at a time
// in SIMD lanes; every lane operation (add, multiply, correctly rounded divide and square root, select)
// gives exactly the value the scalar operation would.

using V = cv::v_float32x4;
constexpr int kLanes = V::nlanes;

inline V vs(float x) { return cv::v_setall_f32(x); }

// The floored remainder: the result has the sign of the divisor (-90 mod 360 = 270).
inline float mod_floor(float a, float b) {
    float m = std::fmod(a, b);
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}
inline double mod_floor(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

// The same remainder lane by lane, for b > 0. Within (-b, 2b), where hue arithmetic stays, one add or
// subtract gives the exact result (a - b is exact for a in [b, 2b)); other lanes take fmod.
inline V mod_floor(V a, float b) {
    const V bv = vs(b), zero = vs(0);
    V out = cv::v_select(a < zero, a + bv, cv::v_select(a < bv, a, a - bv));
    const V fast = (a > zero - bv) & (a < bv + bv);
    if (!cv::v_check_all(fast)) {
        float in[kLanes], res[kLanes];
        cv::v_store(in, a);
        cv::v_store(res, out);
        for (int i = 0; i < kLanes; ++i)
            if (!(in[i] > -b && in[i] < 2 * b)) res[i] = mod_floor(in[i], b);
        out = cv::v_load(res);
    }
    return out;
}

inline float clip01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
inline V clip01(V v) { return cv::v_min(cv::v_max(v, vs(0)), vs(1)); }

// Clip to 0..255 and truncate toward zero (NaN reads as 0).
inline uint8_t to_byte(float v) { return v > 0 ? (v < 255 ? uint8_t(v) : uint8_t(255)) : uint8_t(0); }

inline float lum_px(float r, float g, float b) { return r * 0.299f + g * 0.587f + b * 0.114f; }
inline V lum(V r, V g, V b) { return r * vs(0.299f) + g * vs(0.587f) + b * vs(0.114f); }

struct Hsv {
    V h, s, v;
};

// Ties of the largest channel go to R first, then G.
inline Hsv rgb_to_hsv(V R, V G, V B) {
    const V k = vs(255.0f), zero = vs(0), eps = vs(1e-6f);
    const V r = R / k, g = G / k, b = B / k;
    // Dividing by 255 keeps the order, so the largest quotient is the largest channel divided.
    const V mx = cv::v_max(r, cv::v_max(g, b)), mn = cv::v_min(r, cv::v_min(g, b));
    const V d = mx - mn;
    const V by_r = mx == r, by_g = mx == g;
    const V q = cv::v_select(by_r, g - b, cv::v_select(by_g, b - r, r - g)) / d;
    // With R largest, q lies within -1..1, so the remainder by 6 is one conditional add.
    const V h6 = cv::v_select(by_r, cv::v_select(q < zero, q + vs(6.0f), q),
                              q + cv::v_select(by_g, vs(2.0f), vs(4.0f)));
    const V h = cv::v_select(d > eps, h6, zero) * vs(60.0f);
    const V s = cv::v_select(mx > eps, d / cv::v_max(mx, eps), zero);
    return {h, s, mx};
}

inline void hsv_to_rgb(V h, V s, V v, V& R, V& G, V& B) {
    h = mod_floor(h, 360.0f);
    const V c = v * s, m = v - c, zero = vs(0);
    // (h / 60) mod 2 for h in 0..360: subtracting whole multiples of 2 from 0..6 is exact.
    const V six = h / vs(60.0f), two = vs(2.0f);
    const V k2 = cv::v_select(six >= two, two, zero) + cv::v_select(six >= vs(4.0f), two, zero) +
                 cv::v_select(six >= vs(6.0f), two, zero);
    const V x = c * (vs(1.0f) - cv::v_abs(six - k2 - vs(1.0f)));
    // Sextants: [0,60) c x 0; [60,120) x c 0; [120,180) 0 c x; [180,240) 0 x c; [240,300) x 0 c; else c 0 x.
    const V lt60 = h < vs(60), lt120 = h < vs(120), lt180 = h < vs(180), lt240 = h < vs(240), lt300 = h < vs(300);
    const V r = cv::v_select(lt60, c, cv::v_select(lt120, x, cv::v_select(lt240, zero, cv::v_select(lt300, x, c))));
    const V g = cv::v_select(lt60, x, cv::v_select(lt180, c, cv::v_select(lt240, x, zero)));
    const V b = cv::v_select(lt120, zero, cv::v_select(lt180, x, cv::v_select(lt300, c, x)));
    R = (r + m) * vs(255.0f);
    G = (g + m) * vs(255.0f);
    B = (b + m) * vs(255.0f);
}

// Circular distance of two hues in degrees, 0..180.
inline V hue_dist(V h, float c) { return cv::v_abs(mod_floor(h - vs(c) + vs(180.0f), 360.0f) - vs(180.0f)); }
// 1 at distance 0, falling linearly to 0 at `width`.
inline V tri(V d, float width) { return clip01(vs(1.0f) - d / vs(width)); }

inline int padded(int n) { return (n + kLanes - 1) / kLanes * kLanes; }

// ---- Rows and threads -------------------------------------------------------------------

// Runs body(y0, y1) over stripes of rows; small images stay on the calling thread.
template <class Body>
void for_rows(int rows, int64_t pixels, Body&& body) {
    constexpr int64_t kPixelsPerStripe = 1 << 15;
    const int stripes = int(std::min<int64_t>(rows, std::max<int64_t>(1, pixels / kPixelsPerStripe)));
    if (stripes <= 1) {
        body(0, rows);
        return;
    }
    raster::parallel_for(cv::Range(0, rows), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

// One row of the colour array as three float planes, zero-padded to whole groups of 16 pixels so that
// kernels may always work on full lane groups.
constexpr int kGroup = 16;

struct RowPlanes {
    explicit RowPlanes(int w) : cap((w + kGroup - 1) / kGroup * kGroup), buf(size_t(cap) * 3, 0.0f) {}
    float* r() { return buf.data(); }
    float* g() { return buf.data() + cap; }
    float* b() { return buf.data() + 2 * size_t(cap); }
    int cap;
    std::vector<float> buf;
};

inline void widen16(cv::v_uint8x16 v, float* out) {
    cv::v_uint16x8 lo, hi;
    cv::v_expand(v, lo, hi);
    cv::v_uint32x4 a, b;
    cv::v_expand(lo, a, b);
    cv::v_store(out, cv::v_cvt_f32(cv::v_reinterpret_as_s32(a)));
    cv::v_store(out + 4, cv::v_cvt_f32(cv::v_reinterpret_as_s32(b)));
    cv::v_expand(hi, a, b);
    cv::v_store(out + 8, cv::v_cvt_f32(cv::v_reinterpret_as_s32(a)));
    cv::v_store(out + 12, cv::v_cvt_f32(cv::v_reinterpret_as_s32(b)));
}

// 16 values clipped to 0..255 and truncated toward zero (NaN reads as 0).
inline cv::v_uint8x16 narrow16(const float* p) {
    auto q = [p](int i) { return cv::v_trunc(cv::v_min(cv::v_max(cv::v_load(p + i), vs(0)), vs(255.0f))); };
    return cv::v_pack_u(cv::v_pack(q(0), q(4)), cv::v_pack(q(8), q(12)));
}

// n pixels of an 8-bit RGB (cn 3) or RGBA (cn 4) row into the planes.
void load_row(const uint8_t* src, int cn, int n, RowPlanes& p) {
    float *R = p.r(), *G = p.g(), *B = p.b();
    int x = 0;
    for (; x + kGroup <= n; x += kGroup) {
        cv::v_uint8x16 r, g, b, a;
        if (cn == 4) cv::v_load_deinterleave(src + 4 * x, r, g, b, a);
        else cv::v_load_deinterleave(src + 3 * x, r, g, b);
        widen16(r, R + x);
        widen16(g, G + x);
        widen16(b, B + x);
    }
    for (; x < n; ++x) R[x] = src[cn * x], G[x] = src[cn * x + 1], B[x] = src[cn * x + 2];
}

// n pixels of the planes as an RGBA row. The alpha comes from an RGBA row `rgba`, else from an alpha plane
// row `alpha`, else it is 255.
void store_row(RowPlanes& p, int n, const uint8_t* rgba, const uint8_t* alpha, uint8_t* out) {
    const float *R = p.r(), *G = p.g(), *B = p.b();
    int x = 0;
    for (; x + kGroup <= n; x += kGroup) {
        cv::v_uint8x16 a = cv::v_setall_u8(255), t0, t1, t2;
        if (rgba) cv::v_load_deinterleave(rgba + 4 * x, t0, t1, t2, a);
        else if (alpha) a = cv::v_load(alpha + x);
        cv::v_store_interleave(out + 4 * x, narrow16(R + x), narrow16(G + x), narrow16(B + x), a);
    }
    for (; x < n; ++x) {
        uint8_t* o = out + 4 * x;
        o[0] = to_byte(R[x]), o[1] = to_byte(G[x]), o[2] = to_byte(B[x]);
        o[3] = rgba ? rgba[4 * x + 3] : alpha ? alpha[x] : uint8_t(255);
    }
}

// ---- Entry and exit ---------------------------------------------------------------------

bool keeps_alpha(const Image& img) {
    return img.mode() == Mode::RGBA || img.mode() == Mode::LA || (img.mode() == Mode::P && img.has_transparency());
}

// The 8-bit pixels that the colour array mirrors exactly: RGBA when the alpha is kept, else RGB.
// RGB and RGBA inputs are used as they are, without a copy.
// The colour array an operation reads: `image` in the array's mode (the
// input itself when it already is, shared without a copy) and its pixels.
struct Entry {
    Image image;
    cv::Mat pix;
    bool alpha = false;
};

Entry enter_as(const Image& img, bool alpha) {
    raster::require_nonempty(img, "colour correction");
    const Mode mode = alpha ? Mode::RGBA : Mode::RGB;
    Entry e{img.mode() == mode ? img : raster::convert(img, mode), {}, alpha};
    // The array is only read.
    e.pix = raster::detail::pixels(e.image);
    return e;
}

Entry enter(const Image& img) { return enter_as(img, keeps_alpha(img)); }

// The two operations that work on a plain 8-bit picture keep the alpha of "RGBA" and "LA" inputs only.
Entry enter_local(const Image& img) { return enter_as(img, img.mode() == Mode::RGBA || img.mode() == Mode::LA); }

// The input's metadata on a result; a transparency entry no longer applies to an RGBA image.
Image finish(Image rgba, const Image& src) {
    rgba.info() = src.info();
    rgba.info().transparency.reset();
    return rgba;
}
Image finish(cv::Mat rgba, const Image& src) { return finish(Image(std::move(rgba), Mode::RGBA), src); }

Image neutral(const Image& img) { return raster::convert(img, Mode::RGBA); }

// Runs kernel(planes, n, y) over every row of the colour array form of `e` (changed in place) and leaves
// through the exit conversion.
template <class Kernel>
Image through_array(const Entry& e, const Image& src, Kernel&& kernel) {
    const int w = e.pix.cols, h = e.pix.rows, cn = e.pix.channels();
    cv::Mat out(h, w, CV_8UC4);
    for_rows(h, int64_t(w) * h, [&](int y0, int y1) {
        RowPlanes row(w);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = e.pix.ptr<uint8_t>(y);
            load_row(s, cn, w, row);
            kernel(row, w, y);
            store_row(row, w, e.alpha ? s : nullptr, nullptr, out.ptr<uint8_t>(y));
        }
    });
    return finish(std::move(out), src);
}

// fn(R, G, B) over lane groups of one row.
template <class Fn>
inline void each_group(RowPlanes& p, int n, Fn&& fn) {
    for (int x = 0; x < n; x += kLanes) {
        V R = cv::v_load(p.r() + x), G = cv::v_load(p.g() + x), B = cv::v_load(p.b() + x);
        fn(R, G, B, x);
        cv::v_store(p.r() + x, R), cv::v_store(p.g() + x, G), cv::v_store(p.b() + x, B);
    }
}

// A pixel-wise operation in HSV: fn(Hsv&) changes the planes of one lane group.
template <class Fn>
Image through_hsv(const Image& img, Fn&& fn) {
    return through_array(enter(img), img, [&](RowPlanes& row, int n, int) {
        each_group(row, n, [&](V& R, V& G, V& B, int) {
            Hsv p = rgb_to_hsv(R, G, B);
            fn(p);
            hsv_to_rgb(p.h, p.s, p.v, R, G, B);
        });
    });
}

// For operations in which each output channel depends only on the same input channel: fn(level, channel)
// gives the colour array's value after the operation. Evaluated once per level, then applied as a table.
template <class Fn>
Image through_tables(const Entry& e, const Image& src, Fn&& fn) {
    std::array<raster::Table, 4> t{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) t[size_t(c)][size_t(v)] = to_byte(fn(float(v), c));
    for (int v = 0; v < 256; ++v) t[3][size_t(v)] = uint8_t(v);
    const Image mapped = raster::point(e.image, std::span<const raster::Table>(t.data(), e.alpha ? 4 : 3));
    if (e.alpha) return finish(mapped, src);
    cv::Mat rgba;
    cv::cvtColor(mapped.mat(), rgba, cv::COLOR_RGB2RGBA);
    return finish(std::move(rgba), src);
}

// ---- Percentiles ------------------------------------------------------------------------

// The p-th percentile of n values by linear interpolation between order statistics; nth(k) returns the
// k-th and (k+1)-th smallest values (the same value twice at the top).
template <class Nth>
double percentile_of(size_t n, double p, Nth&& nth) {
    const double pos = std::clamp(p, 0.0, 100.0) / 100.0 * double(n - 1);
    const size_t k = std::min(size_t(pos), n - 1);
    const auto [a, b] = nth(k);
    return a + (pos - double(k)) * (b - a);
}

double percentile(std::vector<float>& vals, double p) {
    return percentile_of(vals.size(), p, [&](size_t k) {
        std::nth_element(vals.begin(), vals.begin() + ptrdiff_t(k), vals.end());
        const double a = vals[k];
        const double b = k + 1 < vals.size() ? *std::min_element(vals.begin() + ptrdiff_t(k) + 1, vals.end()) : a;
        return std::pair{a, b};
    });
}

using Histogram = std::array<int64_t, 256>;

double percentile(const Histogram& counts, double p) {
    int64_t n = 0;
    for (int64_t c : counts) n += c;
    auto level = [&](int64_t k) {  // the k-th smallest level
        int64_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += counts[size_t(v)];
            if (seen > k) return double(v);
        }
        return 255.0;
    };
    return percentile_of(size_t(n), p, [&](size_t k) {
        return std::pair{level(int64_t(k)), level(std::min<int64_t>(int64_t(k) + 1, n - 1))};
    });
}

// One histogram per colour channel of 8-bit RGB or RGBA pixels.
std::array<Histogram, 3> channel_histograms(const cv::Mat& pix) {
    std::array<Histogram, 3> total{};
    std::mutex lock;
    const int cn = pix.channels();
    for_rows(pix.rows, int64_t(pix.rows) * pix.cols, [&](int y0, int y1) {
        std::array<Histogram, 3> local{};
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = pix.ptr<uint8_t>(y);
            for (int x = 0; x < pix.cols; ++x, s += cn) ++local[0][s[0]], ++local[1][s[1]], ++local[2][s[2]];
        }
        std::lock_guard guard(lock);
        for (size_t c = 0; c < 3; ++c)
            for (size_t v = 0; v < 256; ++v) total[c][v] += local[c][v];
    });
    return total;
}

// The stretch factor for the range lo..hi, or 0 when the range is too narrow to stretch.
double stretch_scale(double lo, double hi) { return hi - lo < 0.001 ? 0.0 : 255.0 / (hi - lo); }
inline float stretched(float v, double lo, double scale) { return (v - float(lo)) * float(scale); }

}  // namespace

// ---- Shared routines --------------------------------------------------------------------

ColorArray detail::rgb_arr(const Image& img) {
    const Entry e = enter(img);
    ColorArray out;
    cv::Mat rgb = e.pix;
    if (e.alpha) {
        cv::cvtColor(e.pix, rgb, cv::COLOR_RGBA2RGB);
        cv::extractChannel(e.pix, out.alpha, 3);
    }
    rgb.convertTo(out.arr, CV_32F);
    return out;
}

Image detail::back(const cv::Mat& arr, const cv::Mat& a) {
    if (arr.empty() || arr.type() != CV_32FC3) throw raster::Error("colour array must be H x W x 3 floats");
    if (!a.empty() && (a.type() != CV_8UC1 || a.size() != arr.size()))
        throw raster::Error("alpha plane must be 8-bit and of the array's size");
    cv::Mat out(arr.rows, arr.cols, CV_8UC4);
    for_rows(arr.rows, int64_t(arr.total()), [&](int y0, int y1) {
        RowPlanes row(arr.cols);
        for (int y = y0; y < y1; ++y) {
            const float* p = arr.ptr<float>(y);
            for (int x = 0; x < arr.cols; ++x) row.r()[x] = p[3 * x], row.g()[x] = p[3 * x + 1], row.b()[x] = p[3 * x + 2];
            store_row(row, arr.cols, nullptr, a.empty() ? nullptr : a.ptr<uint8_t>(y), out.ptr<uint8_t>(y));
        }
    });
    return Image(std::move(out), Mode::RGBA);
}

Image detail::merge_local(const Image& rgb, const cv::Mat& a) {
    if (a.empty()) throw raster::Error("_merge_local needs an alpha plane");
    return raster::with_alpha(raster::convert(rgb, Mode::RGB), Image(a, Mode::L));
}

cv::Mat detail::lum(const cv::Mat& arr) {
    CV_Assert(arr.type() == CV_32FC3);
    cv::Mat l(arr.rows, arr.cols, CV_32FC1);
    for (int y = 0; y < arr.rows; ++y) {
        const float* p = arr.ptr<float>(y);
        float* d = l.ptr<float>(y);
        for (int x = 0; x < arr.cols; ++x, p += 3) d[x] = lum_px(p[0], p[1], p[2]);
    }
    return l;
}

HsvPlanes detail::rgb_to_hsv(const cv::Mat& arr) {
    CV_Assert(arr.type() == CV_32FC3);
    HsvPlanes out{cv::Mat(arr.size(), CV_32FC1), cv::Mat(arr.size(), CV_32FC1), cv::Mat(arr.size(), CV_32FC1)};
    std::vector<float> buf(size_t(padded(arr.cols)) * 3, 0.0f), h(buf.size() / 3), s(h.size()), v(h.size());
    for (int y = 0; y < arr.rows; ++y) {
        std::copy_n(arr.ptr<float>(y), size_t(arr.cols) * 3, buf.begin());
        for (int x = 0; x < arr.cols; x += kLanes) {
            V R, G, B;
            cv::v_load_deinterleave(buf.data() + 3 * x, R, G, B);
            const Hsv p = color::rgb_to_hsv(R, G, B);
            cv::v_store(h.data() + x, p.h);
            cv::v_store(s.data() + x, p.s);
            cv::v_store(v.data() + x, p.v);
        }
        std::copy_n(h.begin(), arr.cols, out.h.ptr<float>(y));
        std::copy_n(s.begin(), arr.cols, out.s.ptr<float>(y));
        std::copy_n(v.begin(), arr.cols, out.v.ptr<float>(y));
    }
    return out;
}

cv::Mat detail::hsv_to_rgb(const cv::Mat& h, const cv::Mat& s, const cv::Mat& v) {
    CV_Assert(h.type() == CV_32FC1 && s.type() == CV_32FC1 && v.type() == CV_32FC1);
    CV_Assert(h.size() == s.size() && h.size() == v.size());
    cv::Mat arr(h.size(), CV_32FC3);
    const size_t n = size_t(padded(h.cols));
    std::vector<float> hb(n, 0.0f), sb(n, 0.0f), vb(n, 0.0f), buf(n * 3);
    for (int y = 0; y < h.rows; ++y) {
        std::copy_n(h.ptr<float>(y), h.cols, hb.begin());
        std::copy_n(s.ptr<float>(y), h.cols, sb.begin());
        std::copy_n(v.ptr<float>(y), h.cols, vb.begin());
        for (int x = 0; x < h.cols; x += kLanes) {
            V R, G, B;
            color::hsv_to_rgb(cv::v_load(hb.data() + x), cv::v_load(sb.data() + x), cv::v_load(vb.data() + x), R, G, B);
            cv::v_store_interleave(buf.data() + 3 * x, R, G, B);
        }
        std::copy_n(buf.begin(), size_t(h.cols) * 3, arr.ptr<float>(y));
    }
    return arr;
}

CurveTable detail::lut_from_points(CurvePoints points) {
    if (points.empty()) throw std::invalid_argument("a curve needs at least one point");
    std::sort(points.begin(), points.end());
    if (points.front().first > 0) points.insert(points.begin(), {0.0, points.front().second});
    if (points.back().first < 255) points.emplace_back(255.0, points.back().second);
    CurveTable t{};
    for (int i = 0; i < 256; ++i) {
        const double x = i;
        double y;
        if (x <= points.front().first) {
            y = points.front().second;
        } else if (x >= points.back().first) {
            y = points.back().second;
        } else {
            // The last point at or left of x; the next one lies strictly right of it.
            const auto next = std::upper_bound(points.begin(), points.end(), x,
                                               [](double v, const auto& p) { return v < p.first; });
            const auto& [x0, y0] = *(next - 1);
            const auto& [x1, y1] = *next;
            y = (y1 - y0) / (x1 - x0) * (x - x0) + y0;
        }
        t[size_t(i)] = std::clamp(y, 0.0, 255.0);
    }
    return t;
}

cv::Mat detail::stretch(const cv::Mat& ch, double lo_p, double hi_p) {
    CV_Assert(ch.channels() == 1 && !ch.empty());
    cv::Mat f;
    ch.convertTo(f, CV_32F);
    if (!f.isContinuous()) f = f.clone();
    std::vector<float> vals(f.ptr<float>(0), f.ptr<float>(0) + f.total());
    const double lo = percentile(vals, lo_p), hi = percentile(vals, hi_p);
    const double scale = stretch_scale(lo, hi);
    if (scale == 0) return f;
    float* p = f.ptr<float>(0);
    for (size_t i = 0; i < f.total(); ++i) p[i] = stretched(p[i], lo, scale);
    return f;
}

// ---- Tone -------------------------------------------------------------------------------

Image temp_tint(const Image& img, double temp, double tint) {
    if (!temp && !tint) return neutral(img);
    const float kt = float(temp * 0.5), kg = float(tint * 0.4);
    return through_tables(enter(img), img, [&](float v, int c) {
        return c == 0 ? v + kt : c == 2 ? v - kt : v - kg;
    });
}

Image levels(const Image& img, double in_black, double in_white, double gamma, double out_black, double out_white) {
    const double black = in_black, white = std::max(in_black + 1, in_white);
    const bool power = std::fabs(gamma - 1.0) > 0.001;
    const float inv = float(1.0 / std::max(0.05, gamma));
    return through_tables(enter(img), img, [&](float v, int) {
        float norm = clip01((v - float(black)) / float(white - black));
        if (power) norm = std::pow(norm, inv);
        return float(out_black) + norm * float(out_white - out_black);
    });
}

Image curves(const Image& img, const CurvePoints& master, const CurvePoints& r, const CurvePoints& g,
             const CurvePoints& b) {
    // Tables as the colour array stores them (32-bit floats); an index is the value clipped and truncated.
    using FloatTable = std::array<float, 256>;
    auto build = [](const CurvePoints& pts) {
        std::optional<FloatTable> t;
        if (pts.empty()) return t;
        const CurveTable d = detail::lut_from_points(pts);
        t.emplace();
        for (size_t i = 0; i < 256; ++i) (*t)[i] = float(d[i]);
        return t;
    };
    const auto m = build(master);
    const std::array<std::optional<FloatTable>, 3> chan = {build(r), build(g), build(b)};
    return through_tables(enter(img), img, [&](float v, int c) {
        if (m) v = (*m)[to_byte(v)];
        if (chan[size_t(c)]) v = (*chan[size_t(c)])[to_byte(v)];
        return v;
    });
}

Image highlights_shadows(const Image& img, double highlights, double shadows, double whites, double blacks) {
    if (!highlights && !shadows && !whites && !blacks) return neutral(img);
    const float hi_k = float(highlights * 1.2), sh_k = float(shadows * 1.2), wt_k = float(whites), bk_k = float(blacks);
    return through_array(enter(img), img, [&](RowPlanes& row, int n, int) {
        each_group(row, n, [&](V& R, V& G, V& B, int) {
            const V l = lum(R, G, B) / vs(255.0f), one = vs(1.0f), two = vs(2.0f), four = vs(4.0f);
            const V sh_m = clip01(one - two * l), hi_m = clip01(two * (l - vs(0.5f)));
            const V bk_m = clip01(one - four * l), wt_m = clip01(four * (l - vs(0.75f)));
            const V off = sh_m * vs(sh_k) + hi_m * vs(hi_k) + bk_m * vs(bk_k) + wt_m * vs(wt_k);
            R = R + off, G = G + off, B = B + off;
        });
    });
}

Image color_balance(const Image& img, const Triple& shadows, const Triple& mids, const Triple& highs) {
    auto any = [](const Triple& t) { return t[0] || t[1] || t[2]; };
    if (!any(shadows) && !any(mids) && !any(highs)) return neutral(img);
    std::array<float, 3> ks{}, km{}, kh{};
    for (size_t c = 0; c < 3; ++c)
        ks[c] = float(shadows[c] * 0.6), km[c] = float(mids[c] * 0.6), kh[c] = float(highs[c] * 0.6);
    return through_array(enter(img), img, [&](RowPlanes& row, int n, int) {
        each_group(row, n, [&](V& R, V& G, V& B, int) {
            const V l = lum(R, G, B) / vs(255.0f), one = vs(1.0f), two = vs(2.0f), half = vs(0.5f);
            const V sh = clip01(one - two * l), hi = clip01(two * (l - half));
            const V mid = clip01(one - two * cv::v_abs(l - half));
            R = R + (sh * vs(ks[0]) + mid * vs(km[0]) + hi * vs(kh[0]));
            G = G + (sh * vs(ks[1]) + mid * vs(km[1]) + hi * vs(kh[1]));
            B = B + (sh * vs(ks[2]) + mid * vs(km[2]) + hi * vs(kh[2]));
        });
    });
}

// ---- Hue and saturation -----------------------------------------------------------------

Image hsl(const Image& img, const BandSettings& bands) {
    struct Active {
        float centre, shift, sat, light;
    };
    std::vector<Active> active;
    for (const auto& [id, vals] : bands) {
        if (!vals[0] && !vals[1] && !vals[2]) continue;
        const auto it = std::find_if(BANDS.begin(), BANDS.end(), [&](const Band& b) { return b.id == id; });
        if (it == BANDS.end()) throw std::invalid_argument("unknown colour band: " + std::to_string(int(id)));
        active.push_back({float(it->hue), float(vals[0]), float(vals[1]), float(vals[2])});
    }
    if (active.empty()) return neutral(img);
    return through_hsv(img, [&](Hsv& p) {
        V dh = vs(0), ds = vs(0), dl = vs(0);
        for (const Active& b : active) {
            const V w = tri(hue_dist(p.h, b.centre), 45.0f) * p.s;
            dh = dh + w * vs(b.shift) * vs(0.9f);
            ds = ds + w * vs(b.sat) / vs(100.0f);
            dl = dl + w * vs(b.light) / vs(100.0f);
        }
        const V lift = cv::v_select(dl > vs(0), vs(1.0f), vs(0));
        p.h = p.h + dh;
        p.s = clip01(p.s * (vs(1.0f) + ds));
        p.v = clip01(p.v * (vs(1.0f) + vs(0.6f) * dl) + vs(0.15f) * dl * lift);
    });
}

Image vibrance(const Image& img, double amount) {
    if (!amount) return neutral(img);
    const float k = float(amount / 100.0);
    if (k > 0)
        return through_hsv(img, [&](Hsv& p) {
            p.s = clip01(p.s + vs(k) * (vs(1.0f) - p.s) * cv::v_sqrt(p.s) * vs(1.6f));
        });
    return through_hsv(img, [&](Hsv& p) { p.s = clip01(p.s * vs(1.0f + k)); });
}

Image saturation(const Image& img, double amount) {
    if (!amount) return neutral(img);
    const float f = float(1.0 + amount / 100.0);
    return through_hsv(img, [&](Hsv& p) { p.s = clip01(p.s * vs(f)); });
}

Image point_color(const Image& img, double hue, double tolerance) {
    const float c = float(hue), width = float(std::max(1.0, tolerance));
    return through_hsv(img, [&](Hsv& p) { p.s = p.s * tri(hue_dist(p.h, c), width); });
}

Image replace_color(const Image& img, double src_hue, double dst_hue, double tolerance) {
    const float c = float(src_hue), width = float(std::max(1.0, tolerance));
    const float shift = float(mod_floor(dst_hue - src_hue + 540.0, 360.0) - 180.0);
    return through_hsv(img, [&](Hsv& p) {
        const V w = tri(hue_dist(p.h, c), width) * cv::v_select(p.s > vs(0.15f), vs(1.0f), vs(0));
        p.h = p.h + w * vs(shift);
    });
}

Image gradient_map(const Image& img, const Triple& dark, const Triple& mid, const Triple& light) {
    const Entry e = enter_local(img);
    // Grey levels are 8-bit, so the gradient is one table per channel.
    std::array<std::array<uint8_t, 256>, 3> lut{};
    for (int gl = 0; gl < 256; ++gl) {
        const double g = gl / 255.0;
        for (size_t c = 0; c < 3; ++c) {
            const double v = g <= 0.5 ? (mid[c] - dark[c]) / 0.5 * g + dark[c]
                                      : (light[c] - mid[c]) / 0.5 * (g - 0.5) + mid[c];
            lut[c][size_t(gl)] = raster::clip_trunc(v);
        }
    }
    const int cn = e.pix.channels();
    cv::Mat out(e.pix.size(), CV_8UC4);
    for_rows(e.pix.rows, int64_t(e.pix.total()), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = e.pix.ptr<uint8_t>(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < e.pix.cols; ++x, s += cn, d += 4) {
                const uint8_t gl = raster::luma(s[0], s[1], s[2]);
                d[0] = lut[0][gl], d[1] = lut[1][gl], d[2] = lut[2][gl];
                d[3] = e.alpha ? s[3] : uint8_t(255);
            }
        }
    });
    return finish(std::move(out), img);
}

// ---- Automatic --------------------------------------------------------------------------

Image auto_white_balance(const Image& img) {
    const Entry e = enter(img);
    const cv::Scalar means = cv::mean(e.pix);
    const double gray = (means[0] + means[1] + means[2]) / 3.0;
    std::array<float, 3> gain{};
    for (size_t c = 0; c < 3; ++c) gain[c] = float(gray / std::max(means[int(c)], 0.001));
    return through_tables(e, img, [&](float v, int c) { return v * gain[size_t(c)]; });
}

Image auto_levels(const Image& img) {
    // The colour array holds the 8-bit levels exactly, so each channel's percentiles come from its histogram.
    const Entry e = enter(img);
    const auto hist = channel_histograms(e.pix);
    std::array<double, 3> lo{}, scale{};
    for (size_t c = 0; c < 3; ++c) {
        lo[c] = percentile(hist[c], 0.5);
        scale[c] = stretch_scale(lo[c], percentile(hist[c], 99.5));
    }
    return through_tables(e, img, [&](float v, int c) {
        return scale[size_t(c)] == 0 ? v : stretched(v, lo[size_t(c)], scale[size_t(c)]);
    });
}

Image auto_contrast(const Image& img) {
    const Entry e = enter(img);
    const int w = e.pix.cols, cn = e.pix.channels();
    std::vector<float> lum(size_t(w) * size_t(e.pix.rows));
    for_rows(e.pix.rows, int64_t(lum.size()), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = e.pix.ptr<uint8_t>(y);
            float* d = lum.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x, s += cn) d[x] = lum_px(s[0], s[1], s[2]);
        }
    });
    const double lo = percentile(lum, 0.5), hi = percentile(lum, 99.5);
    const double scale = stretch_scale(lo, hi);
    if (scale == 0) return neutral(img);
    return through_tables(e, img, [&](float v, int) { return stretched(v, lo, scale); });
}

Image auto_color(const Image& img) { return auto_levels(auto_white_balance(img)); }

// ---- Detail -----------------------------------------------------------------------------

namespace {

// arr + (arr - blur(arr)) * amount / 100 * factor, with the blur taken of the 8-bit picture.
Image unsharp(const Image& img, double sigma, double amount, float factor) {
    const Entry e = enter(img);
    Image base = e.image;
    if (e.alpha) {
        cv::Mat rgb;
        cv::cvtColor(e.pix, rgb, cv::COLOR_RGBA2RGB);
        base = Image(std::move(rgb), Mode::RGB);
    }
    const Image blur = raster::gaussian_blur(base, sigma);
    const float k = float(amount / 100.0);
    return through_array(e, img, [&](RowPlanes& row, int n, int y) {
        RowPlanes b(n);
        load_row(blur.row(y), 3, n, b);
        each_group(row, n, [&](V& R, V& G, V& B, int x) {
            auto sharpened = [&](V v, const float* bl) { return v + (v - cv::v_load(bl + x)) * vs(k) * vs(factor); };
            R = sharpened(R, b.r()), G = sharpened(G, b.g()), B = sharpened(B, b.b());
        });
    });
}

}  // namespace

Image clarity(const Image& img, double amount) {
    if (!amount) return neutral(img);
    const double sigma = std::max(2, std::min(img.width(), img.height()) / 60);
    return unsharp(img, sigma, amount, 1.2f);
}

Image sharpen(const Image& img, double amount) {
    if (!amount) return neutral(img);
    return unsharp(img, 1.4, amount, 1.8f);
}

namespace {

// Non-local means of a BGR picture in bands of rows, one band a core. A
// pixel's result reads only the pixels within half the search window and half
// the patch of it, so each band is filtered with that margin around it and
// only its own rows are kept: the same pixels as one call over the whole
// picture, which OpenCV would spread over a few stripes only.
cv::Mat denoise_in_bands(const cv::Mat& bgr, float h, int search_window) {
    constexpr int kPatch = 7;
    const int margin = search_window / 2 + kPatch / 2;
    const int rows = bgr.rows;
    const int bands = std::clamp(cv::getNumThreads(), 1, std::max(1, rows / (2 * margin + 1)));
    cv::Mat out(bgr.size(), bgr.type());
    raster::parallel_for(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int b = r.start; b < r.end; ++b) {
            const int y0 = rows * b / bands, y1 = rows * (b + 1) / bands;
            const int from = std::max(0, y0 - margin), to = std::min(rows, y1 + margin);
            cv::Mat den;
            cv::fastNlMeansDenoisingColored(bgr.rowRange(from, to), den, h, h, kPatch, search_window);
            den.rowRange(y0 - from, y1 - from).copyTo(out.rowRange(y0, y1));
        }
    }, double(bands));
    return out;
}

}  // namespace

void prepare_noise_reduction() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!toolkit::opencv_enabled()) return;
        try {
            // The denoiser works in Lab from linear BGR: one pixel each way builds both tables.
            const cv::Mat px(1, 1, CV_8UC3, cv::Scalar(90, 120, 200));
            cv::Mat lab, back;
            cv::cvtColor(px, lab, cv::COLOR_LBGR2Lab);
            cv::cvtColor(lab, back, cv::COLOR_Lab2LBGR);
        } catch (const std::exception&) {
            // The first denoise then builds them itself, as it would have.
        }
    });
}

Image noise_reduce(const Image& img, double amount, int search_window) {
    if (!amount) return neutral(img);
    const Entry e = enter_local(img);
    cv::Mat alpha;
    const Image rgb = [&] {
        Image r = e.image;
        if (e.alpha) {
            cv::Mat rgb_mat;
            cv::cvtColor(e.pix, rgb_mat, cv::COLOR_RGBA2RGB);
            cv::extractChannel(e.pix, alpha, 3);
            r = Image(std::move(rgb_mat), Mode::RGB);
        }
        r.info() = {};  // no metadata, so no transparency entry can come back
        return r;
    }();
    auto leave = [&](const Image& out) {
        const Image res =
            alpha.empty() ? raster::convert(Image(out.view(), Mode::RGB), Mode::RGBA) : detail::merge_local(out, alpha);
        return finish(res, img);
    };
    const double t = std::min(1.0, amount);
    auto mix = [&](const Image& filtered) { return t >= 1.0 ? filtered : raster::blend(rgb, filtered, t); };

    if (toolkit::opencv_enabled()) {
        // Waits for a warm-up that is building the tables, or builds them
        // here once, before the bands would each build them at once.
        prepare_noise_reduction();
        try {
            cv::Mat bgr, den, den_rgb;
            cv::cvtColor(rgb.mat(), bgr, cv::COLOR_RGB2BGR);
            const float h = float(3.0 + 12.0 * amount);
            den = denoise_in_bands(bgr, h, std::max(1, search_window | 1));
            cv::cvtColor(den, den_rgb, cv::COLOR_BGR2RGB);
            return leave(mix(Image(std::move(den_rgb), Mode::RGB)));
        } catch (const std::exception&) {
            // Any failure of the denoiser falls through to the smoothing below.
        }
    }

    // Median then Gaussian smoothing, kept off the edges: where the grey level stands 32 or more levels
    // away from its blurred surroundings the input stays as it is.
    const Image smooth = raster::gaussian_blur(raster::median_filter(rgb, 3), 1.2);
    const Image gray = raster::convert(rgb, Mode::L);
    cv::Mat diff;
    cv::absdiff(gray.mat(), raster::gaussian_blur(gray, 2).mat(), diff);
    const Image edge = raster::point(Image(std::move(diff), Mode::L), raster::make_table([](int d) { return std::min(255, 8 * d); }));
    return leave(raster::composite(rgb, mix(smooth), edge));
}

}  // namespace engines::color
