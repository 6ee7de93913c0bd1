/*
 * Corrects the colour, tone and detail of images and returns the results as RGBA. An entry step
 * reduces the input to 8-bit pixels and notes whether its alpha is kept; finish later puts the
 * source's metadata on the result. In between, an operation takes one of three routes: a table per
 * channel when channels do not mix, a float kernel over rows when they do, or 8-bit filters and
 * lookups on plain RGB. Large images are split into row stripes that run in parallel, so a kernel
 * may write only to its own rows and must lock shared data. Many operations return a plain
 * conversion when their settings are zero.
 */
#include "features/coloredit.h"

#include "features/cv_switch.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>

namespace features::coloredit {

using raster::Mode;

namespace {

// ---- Per-pixel arithmetic, shared by the whole-plane routines and the row kernels ----------
// Everything stays in 32-bit floats, like the colour array itself.

// The floored remainder: the result has the sign of the divisor (-90 mod 360 = 270).
inline float mod_floor(float a, float b) {
    float m = std::fmod(a, b);
    // fmod keeps the sign of a, so a remainder of the wrong sign is moved by one divisor. Zero is
    // left alone, as adding b would give b itself, which lies outside the range.
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}
// The double version serves replace_color, which works out its hue shift before narrowing it to
// float.
inline double mod_floor(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

// NaN fails the first comparison and gives 0, the same rule as in to_byte.
inline float clip01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Clip to 0..255 and truncate toward zero (NaN reads as 0).
inline uint8_t to_byte(float v) { return v > 0 ? (v < 255 ? uint8_t(v) : uint8_t(255)) : uint8_t(0); }

// The weights add up to 1, so a grey pixel keeps its level. The result is not rounded.
inline float lum_px(float r, float g, float b) { return r * 0.299f + g * 0.587f + b * 0.114f; }

// Hue in degrees, saturation and value in 0..1. A kernel may push the hue out of 0..360, because
// hsv_to_rgb_px wraps it, but has to keep the other two in range itself.
struct Hsv {
    float h, s, v;
};

// Takes channels in 0..255. For (255, 128, 0) the maximum is red, d = 1 and (g - b) / d = 0.502,
// so the hue is about 30 degrees with saturation and value 1.
inline Hsv rgb_to_hsv_px(float R, float G, float B) {
    const float r = R / 255.0f, g = G / 255.0f, b = B / 255.0f;
    // The maximum is picked first and then divided just like r, g and b, so it equals one of them
    // bit for bit and the == tests below can be relied on.
    const float mx = std::max(R, std::max(G, B)) / 255.0f;
    const float mn = std::min(R, std::min(G, B)) / 255.0f;
    const float d = mx - mn;
    float h = 0;
    // Greys have no spread to divide by; they get hue 0 and, with d = 0, saturation 0.
    if (d > 1e-6f) {
        // With more blue than green the quotient is negative and wraps round: (255, 0, 128) gives
        // -0.502, then 5.498, so about 330 degrees. On a tie for the maximum, red is tested first,
        // then green.
        if (mx == r) h = mod_floor((g - b) / d, 6.0f);
        else if (mx == g) h = (b - r) / d + 2.0f;
        else h = (r - g) / d + 4.0f;
    }
    const float s = mx > 1e-6f ? d / std::max(mx, 1e-6f) : 0.0f;
    return {h * 60.0f, s, mx};
}

// Accepts a hue of any size and writes floats in 0..255 for s and v in 0..1. For h = 30, s = 1, v
// = 1: c = 1, x = 1 - |0.5 - 1| = 0.5 and m = 0, giving (255, 127.5, 0).
inline void hsv_to_rgb_px(float h, float s, float v, float* out) {
    h = mod_floor(h, 360.0f);
    const float c = v * s;
    const float x = c * (1.0f - std::fabs(mod_floor(h / 60.0f, 2.0f) - 1.0f));
    const float m = v - c;
    float r, g, b;
    // Each 60 degree sector gives c to the strongest channel, x to the middle one and 0 to the
    // weakest; adding m then lifts all three to the wanted value.
    if (h < 60) r = c, g = x, b = 0;
    else if (h < 120) r = x, g = c, b = 0;
    else if (h < 180) r = 0, g = c, b = x;
    else if (h < 240) r = 0, g = x, b = c;
    else if (h < 300) r = x, g = 0, b = c;
    else r = c, g = 0, b = x;
    out[0] = (r + m) * 255.0f;
    out[1] = (g + m) * 255.0f;
    out[2] = (b + m) * 255.0f;
}

// Circular distance of two hues in degrees, 0..180.
inline float hue_dist(float h, float c) { return std::fabs(mod_floor(h - c + 180.0f, 360.0f) - 180.0f); }
// 1 at distance 0, falling linearly to 0 at `width`.
inline float tri(float d, float width) { return clip01(1.0f - d / width); }

// ---- Rows and threads -------------------------------------------------------------------

// Runs body(y0, y1) over stripes of rows; small images stay on the calling thread.
template <class Body>
void for_rows(int rows, int64_t pixels, Body&& body) {
    constexpr int64_t kPixelsPerStripe = 1 << 16;
    // One stripe per 65536 pixels, but no more than there are rows. 300x200 is 60000 pixels, which
    // divides to 0 and is raised to 1; 1000x500 gives 7.
    const int stripes = int(std::min<int64_t>(rows, std::max<int64_t>(1, pixels / kPixelsPerStripe)));
    if (stripes <= 1) {
        body(0, rows);
        return;
    }
    // Stripes cover separate rows but may run at the same time, in no fixed order.
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

// Reads the first three of cn channels, so the same loop serves RGB and RGBA rows; alpha is
// skipped here and picked up again in store_row.
inline void load_row(const uint8_t* src, int cn, int n, float* px) {
    for (int x = 0; x < n; ++x, src += cn, px += 3) {
        px[0] = src[0];
        px[1] = src[1];
        px[2] = src[2];
    }
}

// Writes n pixels as RGBA; alpha from `alpha` (stride `astep`) or 255 when it is null.
inline void store_row(const float* px, int n, const uint8_t* alpha, int astep, uint8_t* out) {
    for (int x = 0; x < n; ++x, px += 3, out += 4) {
        out[0] = to_byte(px[0]);
        out[1] = to_byte(px[1]);
        out[2] = to_byte(px[2]);
        // The stride lets alpha come from inside an RGBA row (4) or from a plane of its own (1).
        out[3] = alpha ? alpha[size_t(x) * size_t(astep)] : uint8_t(255);
    }
}

// ---- Entry and exit ---------------------------------------------------------------------

bool keeps_alpha(const Image& img) {
    // A palette image counts only if it carries a transparency entry; without one it goes the
    // opaque RGB way.
    return img.mode() == Mode::RGBA || img.mode() == Mode::LA || (img.mode() == Mode::P && img.has_transparency());
}

// The 8-bit pixels that the colour array mirrors exactly: RGBA when the alpha is kept, else RGB.
// RGB and RGBA inputs are used as they are, without a copy.
struct Entry {
    // May share its pixels with the caller's image, so it must only be read.
    cv::Mat pix;
    bool alpha = false;
};

Entry enter(const Image& img) {
    raster::require_nonempty(img, "colour correction");
    if (keeps_alpha(img))
        return {img.mode() == Mode::RGBA ? img.mat() : raster::convert(img, Mode::RGBA).mat(), true};
    return {img.mode() == Mode::RGB ? img.mat() : raster::convert(img, Mode::RGB).mat(), false};
}

// The input's metadata on a result; a transparency entry no longer applies to an RGBA image.
Image finish(cv::Mat rgba, const Image& src) {
    Image out(std::move(rgba), Mode::RGBA);
    out.info() = src.info();
    out.info().transparency.reset();
    return out;
}

// The result for settings that change nothing. It is RGBA like the corrected images, so callers
// get one mode either way.
Image neutral(const Image& img) { return raster::convert(img, Mode::RGBA); }

// Runs kernel(px, n, y) over every row of the colour array form of `e` (interleaved float RGB, changed in
// place) and leaves through the exit conversion.
template <class Kernel>
Image through_array(const Entry& e, const Image& src, Kernel&& kernel) {
    const int w = e.pix.cols, h = e.pix.rows, cn = e.pix.channels();
    cv::Mat out(h, w, CV_8UC4);
    for_rows(h, int64_t(w) * h, [&](int y0, int y1) {
        // One buffer per stripe, reused for its rows; a buffer outside the lambda would be shared
        // between threads.
        std::vector<float> buf(size_t(w) * 3);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = e.pix.ptr<uint8_t>(y);
            load_row(s, cn, w, buf.data());
            kernel(buf.data(), w, y);
            // s + 3 is the alpha byte of the first pixel, and the stride of 4 steps from one alpha
            // to the next. Alpha thus bypasses the kernel unchanged.
            store_row(buf.data(), w, e.alpha ? s + 3 : nullptr, 4, out.ptr<uint8_t>(y));
        }
    });
    return finish(out, src);
}

// A pixel-wise kernel over HSV: fn(Hsv&) changes the planes of one pixel.
template <class Fn>
Image through_hsv(const Image& img, Fn&& fn) {
    // Converts to HSV and back pixel by pixel within the row buffer; values that end up outside
    // 0..255 are clipped when the row is stored.
    return through_array(enter(img), img, [&](float* px, int n, int) {
        for (int x = 0; x < n; ++x, px += 3) {
            Hsv p = rgb_to_hsv_px(px[0], px[1], px[2]);
            fn(p);
            hsv_to_rgb_px(p.h, p.s, p.v, px);
        }
    });
}

// For operations in which each output channel depends only on the same input channel: fn(level, channel)
// gives the colour array's value after the operation. Evaluated once per level, then applied as a table.
template <class Fn>
Image through_tables(const Entry& e, const Image& src, Fn&& fn) {
    // fn runs 768 times whatever the image size. It must depend on nothing but level and channel,
    // since pixels of equal level share one entry.
    std::array<raster::Table, 4> t{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) t[size_t(c)][size_t(v)] = to_byte(fn(float(v), c));
    // Identity table, so alpha passes through as it is.
    for (int v = 0; v < 256; ++v) t[3][size_t(v)] = uint8_t(v);
    const Image pix(e.pix, e.alpha ? Mode::RGBA : Mode::RGB);
    // The number of tables has to match the channels of pix: four with alpha, three without.
    const Image mapped = raster::point(pix, std::span<const raster::Table>(t.data(), e.alpha ? 4 : 3));
    if (e.alpha) return finish(mapped.mat(), src);
    cv::Mat rgba;
    // RGB results have no alpha to carry over; the conversion adds a fully opaque one.
    cv::cvtColor(mapped.mat(), rgba, cv::COLOR_RGB2RGBA);
    return finish(rgba, src);
}

// ---- Percentiles ------------------------------------------------------------------------

// The p-th percentile of n values by linear interpolation between order statistics; nth(k) returns the
// k-th and (k+1)-th smallest values (the same value twice at the top).
template <class Nth>
double percentile_of(size_t n, double p, Nth&& nth) {
    // n must be at least 1, since n - 1 wraps round for 0. For n = 4 and p = 50 the position is
    // 1.5, so the result lies halfway between the second and third smallest values.
    const double pos = std::clamp(p, 0.0, 100.0) / 100.0 * double(n - 1);
    const size_t k = std::min(size_t(pos), n - 1);
    const auto [a, b] = nth(k);
    return a + (pos - double(k)) * (b - a);
}

// Reorders vals, so pass a copy if the pixel order matters. Repeated calls on the same vector are
// fine, because only the order changes and not the values.
double percentile(std::vector<float>& vals, double p) {
    return percentile_of(vals.size(), p, [&](size_t k) {
        std::nth_element(vals.begin(), vals.begin() + ptrdiff_t(k), vals.end());
        const double a = vals[k];
        // nth_element leaves nothing smaller than vals[k] behind position k, so the minimum of
        // that tail is the next value in sorted order, without a full sort.
        const double b = k + 1 < vals.size() ? *std::min_element(vals.begin() + ptrdiff_t(k) + 1, vals.end()) : a;
        return std::pair{a, b};
    });
}

using Histogram = std::array<int64_t, 256>;

double percentile(const Histogram& counts, double p) {
    int64_t n = 0;
    for (int64_t c : counts) n += c;
    auto level = [&](int64_t k) {  // the k-th smallest level
        // k counts from 0. With two pixels of level 0 and three of level 5, k = 1 stops at level 0
        // and k = 2 at level 5.
        int64_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += counts[size_t(v)];
            if (seen > k) return double(v);
        }
        return 255.0;
    };
    return percentile_of(size_t(n), p, [&](size_t k) {
        // At the top rank k + 1 would pass the last pixel, so it is held at n - 1 and both values
        // agree.
        return std::pair{level(int64_t(k)), level(std::min<int64_t>(int64_t(k) + 1, n - 1))};
    });
}

// One histogram per colour channel of 8-bit RGB or RGBA pixels.
std::array<Histogram, 3> channel_histograms(const cv::Mat& pix) {
    std::array<Histogram, 3> total{};
    std::mutex lock;
    const int cn = pix.channels();
    for_rows(pix.rows, int64_t(pix.rows) * pix.cols, [&](int y0, int y1) {
        // Each stripe counts into its own histograms and adds them to the total once at the end,
        // so the lock is taken once per stripe and not per pixel.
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
// Maps lo to 0 and the upper limit to 255. For a range of 20..220 the scale is 1.275 and 120
// becomes 127.5. Values outside the range go below 0 or above 255 and are not clipped here.
inline float stretched(float v, double lo, double scale) { return (v - float(lo)) * float(scale); }

}  // namespace

// ---- Shared routines --------------------------------------------------------------------

ColorArray _rgb_arr(const Image& img) {
    // Gives the float form that _back turns into an image again. The alpha plane stays empty when
    // the input keeps no alpha, and _back reads an empty plane as opaque.
    const Entry e = enter(img);
    ColorArray out;
    out.arr.create(e.pix.rows, e.pix.cols, CV_32FC3);
    for_rows(e.pix.rows, int64_t(e.pix.rows) * e.pix.cols, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) load_row(e.pix.ptr<uint8_t>(y), e.pix.channels(), e.pix.cols, out.arr.ptr<float>(y));
    });
    if (e.alpha) cv::extractChannel(e.pix, out.alpha, 3);
    return out;
}

// Clips and truncates the floats through store_row. The result carries no metadata from a source
// image, unlike those that pass through finish.
Image _back(const cv::Mat& arr, const cv::Mat& a) {
    // The row loops below read raw float pointers, so a wrong type or size has to be refused
    // before them.
    if (arr.empty() || arr.type() != CV_32FC3) throw raster::Error("colour array must be H x W x 3 floats");
    if (!a.empty() && (a.type() != CV_8UC1 || a.size() != arr.size()))
        throw raster::Error("alpha plane must be 8-bit and of the array's size");
    cv::Mat out(arr.rows, arr.cols, CV_8UC4);
    for_rows(arr.rows, int64_t(arr.rows) * arr.cols, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            store_row(arr.ptr<float>(y), arr.cols, a.empty() ? nullptr : a.ptr<uint8_t>(y), 1, out.ptr<uint8_t>(y));
    });
    return Image(out, Mode::RGBA);
}

// Puts an alpha plane back on a picture that was processed without it; any alpha rgb itself has is
// dropped by the conversion.
Image _merge_local(const Image& rgb, const cv::Mat& a) {
    if (a.empty()) throw raster::Error("_merge_local needs an alpha plane");
    return raster::with_alpha(raster::convert(rgb, Mode::RGB), Image(a, Mode::L));
}

// Same unit as the input, so 0..255 for ordinary arrays, in one float plane of equal size.
cv::Mat _lum(const cv::Mat& arr) {
    CV_Assert(arr.type() == CV_32FC3);
    cv::Mat l(arr.rows, arr.cols, CV_32FC1);
    for (int y = 0; y < arr.rows; ++y) {
        const float* p = arr.ptr<float>(y);
        float* d = l.ptr<float>(y);
        for (int x = 0; x < arr.cols; ++x, p += 3) d[x] = lum_px(p[0], p[1], p[2]);
    }
    return l;
}

// The whole-plane form of rgb_to_hsv_px: hue in degrees, saturation and value in 0..1, in three
// separate planes.
HsvPlanes _rgb_to_hsv(const cv::Mat& arr) {
    CV_Assert(arr.type() == CV_32FC3);
    HsvPlanes out{cv::Mat(arr.size(), CV_32FC1), cv::Mat(arr.size(), CV_32FC1), cv::Mat(arr.size(), CV_32FC1)};
    for (int y = 0; y < arr.rows; ++y) {
        const float* p = arr.ptr<float>(y);
        for (int x = 0; x < arr.cols; ++x, p += 3) {
            const Hsv q = rgb_to_hsv_px(p[0], p[1], p[2]);
            out.h.ptr<float>(y)[x] = q.h;
            out.s.ptr<float>(y)[x] = q.s;
            out.v.ptr<float>(y)[x] = q.v;
        }
    }
    return out;
}

cv::Mat _hsv_to_rgb(const cv::Mat& h, const cv::Mat& s, const cv::Mat& v) {
    CV_Assert(h.type() == CV_32FC1 && s.type() == CV_32FC1 && v.type() == CV_32FC1);
    // All three planes are read at the same x and y, so they must agree in size. The floats
    // returned are not clipped.
    CV_Assert(h.size() == s.size() && h.size() == v.size());
    cv::Mat arr(h.size(), CV_32FC3);
    for (int y = 0; y < h.rows; ++y) {
        float* p = arr.ptr<float>(y);
        for (int x = 0; x < h.cols; ++x, p += 3) hsv_to_rgb_px(h.ptr<float>(y)[x], s.ptr<float>(y)[x], v.ptr<float>(y)[x], p);
    }
    return arr;
}

// Takes the points by value because it sorts and extends them. With points (0, 0), (128, 160) and
// (255, 255), entry 64 is 160 / 128 * 64 = 80.
CurveTable _lut_from_points(CurvePoints points) {
    if (points.empty()) throw std::invalid_argument("a curve needs at least one point");
    std::sort(points.begin(), points.end());
    // Missing ends are filled with the nearest point's output, so the curve runs flat outside the
    // given points. A single point (100, 50) gives 50 everywhere.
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
            // Where inner points share an x, the last in sort order is taken, which makes a step:
            // with (100, 20) and (100, 200), entry 99 heads for 20 and entry 100 is 200.
            const auto& [x0, y0] = *(next - 1);
            const auto& [x1, y1] = *next;
            y = (y1 - y0) / (x1 - x0) * (x - x0) + y0;
        }
        // Points may have outputs beyond 0..255, so each entry is clamped.
        t[size_t(i)] = std::clamp(y, 0.0, 255.0);
    }
    return t;
}

