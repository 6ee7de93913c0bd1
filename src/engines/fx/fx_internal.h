// Pixel loops and guards shared by the effect files; not for use outside the effect engine.
#pragma once

#include "toolkit/cv_switch.h"
#include "engines/fx/fx.h"
#include "raster/pixel_ops.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

namespace engines::fx::detail {

// The 8-bit conversion of one value: clip to 0..255, truncate toward zero; NaN gives 0.
inline uint8_t to8(float v) { return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uint8_t(v); }

// Relative luminance weights on the 0..255 scale, in single precision like the working array.
inline float lum(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// 255 - (255 - x)(255 - y) / 255.
inline float screen(float x, float y) { return 255.0f - (255.0f - x) * (255.0f - y) / 255.0f; }

// Refuses NaN and infinities, which would otherwise reach integer conversions and clips.
inline double finite(double v, const char* what) {
    if (!std::isfinite(v)) throw raster::Error(std::string(what) + ": the value must be a finite number");
    return v;
}

// x truncated toward zero to an int, kept within +-2^30 so that later sums cannot overflow.
inline int trunc_int(double x, const char* what) {
    constexpr double kLimit = 1 << 30;
    finite(x, what);
    return int(std::clamp(x, -kLimit, kLimit));
}

// Runs fn(x, y, px, out) for every pixel, where px[k] points at the pixel of the k-th
// 8-bit source (all of one size) and `out` receives Out floats; the floats leave
// through the 8-bit conversion into a new image of `mode` (Out bands).
template <int Out, class F>
Image map_pixels(raster::Mode mode, std::initializer_list<const Image*> sources, F&& fn) {
    constexpr int kMaxSources = 3;
    const Image& first = **sources.begin();
    const int w = first.width(), h = first.height(), n = int(sources.size());
    std::array<const Image*, kMaxSources> src{};
    std::array<int, kMaxSources> ch{};
    int k = 0;
    for (const Image* s : sources) {
        if (s->size() != first.size() || s->mat().depth() != CV_8U)
            throw raster::Error("effect: sources of one size and 8 bits are needed");
        src[size_t(k)] = s;
        ch[size_t(k++)] = s->channels();
    }
    cv::Mat out(h, w, CV_8UC(Out));
    raster::detail::parallel_rows(h, first.pixel_count() * Out * 4, [&](int y0, int y1) {
        std::array<const uint8_t*, kMaxSources> px{};
        float o[Out];
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int i = 0; i < n; ++i) px[size_t(i)] = src[size_t(i)]->row(y);
            for (int x = 0; x < w; ++x, d += Out) {
                fn(x, y, px.data(), o);
                for (int c = 0; c < Out; ++c) d[c] = to8(o[c]);
                for (int i = 0; i < n; ++i) px[size_t(i)] += ch[size_t(i)];
            }
        }
    });
    return Image(std::move(out), mode);
}

// Runs an OpenCV branch when the OpenCV paths are on; any error inside it gives no image,
// so the caller takes its fallback.
template <class F>
std::optional<Image> guarded_opencv(F&& branch) {
    if (!toolkit::opencv_enabled()) return std::nullopt;
    try {
        return branch();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pixels of an "RGB" image in B, G, R order, and back.
inline cv::Mat to_bgr(const Image& rgb) {
    cv::Mat bgr;
    cv::cvtColor(rgb.mat(), bgr, cv::COLOR_RGB2BGR);
    return bgr;
}
inline Image from_bgr(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return Image(std::move(rgb), raster::Mode::RGB);
}

}  // namespace engines::fx::detail
