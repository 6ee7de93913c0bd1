// Crops, flips, rotations and inverse-mapped transforms.
//
// Coordinates are continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1) and
// its centre is (i + 0.5, j + 0.5). A transform maps the centre of each output
// pixel to a point in the source. A point outside [0, w) x [0, h) gives the
// fill colour; a point inside is sampled with the edge pixels repeated, so the
// border of the picture does not fade into the fill.
#include "raster/geometry.h"
#include "raster/pixel_ops.h"

#include "raster/parallel.h"
#include "raster/simd.h"

#include <opencv2/core.hpp>
#include "raster/parallel.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace raster {
namespace {

Image same_kind(const Image& like, cv::Mat pixels) {
    Image out(std::move(pixels), like.mode());
    out.palette() = like.palette();
    out.info() = like.info();
    return out;
}

// A new image of the given size in img's mode, palette and metadata, filled with `fill` (or zero).
Image blank_like(const Image& img, int width, int height, std::optional<Color> fill) {
    Image out = fill ? Image(width, height, img.mode(), *fill) : Image(width, height, img.mode());
    out.palette() = img.palette();
    out.info() = img.info();
    return out;
}

Image transformed(const Image& img, int flip_code, bool transpose_first) {
    require_nonempty(img, "transpose");
    const cv::Mat& m = detail::pixels(img);
    // One new store: a transposed one is the result's own and is flipped
    // where it lies, and it is handed over, not copied again.
    cv::Mat out;
    if (transpose_first) {
        cv::transpose(m, out);
        if (flip_code != 2) cv::flip(out, out, flip_code);
    } else if (flip_code == 2) {
        out = m.clone();
    } else {
        cv::flip(m, out, flip_code);
    }
    return same_kind(img, std::move(out));
}

// ---- sampling ---------------------------------------------------------------

// The interpolating cubic with a = -0.5.
inline double cubic_weight(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// Neighbour indices and weights along one axis for a point at p (continuous coordinate).
template <int N>
inline void taps_for(double p, int size, int* idx, double* w) {
    if constexpr (N == 1) {
        idx[0] = std::min(int(p), size - 1);
        w[0] = 1.0;
    } else {
        p -= 0.5;
        const double base = std::floor(p);
        const double d = p - base;
        const int i0 = int(base) - (N / 2 - 1);
        for (int t = 0; t < N; ++t) {
            idx[t] = std::clamp(i0 + t, 0, size - 1);
            w[t] = N == 2 ? (t == 0 ? 1.0 - d : d) : cubic_weight(d - (t - (N / 2 - 1)));
        }
    }
}

// Accumulators: float is plenty for 8- and 16-bit samples.
template <class T>
using Acc = std::conditional_t<sizeof(T) <= 2, float, double>;

// Samples the source at (u, v) into out (C bands). With Premul the colour bands
// are weighted by alpha (the last band) and divided by the resulting alpha.
template <class T, int N, int C, bool Premul>
inline void sample_at(const cv::Mat& src, double u, double v, T* out) {
    int ix[N], iy[N];
    double wx[N], wy[N];
    taps_for<N>(u, src.cols, ix, wx);
    taps_for<N>(v, src.rows, iy, wy);
    if constexpr (N == 1) {
        std::copy_n(src.ptr<T>(iy[0]) + ix[0] * C, C, out);
        return;
    }
    using A = Acc<T>;
    A acc[C] = {};
    for (int j = 0; j < N; ++j) {
        const T* row = src.ptr<T>(iy[j]);
        A h[C] = {};
        for (int i = 0; i < N; ++i) {
            const T* p = row + ix[i] * C;
            if constexpr (Premul) {
                const A wa = A(wx[i]) * A(p[C - 1]);
                for (int c = 0; c < C - 1; ++c) h[c] += wa * A(p[c]);
                h[C - 1] += wa;
            } else {
                for (int c = 0; c < C; ++c) h[c] += A(wx[i]) * A(p[c]);
            }
        }
        for (int c = 0; c < C; ++c) acc[c] += A(wy[j]) * h[c];
    }
    if constexpr (Premul) {
        // acc[C - 1] is the sampled alpha; the colour is the alpha-weighted mean.
        const T a = cv::saturate_cast<T>(acc[C - 1]);
        out[C - 1] = a;
        for (int c = 0; c < C - 1; ++c)
            out[c] = a == 0 || acc[C - 1] <= 0 ? T(0) : cv::saturate_cast<T>(acc[c] / acc[C - 1]);
    } else {
        for (int c = 0; c < C; ++c) out[c] = cv::saturate_cast<T>(acc[c]);
    }
}

#if defined(__SSE2__) || defined(_M_X64)
// The same for 8-bit pixels of three or four bands, one pixel per float vector.
template <int N, int C, bool Premul>
inline void sample8_vector(const cv::Mat& src, double u, double v, uint8_t* out) {
    int ix[N], iy[N];
    double wx[N], wy[N];
    taps_for<N>(u, src.cols, ix, wx);
    taps_for<N>(v, src.rows, iy, wy);
    const __m128i zero = _mm_setzero_si128();
    // (a, a, a, 1) from (r, g, b, a): colour bands scaled by alpha, alpha kept.
    const __m128 colour_lanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 alpha_one = _mm_setr_ps(0, 0, 0, 1);
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < N; ++j) {
        const uint8_t* row = src.ptr<uint8_t>(iy[j]);
        __m128 h = _mm_setzero_ps();
        for (int i = 0; i < N; ++i) {
            int32_t bits = 0;
            std::memcpy(&bits, row + ix[i] * C, C);
            const __m128i q = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
            __m128 p = _mm_cvtepi32_ps(q);
            if constexpr (Premul) {
                const __m128 a = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
                p = _mm_mul_ps(p, _mm_or_ps(_mm_and_ps(colour_lanes, a), alpha_one));
            }
            h = _mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(float(wx[i])), p));
        }
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(float(wy[j])), h));
    }
    if constexpr (Premul) {
        // The colour is the alpha-weighted mean; nothing where the alpha rounds to 0.
        const float alpha = _mm_cvtss_f32(_mm_shuffle_ps(acc, acc, _MM_SHUFFLE(3, 3, 3, 3)));
        if (!(alpha >= 0.5f)) {
            std::memset(out, 0, C);
            return;
        }
        const __m128 inv = _mm_set1_ps(1.0f / alpha);
        acc = _mm_mul_ps(acc, _mm_or_ps(_mm_and_ps(colour_lanes, inv), alpha_one));
    }
    const __m128i r = _mm_cvtps_epi32(acc);
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), zero));
    std::memcpy(out, &packed, C);
}
#endif