// Returns floats: the channel stretched between its two percentiles, or unchanged when they lie
// too close together. The stretched values are not clipped.
cv::Mat _stretch(const cv::Mat& ch, double lo_p, double hi_p) {
    CV_Assert(ch.channels() == 1 && !ch.empty());
    cv::Mat f;
    ch.convertTo(f, CV_32F);
    // Rows must follow each other without gaps, since the code below walks the plane through one
    // pointer.
    if (!f.isContinuous()) f = f.clone();
    // A copy, because percentile reorders its input and f has to keep its pixel order.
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
    // Positive temp raises red and lowers blue equally, and positive tint lowers green. With temp
    // 20 and tint 10, red gains 10, blue loses 10 and green loses 4.
    const float kt = float(temp * 0.5), kg = float(tint * 0.4);
    return through_tables(enter(img), img, [&](float v, int c) {
        return c == 0 ? v + kt : c == 2 ? v - kt : v - kg;
    });
}

// Input 50..200 with gamma 2 and output 0..255 takes 125 to 0.5, then to 0.5^0.5 = 0.707, then to
// 180. An output black above the output white inverts the picture.
Image levels(const Image& img, double in_black, double in_white, double gamma, double out_black, double out_white) {
    // White is kept at least one level above black, so the division below never meets zero.
    const double black = in_black, white = std::max(in_black + 1, in_white);
    const bool power = std::fabs(gamma - 1.0) > 0.001;
    // The floor of 0.05 limits the exponent to 20 and keeps a gamma of zero or less from reaching
    // the division.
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
        // No points means no table, and the kernel then passes the channel through as it is.
        if (pts.empty()) return t;
        const CurveTable d = _lut_from_points(pts);
        t.emplace();
        for (size_t i = 0; i < 256; ++i) (*t)[i] = float(d[i]);
        return t;
    };
    const auto m = build(master);
    const std::array<std::optional<FloatTable>, 3> chan = {build(r), build(g), build(b)};
    return through_tables(enter(img), img, [&](float v, int c) {
        // The master curve runs first and the channel curve reads its result. If the master takes
        // 100 to 150.7, the red curve is looked up at 150.
        if (m) v = (*m)[to_byte(v)];
        if (chan[size_t(c)]) v = (*chan[size_t(c)])[to_byte(v)];
        return v;
    });
}

