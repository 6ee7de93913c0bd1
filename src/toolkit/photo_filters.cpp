/*
 * Applies named photo looks, each a fixed list of colour layers and CSS-style filters run in
 * order. The lookup converts the picture to RGB once and passes each step's result to the next.
 * Contrast and flat layers work through lookup tables, colour-mixing filters through a 3x3 matrix,
 * and a gradient layer pixel by pixel because its opacity changes across the width. Steps exchange
 * 8-bit pictures, so values are rounded and clipped between them, and reordering steps can change
 * the result.
 */
#include "toolkit/photo_filters.h"

#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/pixel_ops.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace toolkit::photo_filters {

using raster::Image;
using raster::Mode;

namespace {

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// The filters here accept other modes by way of this conversion; any alpha is dropped, so a caller
// that needs it must keep it aside.
Image as_rgb(const Image& img) { return img.mode() == Mode::RGB ? img : raster::convert(img, Mode::RGB); }

// Evaluates fn once for each of the 256 levels instead of once per pixel. fn is a plain function
// pointer, so a lambda passed here cannot capture; its parameter goes through `amount`.
Image per_channel(const Image& rgb, double (*fn)(double, double), double amount) {
    const raster::Table t =
        raster::make_table([&](int v) { return raster::clip_round(unit(fn(v / 255.0, amount)) * 255.0); });
    return raster::point(as_rgb(rgb), t);
}

// out = M * (r, g, b), clamped to 0..255 (cv::transform saturates and rounds).
Image matrix(const Image& rgb, const double (&m)[3][3]) {
    const Image src = as_rgb(rgb);
    cv::Matx33f mx;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mx(i, j) = float(m[i][j]);
    cv::Mat out;
    cv::transform(src.mat(), out, mx);
    Image res(std::move(out), Mode::RGB);
    // The result is built from a bare matrix, so the source's info has to be carried over by hand.
    res.info() = src.info();
    return res;
}

// The blend function B(backdrop, source) of each mode on unit values.
double blend_value(Blend mode, double cb, double cs) {
    switch (mode) {
        case Blend::Overlay:  // hard light with the layers swapped
            // Both halves meet at cb 0.5, where each gives cs. A source of 0.5 leaves any backdrop
            // unchanged.
            return cb <= 0.5 ? 2.0 * cb * cs : cs + (2.0 * cb - 1.0) - cs * (2.0 * cb - 1.0);
        case Blend::SoftLight: {
            if (cs <= 0.5) return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
            // The two curves join at cb 0.25, where both give 0.5, so no step shows in the tones.
            const double d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : std::sqrt(cb);
            return cb + (2.0 * cs - 1.0) * (d - cb);
        }
        case Blend::Darken: return std::min(cb, cs);
        case Blend::ColorDodge:
            // Tested before the source, so black stays black even under a full source; the next
            // test then keeps the divisor above zero.
            if (cb == 0.0) return 0.0;
            if (cs >= 1.0) return 1.0;
            return std::min(1.0, cb / (1.0 - cs));
        // A source of 0 changes nothing and a source of 1 inverts the backdrop.
        case Blend::Exclusion: return cb + cs - 2.0 * cb * cs;
    }
    // A mode without a case leaves the backdrop as it is.
    return cb;
}

// Fully blended value of every level, per channel, on the 0..255 scale.
std::array<std::array<double, 256>, 3> blend_tables(Blend mode, raster::Color colour) {
    // The fill colour is the source and the picture's level v the backdrop. Values stay unrounded
    // so that the callers round only once, after mixing in the opacity.
    const double cs[3] = {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0};
    std::array<std::array<double, 256>, 3> t{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) t[size_t(c)][size_t(v)] = unit(blend_value(mode, v / 255.0, cs[c])) * 255.0;
    return t;
}

}  // namespace

// Stretches levels about the middle, 127.5, which stays put: at amount 0.9, level 200 becomes
// 192.75 and level 50 becomes 57.75 before rounding.
Image contrast(const Image& rgb, double amount) {
    return per_channel(
        rgb, [](double v, double a) { return (v - 0.5) * a + 0.5; }, amount);
}

// CSS brightness is the raster layer's brightness enhancement: every channel times the amount.
Image brightness(const Image& rgb, double amount) { return raster::brightness(as_rgb(rgb), amount); }

Image saturate(const Image& rgb, double s) {
    // Each row sums to 1, so greys keep their value at any s. At 1 this is the identity, at 0 all
    // rows are equal and the picture turns grey; above 1 the off-diagonal weights go negative and
    // matrix() clips what leaves the range.
    const double m[3][3] = {{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s},
                            {0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s},
                            {0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s}};
    return matrix(rgb, m);
}

Image sepia(const Image& rgb, double amount) {
    // k is the share of the original kept: 1 gives the identity, 0 the full tone. At full tone the
    // red and green rows sum to more than 1, so white clips there while blue falls to about 239.
    const double k = 1.0 - std::clamp(amount, 0.0, 1.0);
    const double m[3][3] = {{0.393 + 0.607 * k, 0.769 - 0.769 * k, 0.189 - 0.189 * k},
                            {0.349 - 0.349 * k, 0.686 + 0.314 * k, 0.168 - 0.168 * k},
                            {0.272 - 0.272 * k, 0.534 - 0.534 * k, 0.131 + 0.869 * k}};
    return matrix(rgb, m);
}