enum class Kind { Affine, Perspective };

template <class T, int N, int C, bool Premul>
void warp_rows(const cv::Mat& src, cv::Mat& dst, Kind kind, const double* m) {
    const double w = src.cols, h = src.rows;
    [[maybe_unused]] const bool vector = use_sse2();
    auto body = [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            T* d = dst.ptr<T>(y);
            const double yc = y + 0.5;
            for (int x = 0; x < dst.cols; ++x) {
                const double xc = x + 0.5;
                double u = m[0] * xc + m[1] * yc + m[2];
                double v = m[3] * xc + m[4] * yc + m[5];
                if (kind == Kind::Perspective) {
                    const double q = m[6] * xc + m[7] * yc + 1.0;
                    u /= q;
                    v /= q;
                }
                // The negated test also rejects NaN.
                if (!(u >= 0.0 && u < w && v >= 0.0 && v < h)) continue;
#if defined(__SSE2__) || defined(_M_X64)
                if constexpr (std::is_same_v<T, uint8_t> && N > 1 && C >= 3) {
                    if (vector) {
                        sample8_vector<N, C, Premul>(src, u, v, d + x * C);
                        continue;
                    }
                }
#endif
                sample_at<T, N, C, Premul>(src, u, v, d + x * C);
            }
        }
    };
    if (double(dst.rows) * dst.cols * N * N * C < 2e5)
        body(cv::Range(0, dst.rows));
    else
        parallel_for(cv::Range(0, dst.rows), body);
}