Image highlights_shadows(const Image& img, double highlights, double shadows, double whites, double blacks) {
    if (!highlights && !shadows && !whites && !blacks) return neutral(img);
    // Factors are worked out once outside the kernel, in the float type the rows use.
    const float hi_k = float(highlights * 1.2), sh_k = float(shadows * 1.2), wt_k = float(whites), bk_k = float(blacks);
    return through_array(enter(img), img, [&](float* px, int n, int) {
        for (int x = 0; x < n; ++x, px += 3) {
            const float l = lum_px(px[0], px[1], px[2]) / 255.0f;
            // Weights by luminance: shadows fade out at 0.5 and highlights start there, while
            // blacks end at 0.25 and whites start at 0.75. At l = 0.1 the shadow weight is 0.8 and
            // the black weight 0.6.
            const float sh_m = clip01(1.0f - 2.0f * l), hi_m = clip01(2.0f * (l - 0.5f));
            const float bk_m = clip01(1.0f - 4.0f * l), wt_m = clip01(4.0f * (l - 0.75f));
            const float off = sh_m * sh_k + hi_m * hi_k + bk_m * bk_k + wt_m * wt_k;
            // The same offset goes to all three channels, so their differences stay as they were
            // until clipping.
            px[0] += off;
            px[1] += off;
            px[2] += off;
        }
    });
}