Image hue_rotate(const Image& rgb, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    // The cosine and sine weights each cancel out along a row, leaving a sum of 1, so greys
    // survive any angle. Zero degrees gives the identity.
    const double m[3][3] = {
        {0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s},
        {0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s},
        {0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s}};
    return matrix(rgb, m);
}

Image blend_fill(const Image& rgb, Blend mode, raster::Color colour, double alpha) {
    const auto full = blend_tables(mode, colour);
    const double a = unit(alpha);
    std::array<raster::Table, 3> t{};
    // Mixes the original level with the blended one: Darken with 242 at alpha 0.8 turns 255 into
    // 0.2 * 255 + 0.8 * 242 = 244.6, then rounded.
    for (size_t c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) t[c][size_t(v)] = raster::clip_round((1.0 - a) * v + a * full[c][size_t(v)]);
    return raster::point(as_rgb(rgb), t);
}

Image blend_gradient(const Image& rgb, Blend mode, raster::Color colour, double alpha_left, double alpha_right) {
    const Image src = as_rgb(rgb);
    const auto full = blend_tables(mode, colour);
    const int w = src.width();
    std::vector<float> alpha(size_t(w), 0.0f);
    // With w 4 and opacity going from 0.2 to 0, the columns get 0.175, 0.125, 0.075 and 0.025, so
    // neither end value is reached exactly.
    for (int x = 0; x < w; ++x)  // sampled at the pixel centres
        alpha[size_t(x)] = float(unit(alpha_left + (alpha_right - alpha_left) * (x + 0.5) / w));
    Image out(cv::Mat(src.height(), w, CV_8UC3), Mode::RGB);  // every pixel is written below
    out.info() = src.info();
    // Rows can run in parallel because each range writes only its own rows of `out`, while `alpha`
    // and `full` are only read.
    raster::detail::parallel_rows(src.height(), src.pixel_count() * 3, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = src.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c, ++s, ++d) {
                    const double v = *s;
                    *d = raster::clip_round(v + alpha[size_t(x)] * (full[c][*s] - v));
                }
        }
    });
    return out;
}

namespace {

// One step of a look: a colour layer blended over the picture, or a filter function.
struct Step {
    enum Kind { Fill, GradientFill, Contrast, Brightness, Saturate, Sepia, HueRotate } kind;
    double amount = 0;  // the filter's amount, or the layer's opacity (at the left edge for a gradient)
    Blend mode = Blend::Overlay;
    raster::Color colour{};
};

struct Look {
    // A view, not a copy: it must point at text that outlives the table, as the string literals in
    // looks() do.
    std::string_view name;
    std::vector<Step> steps;
};

// Each look blends its colour layers first and then filters the result, as a
// CSS filter on an element applies to the overlays inside it too.
const std::vector<Look>& looks() {
    // Built on the first call and shared afterwards; the language makes that first build safe
    // across threads.
    static const std::vector<Look> table = {
        {"clarendon",
         {{Step::Fill, 0.2, Blend::Overlay, {127, 187, 227}}, {Step::Contrast, 1.2}, {Step::Saturate, 1.35}}},
        {"juno", {{Step::Sepia, 0.35}, {Step::Contrast, 1.15}, {Step::Brightness, 1.15}, {Step::Saturate, 1.8}}},
        {"lark",
         {{Step::Fill, 1.0, Blend::ColorDodge, {34, 37, 63}},
          {Step::Fill, 0.8, Blend::Darken, {242, 242, 242}},
          {Step::Contrast, 0.9}}},
        {"aden",
         {{Step::GradientFill, 0.2, Blend::Darken, {66, 10, 14}},
          {Step::HueRotate, -20},
          {Step::Contrast, 0.9},
          {Step::Saturate, 0.85},
          {Step::Brightness, 1.2}}},
        {"gingham",
         {{Step::Fill, 1.0, Blend::SoftLight, {230, 230, 250}}, {Step::Brightness, 1.05}, {Step::HueRotate, -10}}},
        {"valencia",
         {{Step::Fill, 0.5, Blend::Exclusion, {58, 3, 57}},
          {Step::Contrast, 1.08},
          {Step::Brightness, 1.08},
          {Step::Sepia, 0.08}}},
    };
    return table;
}

Image run(const Step& st, const Image& img) {
    switch (st.kind) {
        case Step::Fill: return blend_fill(img, st.mode, st.colour, st.amount);
        // The layer fades out towards the right edge; a step holds only the left opacity.
        case Step::GradientFill: return blend_gradient(img, st.mode, st.colour, st.amount, 0.0);
        case Step::Contrast: return toolkit::photo_filters::contrast(img, st.amount);
        // Qualified because an Image argument also brings raster::brightness into the lookup,
        // which would compete with this one.
        case Step::Brightness: return toolkit::photo_filters::brightness(img, st.amount);
        case Step::Saturate: return saturate(img, st.amount);
        case Step::Sepia: return sepia(img, st.amount);
        case Step::HueRotate: return hue_rotate(img, st.amount);
    }
    return img;
}

}  // namespace

Image apply(std::string_view name, const Image& image) {
    for (const Look& look : looks()) {
        // Names must match exactly, including case; one that matches no look ends in the exception
        // below.
        if (look.name != name) continue;
        Image out = as_rgb(image);
        for (const Step& st : look.steps) out = run(st, out);
        return out;
    }
    throw raster::Error("알 수 없는 사진 필터: " + std::string(name));
}

}  // namespace toolkit::photo_filters