template <class T, int C, bool Premul>
void warp_filtered(const cv::Mat& src, cv::Mat& dst, Kind kind, const double* m, Filter f) {
    switch (f) {
    case Filter::Nearest: return warp_rows<T, 1, C, false>(src, dst, kind, m);
    case Filter::Bilinear: return warp_rows<T, 2, C, Premul>(src, dst, kind, m);
    default: return warp_rows<T, 4, C, Premul>(src, dst, kind, m);
    }
}

Image warp(const Image& img, int width, int height, Kind kind, const double* m, Filter filter,
           std::optional<Color> fill) {
    require_nonempty(img, "transform");
    if (width < 1 || height < 1) throw Error("transform: the output size must be at least 1 x 1");
    if (filter != Filter::Nearest && filter != Filter::Bilinear && filter != Filter::Bicubic)
        throw Error("transform: only nearest, bilinear and bicubic sampling are supported");
    if (img.mode() == Mode::P || img.mode() == Mode::One) filter = Filter::Nearest;
    Image out = blank_like(img, width, height, fill);
    const cv::Mat& src = detail::pixels(img);
    cv::Mat& dst = out.mat();
    const bool premul = mode_has_alpha(img.mode());
    switch (src.type()) {
    case CV_8UC1: warp_filtered<uint8_t, 1, false>(src, dst, kind, m, filter); break;
    case CV_8UC2: warp_filtered<uint8_t, 2, true>(src, dst, kind, m, filter); break;
    case CV_8UC3: warp_filtered<uint8_t, 3, false>(src, dst, kind, m, filter); break;
    case CV_8UC4:
        if (premul)
            warp_filtered<uint8_t, 4, true>(src, dst, kind, m, filter);
        else
            warp_filtered<uint8_t, 4, false>(src, dst, kind, m, filter);
        break;
    case CV_16UC1: warp_filtered<uint16_t, 1, false>(src, dst, kind, m, filter); break;
    case CV_32SC1: warp_filtered<int32_t, 1, false>(src, dst, kind, m, filter); break;
    case CV_32FC1: warp_filtered<float, 1, false>(src, dst, kind, m, filter); break;
    default: throw Error("transform: unsupported sample type");
    }
    return out;
}

// cos and sin rounded to 15 decimals, so that quarter turns are exact.
double round15(double v) { return std::nearbyint(v * 1e15) / 1e15; }

}  // namespace

Image crop(const Image& img, int x0, int y0, int x1, int y1) {
    require_nonempty(img, "crop");
    if (x1 < x0 || y1 < y0) throw Error("crop: the box's right/bottom edge lies before its left/top edge");
    if (x1 == x0 || y1 == y0) return same_kind(img, cv::Mat(0, 0, img.mat().type()));
    Image out = blank_like(img, x1 - x0, y1 - y0, std::nullopt);
    const cv::Rect box(x0, y0, x1 - x0, y1 - y0);
    const cv::Rect inside = box & cv::Rect(0, 0, img.width(), img.height());
    if (!inside.empty()) img.mat()(inside).copyTo(out.mat()(inside - box.tl()));
    return out;
}

Image flip_left_right(const Image& img) { return transformed(img, 1, false); }
Image flip_top_bottom(const Image& img) { return transformed(img, 0, false); }
Image rotate90(const Image& img) { return transformed(img, 0, true); }
Image rotate180(const Image& img) { return transformed(img, -1, false); }
Image rotate270(const Image& img) { return transformed(img, 1, true); }
Image transpose(const Image& img) { return transformed(img, 2, true); }
Image transverse(const Image& img) { return transformed(img, -1, true); }