Image color_balance(const Image& img, const Triple& shadows, const Triple& mids, const Triple& highs) {
    auto any = [](const Triple& t) { return t[0] || t[1] || t[2]; };
    if (!any(shadows) && !any(mids) && !any(highs)) return neutral(img);
    std::array<float, 3> ks{}, km{}, kh{};
    for (size_t c = 0; c < 3; ++c)
        ks[c] = float(shadows[c] * 0.6), km[c] = float(mids[c] * 0.6), kh[c] = float(highs[c] * 0.6);
    return through_array(enter(img), img, [&](float* px, int n, int) {
        for (int x = 0; x < n; ++x, px += 3) {
            const float l = lum_px(px[0], px[1], px[2]) / 255.0f;
            const float sh = clip01(1.0f - 2.0f * l), hi = clip01(2.0f * (l - 0.5f));
            // The three weights add up to 1 at any luminance from 0 to 1: l = 0.25 gives 0.5
            // shadows, 0.5 mids and 0 highlights. Equal settings in all ranges therefore shift the
            // picture evenly.
            const float mid = clip01(1.0f - 2.0f * std::fabs(l - 0.5f));
            for (size_t c = 0; c < 3; ++c) px[c] += sh * ks[c] + mid * km[c] + hi * kh[c];
        }
    });
}

// ---- Hue and saturation -----------------------------------------------------------------

Image hsl(const Image& img, const BandSettings& bands) {
    struct Active {
        float centre, shift, sat, light;
    };
    std::vector<Active> active;
    for (const auto& [label, vals] : bands) {
        // Bands at zero are dropped before the lookup, so an unknown label throws only if it has a
        // setting.
        if (!vals[0] && !vals[1] && !vals[2]) continue;
        const auto it = std::find_if(BANDS.begin(), BANDS.end(), [&](const Band& b) { return b.label == label; });
        if (it == BANDS.end()) throw std::invalid_argument("unknown colour band: " + label);
        active.push_back({float(it->hue), float(vals[0]), float(vals[1]), float(vals[2])});
    }
    if (active.empty()) return neutral(img);
    return through_hsv(img, [&](Hsv& p) {
        float dh = 0, ds = 0, dl = 0;
        for (const Active& b : active) {
            // The weight falls to 0 at 45 degrees from the band's centre and grows with
            // saturation, so greys stay put. At 15 degrees and s = 0.6 it is 0.667 * 0.6 = 0.4,
            // and a shift of 50 turns the hue by 18 degrees.
            const float w = tri(hue_dist(p.h, b.centre), 45.0f) * p.s;
            dh += w * b.shift * 0.9f;
            ds += w * b.sat / 100.0f;
            dl += w * b.light / 100.0f;
        }
        // Applied after the loop, so every band is weighed against the pixel's original hue and
        // saturation and the band order hardly matters.
        p.h += dh;
        p.s = clip01(p.s * (1.0f + ds));
        // Brightening also adds a fixed lift, which moves pixels whose value is near 0; darkening
        // only scales. With dl = 0.5, v = 0.2 becomes 0.26 + 0.075 = 0.335.
        p.v = clip01(p.v * (1.0f + 0.6f * dl) + 0.15f * dl * (dl > 0 ? 1.0f : 0.0f));
    });
}