Image rotate(const Image& img, double degrees, Filter filter, bool expand, std::optional<Color> fill) {
    require_nonempty(img, "rotate");
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) angle += 360.0;
    if (angle == 0.0) return img.clone();
    if (angle == 180.0) return rotate180(img);
    if ((angle == 90.0 || angle == 270.0) && (expand || img.width() == img.height()))
        return angle == 90.0 ? rotate90(img) : rotate270(img);

    const double w = img.width(), h = img.height();
    const double cx = w / 2.0, cy = h / 2.0;
    const double rad = -angle * std::numbers::pi / 180.0;
    // Output point -> source point: rotation by -angle about the centre.
    std::array<double, 6> m = {round15(std::cos(rad)),  round15(std::sin(rad)), 0.0,
                               round15(-std::sin(rad)), round15(std::cos(rad)), 0.0};
    auto apply = [&m](double x, double y) {
        return std::array<double, 2>{m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]};
    };
    auto t = apply(-cx, -cy);
    m[2] = t[0] + cx;
    m[5] = t[1] + cy;
    int nw = img.width(), nh = img.height();
    if (expand) {
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
        for (auto [x, y] : {std::array<double, 2>{0, 0}, {w, 0}, {w, h}, {0, h}}) {
            const auto p = apply(x, y);
            xmin = std::min(xmin, p[0]);
            xmax = std::max(xmax, p[0]);
            ymin = std::min(ymin, p[1]);
            ymax = std::max(ymax, p[1]);
        }
        nw = int(std::ceil(xmax) - std::floor(xmin));
        nh = int(std::ceil(ymax) - std::floor(ymin));
        // The larger canvas keeps the picture centred.
        t = apply(-(nw - w) / 2.0, -(nh - h) / 2.0);
        m[2] = t[0];
        m[5] = t[1];
    }
    return warp(img, nw, nh, Kind::Affine, m.data(), filter, fill);
}

Image affine(const Image& img, int width, int height, const std::array<double, 6>& coeffs, Filter filter,
             std::optional<Color> fill) {
    return warp(img, width, height, Kind::Affine, coeffs.data(), filter, fill);
}

Image perspective(const Image& img, int width, int height, const std::array<double, 8>& coeffs, Filter filter,
                  std::optional<Color> fill) {
    return warp(img, width, height, Kind::Perspective, coeffs.data(), filter, fill);
}

std::array<double, 8> perspective_coeffs(const std::array<std::array<double, 2>, 4>& dst,
                                         const std::array<std::array<double, 2>, 4>& src) {
    // For each corner: a x + b y + c - g x X - h y X = X, and likewise for Y.
    cv::Mat A(8, 8, CV_64F, cv::Scalar(0)), B(8, 1, CV_64F);
    for (int i = 0; i < 4; ++i) {
        const double x = dst[size_t(i)][0], y = dst[size_t(i)][1];
        const double X = src[size_t(i)][0], Y = src[size_t(i)][1];
        double* r0 = A.ptr<double>(2 * i);
        double* r1 = A.ptr<double>(2 * i + 1);
        r0[0] = x, r0[1] = y, r0[2] = 1, r0[6] = -x * X, r0[7] = -y * X;
        r1[3] = x, r1[4] = y, r1[5] = 1, r1[6] = -x * Y, r1[7] = -y * Y;
        B.at<double>(2 * i) = X;
        B.at<double>(2 * i + 1) = Y;
    }
    cv::Mat sol;
    if (!cv::solve(A, B, sol, cv::DECOMP_LU))
        throw Error("perspective: the corner points do not define a perspective map");
    std::array<double, 8> out{};
    for (int i = 0; i < 8; ++i) out[size_t(i)] = sol.at<double>(i);
    return out;
}

Image expand(const Image& img, int left, int top, int right, int bottom, Color fill) {
    require_nonempty(img, "expand");
    if (left < 0 || top < 0 || right < 0 || bottom < 0) throw Error("expand: borders must not be negative");
    Image out = blank_like(img, img.width() + left + right, img.height() + top + bottom, fill);
    img.mat().copyTo(out.mat()(cv::Rect(left, top, img.width(), img.height())));
    return out;
}

}  // namespace raster