Image vibrance(const Image& img, double amount) {
    if (!amount) return neutral(img);
    const float k = float(amount / 100.0);
    if (k > 0)
        return through_hsv(img, [&](Hsv& p) { p.s = clip01(p.s + k * (1.0f - p.s) * std::sqrt(p.s) * 1.6f); });
    // Negative amounts scale evenly, down to grey at -100.
    return through_hsv(img, [&](Hsv& p) { p.s = clip01(p.s * (1.0f + k)); });
}

Image saturation(const Image& img, double amount) {
    if (!amount) return neutral(img);
    // 50 gives a factor of 1.5 and -100 gives 0. Anything lower makes the factor negative, which
    // the clip turns into grey.
    const float f = float(1.0 + amount / 100.0);
    return through_hsv(img, [&](Hsv& p) { p.s = clip01(p.s * f); });
}

Image point_color(const Image& img, double hue, double tolerance) {
    // The tolerance is the divisor in tri, so it is held at 1 or more.
    const float c = float(hue), width = float(std::max(1.0, tolerance));
    // Colours fade to grey with distance from the chosen hue: at tolerance 40, a pixel 20 degrees
    // away keeps half its saturation.
    return through_hsv(img, [&](Hsv& p) { p.s *= tri(hue_dist(p.h, c), width); });
}

Image replace_color(const Image& img, double src_hue, double dst_hue, double tolerance) {
    const float c = float(src_hue), width = float(std::max(1.0, tolerance));
    // Takes the shorter way round the circle, in -180..180. From 350 to 10: -340 + 540 = 200,
    // minus 180 is +20. From 10 to 350: 880 mod 360 = 160, minus 180 is -20.
    const float shift = float(mod_floor(dst_hue - src_hue + 540.0, 360.0) - 180.0);
    return through_hsv(img, [&](Hsv& p) {
        // Pixels with a saturation of 0.15 or less are left out, since the hue of a near-grey says
        // little.
        const float w = tri(hue_dist(p.h, c), width) * (p.s > 0.15f ? 1.0f : 0.0f);
        p.h += w * shift;
    });
}

namespace {

// The input as plain 8-bit RGB, with its alpha set aside only for "RGBA" and "LA" inputs.
struct LocalEntry {
    Image rgb;
    cv::Mat alpha;
};

LocalEntry enter_local(const Image& img) {
    raster::require_nonempty(img, "colour correction");
    LocalEntry e;
    cv::Mat rgb;
    if (img.mode() == Mode::RGBA || img.mode() == Mode::LA) {
        const Image rgba = img.mode() == Mode::RGBA ? img : raster::convert(img, Mode::RGBA);
        // Taken out before the RGB conversion, so the filters never see it and leave_local can put
        // it back unchanged.
        cv::extractChannel(rgba.mat(), e.alpha, 3);
        cv::cvtColor(rgba.mat(), rgb, cv::COLOR_RGBA2RGB);
    } else {
        rgb = img.mode() == Mode::RGB ? img.mat() : raster::convert(img, Mode::RGB).mat();
    }
    e.rgb = Image(rgb, Mode::RGB);  // no metadata, so no transparency entry can come back
    return e;
}

Image leave_local(const Image& out, const LocalEntry& e, const Image& src) {
    // Expects out in RGB and at the source's size, as the alpha plane is merged pixel for pixel.
    // finish then restores the metadata that enter_local left behind.
    Image res = e.alpha.empty() ? raster::convert(Image(out.mat(), Mode::RGB), Mode::RGBA) : _merge_local(out, e.alpha);
    return finish(res.mat(), src);
}

}  // namespace

Image gradient_map(const Image& img, const Triple& dark, const Triple& mid, const Triple& light) {
    const LocalEntry e = enter_local(img);
    // Grey levels are 8-bit, so the gradient is one table per channel.
    std::array<std::array<uint8_t, 256>, 3> lut{};
    for (int gl = 0; gl < 256; ++gl) {
        const double g = gl / 255.0;
        for (size_t c = 0; c < 3; ++c) {
            // Two straight pieces that meet at mid for g = 0.5. With dark 0, mid 100 and light
            // 255, grey 51 (g = 0.2) gives 40 and grey 204 (g = 0.8) gives 193.
            const double v = g <= 0.5 ? (mid[c] - dark[c]) / 0.5 * g + dark[c] : (light[c] - mid[c]) / 0.5 * (g - 0.5) + mid[c];
            lut[c][size_t(gl)] = raster::clip_trunc(v);
        }
    }
    const cv::Mat& src = e.rgb.mat();
    cv::Mat out(src.size(), CV_8UC3);
    for_rows(src.rows, int64_t(src.rows) * src.cols, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = src.ptr<uint8_t>(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < src.cols; ++x, s += 3, d += 3) {
                const uint8_t gl = raster::luma(s[0], s[1], s[2]);
                d[0] = lut[0][gl], d[1] = lut[1][gl], d[2] = lut[2][gl];
            }
        }
    });
    return leave_local(Image(out, Mode::RGB), e, img);
}

// ---- Automatic --------------------------------------------------------------------------

Image auto_white_balance(const Image& img) {
    const Entry e = enter(img);
    // With alpha there is a fourth mean, which is ignored. Transparent pixels still count towards
    // the other three.
    const cv::Scalar means = cv::mean(e.pix);
    const double gray = (means[0] + means[1] + means[2]) / 3.0;
    std::array<float, 3> gain{};
    // Scales each channel so that its average meets the common grey. Averages of 120, 100 and 80
    // give grey 100 and gains of 0.83, 1 and 1.25. The floor avoids dividing by zero for an empty
    // channel.
    for (size_t c = 0; c < 3; ++c) gain[c] = float(gray / std::max(means[int(c)], 0.001));
    return through_tables(e, img, [&](float v, int c) { return v * gain[size_t(c)]; });
}

Image auto_levels(const Image& img) {
    // The colour array holds the 8-bit levels exactly, so each channel's percentiles come from its histogram.
    const Entry e = enter(img);
    const auto hist = channel_histograms(e.pix);
    std::array<double, 3> lo{}, scale{};
    for (size_t c = 0; c < 3; ++c) {
        // The lowest and highest half percent of pixels are left out, so a few stray extremes
        // cannot set the range.
        lo[c] = percentile(hist[c], 0.5);
        scale[c] = stretch_scale(lo[c], percentile(hist[c], 99.5));
    }
    return through_tables(e, img, [&](float v, int c) {
        // A nearly flat channel has scale 0 and keeps its values, while the others are still
        // stretched.
        return scale[size_t(c)] == 0 ? v : stretched(v, lo[size_t(c)], scale[size_t(c)]);
    });
}

Image auto_contrast(const Image& img) {
    const Entry e = enter(img);
    const int w = e.pix.cols, cn = e.pix.channels();
    // Luminance is fractional, so the values themselves are ranked here and not a 256-level
    // histogram.
    std::vector<float> lum(size_t(w) * size_t(e.pix.rows));
    for_rows(e.pix.rows, int64_t(lum.size()), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = e.pix.ptr<uint8_t>(y);
            float* d = lum.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x, s += cn) d[x] = lum_px(s[0], s[1], s[2]);
        }
    });
    // Reorders lum, which is no longer needed as a picture.
    const double lo = percentile(lum, 0.5), hi = percentile(lum, 99.5);
    const double scale = stretch_scale(lo, hi);
    if (scale == 0) return neutral(img);
    // One range for all three channels, unlike auto_levels, so the channels are not pulled apart
    // by separate stretches.
    return through_tables(e, img, [&](float v, int) { return stretched(v, lo, scale); });
}

// Balance comes first, so the percentiles are measured on the balanced channels.
Image auto_color(const Image& img) { return auto_levels(auto_white_balance(img)); }

// ---- Detail -----------------------------------------------------------------------------

namespace {

// arr + (arr - blur(arr)) * amount / 100 * factor, with the blur taken of the 8-bit picture.
Image unsharp(const Image& img, double sigma, double amount, float factor) {
    const Entry e = enter(img);
    cv::Mat base = e.pix;
    // The different channel count makes cvtColor give base a new buffer, so e.pix keeps its pixels
    // and alpha for the kernel.
    if (e.alpha) cv::cvtColor(e.pix, base, cv::COLOR_RGBA2RGB);
    const Image blur = raster::gaussian_blur(Image(base, Mode::RGB), sigma);
    const float k = float(amount / 100.0);
    return through_array(e, img, [&](float* px, int n, int y) {
        const uint8_t* b = blur.row(y);
        // Both rows hold three values per pixel, so one index serves both. With pixel 120, blur
        // 100, amount 50 and factor 1.2 the result is 120 + 20 * 0.5 * 1.2 = 132.
        for (int i = 0; i < n * 3; ++i) px[i] = px[i] + (px[i] - float(b[i])) * k * factor;
    });
}

}  // namespace

Image clarity(const Image& img, double amount) {
    if (!amount) return neutral(img);
    // The radius grows with the shorter side so the effect looks alike at different sizes: 3000
    // pixels give 50, and the integer division with its floor gives 2 below 180.
    const double sigma = std::max(2, std::min(img.width(), img.height()) / 60);
    return unsharp(img, sigma, amount, 1.2f);
}

Image sharpen(const Image& img, double amount) {
    if (!amount) return neutral(img);
    // A small fixed radius reaches fine edges only, whatever the picture size.
    return unsharp(img, 1.4, amount, 1.8f);
}

Image noise_reduce(const Image& img, double amount) {
    if (!amount) return neutral(img);
    const LocalEntry e = enter_local(img);
    const double t = std::min(1.0, amount);
    // Blends towards the filtered picture by t, so 0.5 is an even mix; from 1 on the filtered
    // picture is used alone.
    auto mix = [&](const Image& filtered) { return t >= 1.0 ? filtered : raster::blend(e.rgb, filtered, t); };

    if (opencv_enabled()) {
        try {
            cv::Mat bgr, den, den_rgb;
            cv::cvtColor(e.rgb.mat(), bgr, cv::COLOR_RGB2BGR);
            // The filter strength follows amount as well as the blend: 0.5 gives h = 9.
            const float h = float(3.0 + 12.0 * amount);
            cv::fastNlMeansDenoisingColored(bgr, den, h, h, 7, 21);
            cv::cvtColor(den, den_rgb, cv::COLOR_BGR2RGB);
            return leave_local(mix(Image(den_rgb, Mode::RGB)), e, img);
        } catch (const std::exception&) {
            // Any failure of the denoiser falls through to the smoothing below.
        }
    }

    // Median then Gaussian smoothing, kept off the edges: where the grey level stands 32 or more levels
    // away from its blurred surroundings the input stays as it is.
    const Image smooth = raster::gaussian_blur(raster::median_filter(e.rgb, 3), 1.2);
    const Image gray = raster::convert(e.rgb, Mode::L);
    cv::Mat diff;
    cv::absdiff(gray.mat(), raster::gaussian_blur(gray, 2).mat(), diff);
    // A difference of 10 gives a mask of 80, so about a third of the original stays; 32 gives 256,
    // capped at 255.
    const Image edge = raster::point(Image(diff, Mode::L), raster::make_table([](int d) { return std::min(255, 8 * d); }));
    // The mask picks the untouched input where it is 255 and the smoothed mix where it is 0.
    return leave_local(raster::composite(e.rgb, mix(smooth), edge), e, img);
}

}  // namespace features::coloredit
