// Separable convolution resampler.
//
// Every output sample is a weighted sum over a run of input samples. The
// weights come from the filter evaluated at the distance between pixel centres
// (pixel i covers [i, i + 1), its centre is i + 0.5); when shrinking, the
// filter is stretched by the scale factor so that every input pixel counts.
// Each output row is made in two steps: a vertical pass over whole source rows
// into a 16-bit row (6 fractional bits), then a horizontal pass of that row.
// The vertical pass works on contiguous bytes, which is where most of the work
// is when shrinking, and vectorises well. Weights are 16-bit fixed point whose
// sum is exactly one, so a flat image stays flat.
#include "raster/resample.h"
#include "raster/convert.h"
#include "raster/memory.h"
#include "raster/pixel_ops.h"

#include "raster/parallel.h"
#include "raster/simd.h"

#include <opencv2/core.hpp>
#include "raster/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define PINDO_X86 1
#endif
#if defined(PINDO_X86) && defined(__GNUC__)
#define PINDO_AVX2 1
#define PINDO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace raster {
namespace {

// ---- filters -------------------------------------------------------------

double box_kernel(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double triangle_kernel(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double hamming_kernel(double x) {
    x = std::abs(x);
    if (x == 0.0) return 1.0;
    if (x >= 1.0) return 0.0;
    x *= std::numbers::pi;
    return std::sin(x) / x * (0.54 + 0.46 * std::cos(x));
}

double bicubic_kernel(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos_kernel(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

struct FilterDef {
    double support;
    double (*fn)(double);
};

FilterDef filter_def(Filter f) {
    switch (f) {
    case Filter::Box: return {0.5, box_kernel};
    case Filter::Bilinear: return {1.0, triangle_kernel};
    case Filter::Hamming: return {1.0, hamming_kernel};
    case Filter::Bicubic: return {2.0, bicubic_kernel};
    case Filter::Lanczos:
    case Filter::Nearest: break;
    }
    return {3.0, lanczos_kernel};
}

// ---- weights -------------------------------------------------------------

constexpr int kMidBits = 6;  // fractional bits of the intermediate row

// Weights of every output sample along one axis. Output sample o reads the
// input samples first[o] .. first[o] + taps - 1 with weights w (the
// floating-point path) or k (the 8-bit path) [o * taps ..]; taps is padded
// (with zero weights) to a multiple of `pad`.
struct Axis {
    int out = 0;
    int taps = 0;
    int prec = 14;  // fractional bits of k
    std::vector<int> first;
    std::vector<int> count;  // weights that are really used, before padding
    std::vector<double> w;
    std::vector<int16_t> k;
    int end = 0;  // one past the largest input index any padded run touches
};

// The filter's window along an axis scaled from `span` input samples to `out`.
int window_taps(double span, int out, const FilterDef& f, int pad) {
    const double support = f.support * std::max(span / out, 1.0);
    const int ksize = int(std::ceil(support)) * 2 + 1;
    return (ksize + pad - 1) / pad * pad;
}

// `fixed`: the 16-bit weights of the 8-bit path; otherwise the doubles.
Axis make_axis(int in_size, double in0, double in1, int out_size, const FilterDef& f, int pad, bool fixed) {
    const double scale = (in1 - in0) / out_size;
    const double filterscale = std::max(scale, 1.0);
    const double support = f.support * filterscale;
    const int ksize = int(std::ceil(support)) * 2 + 1;

    Axis a;
    a.out = out_size;
    a.taps = window_taps(in1 - in0, out_size, f, pad);
    a.first.resize(size_t(out_size));
    a.count.resize(size_t(out_size));
    if (!fixed) a.w.assign(size_t(out_size) * size_t(a.taps), 0.0);
    std::vector<double> one_row(size_t(a.taps));
    const double inv = 1.0 / filterscale;
    // The normalised weights of output sample o, into `w`.
    auto weigh = [&](int o, double* w) {
        const double centre = in0 + (o + 0.5) * scale;
        const int lo = std::max(0, int(centre - support + 0.5));
        const int hi = std::min(in_size, int(centre + support + 0.5));
        const int n = std::clamp(hi - lo, 0, ksize);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            w[i] = f.fn((i + lo - centre + 0.5) * inv);
            sum += w[i];
        }
        if (sum != 0.0)
            for (int i = 0; i < n; ++i) w[i] /= sum;
        if (n == 0) {
            // Degenerate box: take the nearest sample.
            w[0] = 1.0;
            a.first[size_t(o)] = std::clamp(int(centre), 0, in_size - 1);
            a.count[size_t(o)] = 1;
        } else {
            a.first[size_t(o)] = lo;
            a.count[size_t(o)] = n;
        }
        a.end = std::max(a.end, a.first[size_t(o)] + a.taps);
    };
    auto row_of = [&](int o) { return fixed ? one_row.data() : &a.w[size_t(o) * size_t(a.taps)]; };
    double maxabs = 0.0;
    for (int o = 0; o < out_size; ++o) {
        double* w = row_of(o);
        weigh(o, w);
        for (int i = 0; i < a.count[size_t(o)]; ++i) maxabs = std::max(maxabs, std::abs(w[i]));
    }
    if (!fixed) return a;
    // As many fractional bits as the largest weight allows in 16 bits, at most
    // 14. The weights are made again rather than kept as doubles: the table of
    // 16-bit weights is all the 8-bit path holds.
    a.prec = 14;
    while (a.prec > 8 && maxabs * double(1 << a.prec) > 32767.0) --a.prec;
    const int one = 1 << a.prec;
    a.k.assign(size_t(out_size) * size_t(a.taps), 0);
    for (int o = 0; o < out_size; ++o) {
        double* w = row_of(o);
        weigh(o, w);
        int16_t* k = &a.k[size_t(o) * size_t(a.taps)];
        const int n = a.count[size_t(o)];
        int sum = 0, big = 0;
        for (int i = 0; i < n; ++i) {
            const int v = int(std::lround(w[i] * one));
            k[i] = int16_t(std::clamp(v, -32768, 32767));
            sum += k[i];
            if (std::abs(k[i]) > std::abs(k[big])) big = i;
        }
        // Rounding must not change the sum of the weights.
        k[big] = int16_t(std::clamp(k[big] + one - sum, -32768, 32767));
    }
    return a;
}

bool is_identity(int in_size, double in0, double in1, int out_size) {
    return out_size == in_size && in0 == 0.0 && in1 == double(in_size);
}

inline uint8_t clip8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int16_t clip16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// ---- vertical pass: source rows -> intermediate row ---------------------------
//
// Sources are bytes, or for images with alpha 16-bit premultiplied samples
// with kPremulBits fractional bits.

constexpr int kPremulBits = 7;

// mid[x] = sum_t k[t] * rows[t][x] >> shift (rounded), for x in [x0, n).
template <class S>
void vertical_generic(const S* const* rows, const int16_t* k, int taps, int shift, int x0, int n, int16_t* mid) {
    constexpr int kChunk = 64;
    const int32_t half = 1 << (shift - 1);
    for (int x = x0; x < n; x += kChunk) {
        const int len = std::min(kChunk, n - x);
        int32_t acc[kChunk];
        for (int i = 0; i < len; ++i) acc[i] = half;
        for (int t = 0; t < taps; ++t) {
            const int32_t c = k[t];
            if (c == 0) continue;
            const S* s = rows[t] + x;
            for (int i = 0; i < len; ++i) acc[i] += c * s[i];
        }
        for (int i = 0; i < len; ++i) mid[x + i] = clip16(acc[i] >> shift);
    }
}

#ifdef PINDO_X86
inline __m128i coeff_pair(const int16_t* k) { return _mm_set1_epi32(int32_t(uint16_t(k[0])) | (int32_t(k[1]) << 16)); }

// Rows are taken in pairs and interleaved, so that one multiply-add handles two taps.
void vertical_sse2(const uint8_t* const* rows, const int16_t* k, int taps, int shift, int n, int16_t* mid) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int t = 0; t < taps; t += 2) {
            const __m128i c = coeff_pair(k + t);
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + x));
            const __m128i lo = _mm_unpacklo_epi8(s0, s1);
            const __m128i hi = _mm_unpackhi_epi8(s0, s1);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), c));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), c));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), c));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), c));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + x),
                         _mm_packs_epi32(_mm_sra_epi32(a0, sh), _mm_sra_epi32(a1, sh)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + x + 8),
                         _mm_packs_epi32(_mm_sra_epi32(a2, sh), _mm_sra_epi32(a3, sh)));
    }
    if (x < n) vertical_generic(rows, k, taps, shift, x, n, mid);
}

void vertical_sse2(const int16_t* const* rows, const int16_t* k, int taps, int shift, int n, int16_t* mid) {
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m128i a0 = half, a1 = half;
        for (int t = 0; t < taps; t += 2) {
            const __m128i c = coeff_pair(k + t);
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + x));
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), c));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), c));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + x),
                         _mm_packs_epi32(_mm_sra_epi32(a0, sh), _mm_sra_epi32(a1, sh)));
    }
    if (x < n) vertical_generic(rows, k, taps, shift, x, n, mid);
}
#endif

#ifdef PINDO_AVX2
PINDO_TARGET_AVX2 inline __m256i coeff_pair256(const int16_t* k) {
    return _mm256_set1_epi32(int32_t(uint16_t(k[0])) | (int32_t(k[1]) << 16));
}

PINDO_TARGET_AVX2
void vertical_avx2(const uint8_t* const* rows, const int16_t* k, int taps, int shift, int n, int16_t* mid) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int t = 0; t < taps; t += 2) {
            const __m256i c = coeff_pair256(k + t);
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + x));
            const __m256i lo = _mm256_unpacklo_epi8(s0, s1);
            const __m256i hi = _mm256_unpackhi_epi8(s0, s1);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), c));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), c));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), c));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), c));
        }
        // Lane-wise unpacking leaves [0-7 | 16-23] and [8-15 | 24-31]; put the halves back in order.
        const __m256i p01 = _mm256_packs_epi32(_mm256_sra_epi32(a0, sh), _mm256_sra_epi32(a1, sh));
        const __m256i p23 = _mm256_packs_epi32(_mm256_sra_epi32(a2, sh), _mm256_sra_epi32(a3, sh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + x), _mm256_permute2x128_si256(p01, p23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + x + 16), _mm256_permute2x128_si256(p01, p23, 0x31));
    }
    if (x < n) vertical_generic(rows, k, taps, shift, x, n, mid);
}

PINDO_TARGET_AVX2
void vertical_avx2(const int16_t* const* rows, const int16_t* k, int taps, int shift, int n, int16_t* mid) {
    const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m256i a0 = half, a1 = half;
        for (int t = 0; t < taps; t += 2) {
            const __m256i c = coeff_pair256(k + t);
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + x));
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), c));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), c));
        }
        // Lane-wise unpacking and packing cancel out: the order is kept.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + x),
                            _mm256_packs_epi32(_mm256_sra_epi32(a0, sh), _mm256_sra_epi32(a1, sh)));
    }
    if (x < n) vertical_generic(rows, k, taps, shift, x, n, mid);
}
#endif

template <class S>
void vertical_pass(const S* const* rows, const int16_t* k, int taps, int shift, int n, int16_t* mid) {
#ifdef PINDO_AVX2
    if (use_avx2()) return vertical_avx2(rows, k, taps, shift, n, mid);
#endif
#ifdef PINDO_X86
    if (use_sse2()) return vertical_sse2(rows, k, taps, shift, n, mid);
#endif
    vertical_generic(rows, k, taps, shift, 0, n, mid);
}

// ---- horizontal pass: intermediate row -> output row ---------------------------
//
// The output is bytes, or (Out16) 16-bit samples that keep kMidBits fractional
// bits for the division by alpha that follows.

template <bool Out16>
using OutSample = std::conditional_t<Out16, int16_t, uint8_t>;

template <bool Out16>
inline OutSample<Out16> finish(int32_t v) {
    if constexpr (Out16)
        return clip16(v);
    else
        return clip8(v);
}

template <int C, bool Out16>
void horizontal_generic(const int16_t* mid, const Axis& a, int shift, OutSample<Out16>* out) {
    const int32_t half = 1 << (shift - 1);
    for (int o = 0; o < a.out; ++o) {
        const int16_t* p = mid + a.first[size_t(o)] * C;
        const int16_t* k = &a.k[size_t(o) * size_t(a.taps)];
        const int n = a.count[size_t(o)];
        int32_t acc[C];
        for (int c = 0; c < C; ++c) acc[c] = half;
        for (int t = 0; t < n; ++t)
            for (int c = 0; c < C; ++c) acc[c] += k[t] * p[t * C + c];
        for (int c = 0; c < C; ++c) out[o * C + c] = finish<Out16>(acc[c] >> shift);
    }
}

#ifdef PINDO_X86
template <bool Out16>
inline void store_pixel(__m128i acc, __m128i sh, OutSample<Out16>* out, int channels) {
    const __m128i v = _mm_sra_epi32(acc, sh);
    __m128i p = _mm_packs_epi32(v, v);
    if constexpr (!Out16) p = _mm_packus_epi16(p, p);
    alignas(16) OutSample<Out16> lanes[16 / sizeof(OutSample<Out16>)];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), p);
    std::memcpy(out, lanes, size_t(channels) * sizeof(OutSample<Out16>));
}

// Three or four channels, two taps per step. Two neighbouring pixels are
// regrouped as r0 r1 g0 g1 b0 b1 (a0 a1): with four channels by interleaving
// the halves of one load, with three from two overlapping loads (the last
// pair is junk and ignored).
template <int C, bool Out16>
void horizontal_sse2(const int16_t* mid, const Axis& a, int shift, OutSample<Out16>* out) {
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (int o = 0; o < a.out; ++o) {
        const int16_t* p = mid + a.first[size_t(o)] * C;
        const int16_t* k = &a.k[size_t(o) * size_t(a.taps)];
        const int n = a.count[size_t(o)];
        __m128i acc = half;
        for (int t = 0; t < n; t += 2) {
            __m128i w;
            if constexpr (C == 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + t * 4));
                w = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
            } else {
                const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t * 3));
                const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t * 3 + 3));
                w = _mm_unpacklo_epi16(v0, v1);
            }
            acc = _mm_add_epi32(acc, _mm_madd_epi16(w, coeff_pair(k + t)));
        }
        store_pixel<Out16>(acc, sh, out + o * C, C);
    }
}

// One channel: four taps per multiply-add.
template <bool Out16>
void horizontal1_sse2(const int16_t* mid, const Axis& a, int shift, OutSample<Out16>* out) {
    const int32_t half = 1 << (shift - 1);
    for (int o = 0; o < a.out; ++o) {
        const int16_t* p = mid + a.first[size_t(o)];
        const int16_t* k = &a.k[size_t(o) * size_t(a.taps)];
        const int n = a.count[size_t(o)];
        __m128i acc = _mm_setzero_si128();
        for (int t = 0; t < n; t += 4) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t));
            const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k + t));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, c));
        }
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        out[o] = finish<Out16>((_mm_cvtsi128_si32(acc) + half) >> shift);
    }
}
#endif

#ifdef PINDO_AVX2
// Four taps per step: the low lane holds taps t, t + 1 and the high lane t + 2, t + 3.
PINDO_TARGET_AVX2 inline __m256i coeff_quad(const int16_t* k) {
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k));
    return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(q), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

PINDO_TARGET_AVX2 inline __m128i fold_lanes(__m256i acc, __m128i half) {
    return _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)), half);
}

// Four taps per step, the same regrouping as above in each lane; with three
// channels a byte shuffle does it.
template <int C, bool Out16>
PINDO_TARGET_AVX2 void horizontal_avx2(const int16_t* mid, const Axis& a, int shift, OutSample<Out16>* out) {
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift);
    // r0 r1 g0 g1 b0 b1 0 0 from r0 g0 b0 r1 g1 b1 ..., in each lane.
    const __m256i regroup = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                             0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    for (int o = 0; o < a.out; ++o) {
        const int16_t* p = mid + a.first[size_t(o)] * C;
        const int16_t* k = &a.k[size_t(o) * size_t(a.taps)];
        const int n = a.count[size_t(o)];
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < n; t += 4) {
            __m256i w;
            if constexpr (C == 4) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + t * 4));
                w = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
            } else {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + t * 3));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + t * 3 + 6));
                w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), regroup);
            }
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(w, coeff_quad(k + t)));
        }
        store_pixel<Out16>(fold_lanes(acc, half), sh, out + o * C, C);
    }
}
#endif

template <bool Out16>
void horizontal_pass(const int16_t* mid, const Axis& a, int channels, OutSample<Out16>* out) {
    const int shift = Out16 ? a.prec : a.prec + kMidBits;
#ifdef PINDO_AVX2
    if (use_avx2()) {
        if (channels == 3) return horizontal_avx2<3, Out16>(mid, a, shift, out);
        if (channels == 4) return horizontal_avx2<4, Out16>(mid, a, shift, out);
    }
#endif
#ifdef PINDO_X86
    if (use_sse2()) {
        if (channels == 1) return horizontal1_sse2<Out16>(mid, a, shift, out);
        if (channels == 3) return horizontal_sse2<3, Out16>(mid, a, shift, out);
        if (channels == 4) return horizontal_sse2<4, Out16>(mid, a, shift, out);
    }
#endif
    switch (channels) {
    case 1: return horizontal_generic<1, Out16>(mid, a, shift, out);
    case 2: return horizontal_generic<2, Out16>(mid, a, shift, out);
    case 3: return horizontal_generic<3, Out16>(mid, a, shift, out);
    default: return horizontal_generic<4, Out16>(mid, a, shift, out);
    }
}

// ---- premultiplied alpha ------------------------------------------------------

// Colour times alpha / 255 and alpha itself, with kPremulBits fractional bits:
// c * a * 128 / 255 is taken as (t + t / 256 + 1) / 2 with t = c * a.
inline int16_t premultiplied(int c, int a) {
    const int t = c * a;
    return int16_t((t + (t >> 8) + 1) >> 1);
}

#ifdef PINDO_X86
// Eight samples at a time: two RGBA pixels or four LA pixels.
template <int C>
int premultiply_sse2(const uint8_t* src, int16_t* dst, int width) {
    constexpr int spread = C == 4 ? _MM_SHUFFLE(3, 3, 3, 3) : _MM_SHUFFLE(3, 3, 1, 1);
    const __m128i amask = C == 4 ? _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0) : _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    int x = 0;
    for (; x + 8 / C <= width; x += 8 / C, src += 8, dst += 8) {
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), zero);
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, spread), spread);
        const __m128i t = _mm_mullo_epi16(c, alpha);
        const __m128i p = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), one), 1);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst),
            _mm_or_si128(_mm_andnot_si128(amask, p), _mm_and_si128(amask, _mm_slli_epi16(alpha, kPremulBits))));
    }
    return x;
}
#endif

void premultiply_row(const uint8_t* src, int16_t* dst, int width, int channels) {
    int x = 0;
#ifdef PINDO_X86
    if (use_sse2()) {
        if (channels == 4) x = premultiply_sse2<4>(src, dst, width);
        if (channels == 2) x = premultiply_sse2<2>(src, dst, width);
        src += x * channels;
        dst += x * channels;
    }
#endif
    for (; x < width; ++x, src += channels, dst += channels) {
        const int alpha = src[channels - 1];
        for (int c = 0; c < channels - 1; ++c) dst[c] = premultiplied(src[c], alpha);
        dst[channels - 1] = int16_t(alpha << kPremulBits);
    }
}

// Back to straight 8-bit samples: the colour divided by the filtered alpha.
void unpremultiply_row(const int16_t* src, uint8_t* dst, int width, int channels) {
    constexpr int half = 1 << (kMidBits - 1);
    for (int x = 0; x < width; ++x, src += channels, dst += channels) {
        const int a = src[channels - 1];
        const uint8_t alpha = clip8((a + half) >> kMidBits);
        dst[channels - 1] = alpha;
        const float scale = alpha == 0 ? 0.0f : 255.0f / float(a);
        for (int c = 0; c < channels - 1; ++c) {
            const float v = float(src[c]) * scale + 0.5f;
            dst[c] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v);
        }
    }
}

// Premultiplied source rows, made on first use in a small ring: one slot per
// tap is enough, since the window of rows only moves down.
class PremultipliedRows {
public:
    PremultipliedRows(const cv::Mat& src, int slots)
        : _src(src),
          _len(size_t(src.cols) * size_t(src.channels())),
          _ring(size_t(slots) * _len),
          _tags(size_t(slots), -1) {}
    const int16_t* row(int y) {
        const size_t slot = size_t(y) % _tags.size();
        int16_t* dst = _ring.data() + slot * _len;
        if (_tags[slot] != y) {
            premultiply_row(_src.ptr<uint8_t>(y), dst, _src.cols, _src.channels());
            _tags[slot] = y;
        }
        return dst;
    }

private:
    const cv::Mat& _src;
    size_t _len;
    std::vector<int16_t> _ring;
    std::vector<int> _tags;
};

// Rows of an image (bytes) or of a premultiplied copy of it (16-bit).
template <class S>
class DirectRows {
public:
    explicit DirectRows(const cv::Mat& src) : _src(src) {}
    const S* row(int y) const { return _src.ptr<S>(y); }

private:
    const cv::Mat& _src;
};

// How many pieces for_rows cuts `rows` into: a few per thread, enough to
// balance, few enough that the rows a piece shares with its neighbour are not
// prepared too often.
int stripe_count(int rows, double work) {
    if (work < 2e5 || rows < 2) return 1;
    return std::clamp(rows / 8, 1, std::max(1, cv::getNumThreads() * 2));
}

// Runs body(range) over [0, rows), across threads when the work is worth it.
template <class F>
void for_rows(int rows, double work, F&& body) {
    const int stripes = stripe_count(rows, work);
    if (stripes == 1) {
        body(cv::Range(0, rows));
        return;
    }
    parallel_for(cv::Range(0, rows), body, stripes);
}

// ---- the 8-bit convolution path -------------------------------------------------

// Output rows r of `out` from rows of `source`: bytes (output bytes), or 16-bit
// premultiplied samples (output divided by alpha).
template <class Source>
void convolve_rows(Source& source, int in_w, cv::Mat& out, const Axis& ax, const Axis& ay, bool h_identity,
                   bool v_identity, const cv::Range& r) {
    using S = std::remove_cv_t<std::remove_pointer_t<decltype(source.row(0))>>;
    constexpr bool premul = std::is_same_v<S, int16_t>;
    constexpr int in_bits = premul ? kPremulBits : 0;
    const int ch = out.channels(), n = in_w * ch, out_n = out.cols * ch;
    // The horizontal pass may read a few samples past the row (their weights are zero).
    std::vector<int16_t> mid(size_t(std::max(in_w, ax.end) + 2) * size_t(ch) + 8, 0);
    std::vector<const S*> rows(size_t(ay.taps));
    std::vector<int16_t> wide(premul ? size_t(out_n) : 0);
    for (int oy = r.start; oy < r.end; ++oy) {
        if (v_identity) {
            const S* s = source.row(oy);
            for (int i = 0; i < n; ++i)
                mid[size_t(i)] = int16_t(premul ? (s[i] + 1) >> (in_bits - kMidBits) : s[i] << kMidBits);
        } else {
            const int first = ay.first[size_t(oy)], count = ay.count[size_t(oy)];
            for (int t = 0; t < ay.taps; ++t) rows[size_t(t)] = source.row(first + std::min(t, count - 1));
            vertical_pass(rows.data(), &ay.k[size_t(oy) * size_t(ay.taps)], ay.taps, ay.prec + in_bits - kMidBits, n,
                          mid.data());
        }
        uint8_t* dst = out.ptr<uint8_t>(oy);
        if constexpr (premul) {
            if (h_identity)
                std::copy_n(mid.begin(), out_n, wide.begin());
            else
                horizontal_pass<true>(mid.data(), ax, ch, wide.data());
            unpremultiply_row(wide.data(), dst, out.cols, ch);
        } else {
            if (h_identity) {
                for (int i = 0; i < n; ++i) dst[i] = clip8((mid[size_t(i)] + (1 << (kMidBits - 1))) >> kMidBits);
            } else {
                horizontal_pass<false>(mid.data(), ax, ch, dst);
            }
        }
    }
}

cv::Mat convolve8(const cv::Mat& src, bool premultiply, int out_w, int out_h, double x0, double y0, double x1,
                  double y1, const FilterDef& f) {
    const bool h_identity = is_identity(src.cols, x0, x1, out_w);
    const bool v_identity = is_identity(src.rows, y0, y1, out_h);
    const Axis ax = make_axis(src.cols, x0, x1, out_w, f, 4, true);
    const Axis ay = make_axis(src.rows, y0, y1, out_h, f, 2, true);
    const int ch = src.channels();
    cv::Mat out(out_h, out_w, src.type());
    const double work = double(out_h) * (double(src.cols) * ch * ay.taps + double(out_w) * ch * ax.taps);
    if (!premultiply) {
        for_rows(out_h, work, [&](const cv::Range& r) {
            DirectRows<uint8_t> rows(src);
            convolve_rows(rows, src.cols, out, ax, ay, h_identity, v_identity, r);
        });
        return out;
    }
    // Each piece keeps the premultiplied rows of its window: about 6 x (in / out)
    // rows for Lanczos, so with one piece per 8 output rows all pieces together
    // hold less than a premultiplied copy of the whole image would.
    const int slots = std::min(ay.taps + 1, src.rows);
    for_rows(out_h, work, [&](const cv::Range& r) {
        PremultipliedRows rows(src, slots);
        convolve_rows(rows, src.cols, out, ax, ay, h_identity, v_identity, r);
    });
    return out;
}

// ---- the floating-point path (16-bit, 32-bit and float modes) ---------------

// S is float, or double for 32-bit integers (which float cannot hold exactly).
template <class S>
cv::Mat convolve_float(const cv::Mat& src, int out_w, int out_h, double x0, double y0, double x1, double y1,
                       const FilterDef& f) {
    cv::Mat in;
    src.convertTo(in, cv::DataType<S>::depth);
    const int in_w = in.cols, ch = in.channels();
    const Axis ax = make_axis(in_w, x0, x1, out_w, f, 1, false);
    const Axis ay = make_axis(in.rows, y0, y1, out_h, f, 1, false);
    cv::Mat res(out_h, out_w, CV_MAKETYPE(cv::DataType<S>::depth, ch));
    const double work = double(out_h) * (double(in_w) * ay.taps + double(out_w) * ax.taps) * ch;
    for_rows(out_h, work, [&](const cv::Range& r) {
        std::vector<double> mid(size_t(in_w) * size_t(ch));
        for (int oy = r.start; oy < r.end; ++oy) {
            std::fill(mid.begin(), mid.end(), 0.0);
            const double* wy = &ay.w[size_t(oy) * size_t(ay.taps)];
            for (int t = 0; t < ay.count[size_t(oy)]; ++t) {
                const S* s = in.ptr<S>(ay.first[size_t(oy)] + t);
                for (size_t i = 0; i < mid.size(); ++i) mid[i] += wy[t] * s[i];
            }
            S* d = res.ptr<S>(oy);
            for (int ox = 0; ox < out_w; ++ox) {
                const double* wx = &ax.w[size_t(ox) * size_t(ax.taps)];
                const double* p = &mid[size_t(ax.first[size_t(ox)]) * size_t(ch)];
                for (int c = 0; c < ch; ++c) {
                    double acc = 0.0;
                    for (int t = 0; t < ax.count[size_t(ox)]; ++t) acc += wx[t] * p[t * ch + c];
                    d[ox * ch + c] = S(acc);
                }
            }
        }
    });
    cv::Mat out;
    res.convertTo(out, src.type());
    return out;
}

// ---- nearest neighbour --------------------------------------------------------

// The source sample whose pixel holds the output pixel's centre.
std::vector<int> nearest_index(int in_size, double in0, double in1, int out_size) {
    const double scale = (in1 - in0) / out_size;
    std::vector<int> idx(static_cast<size_t>(out_size));
    for (int o = 0; o < out_size; ++o) {
        const double v = in0 + (o + 0.5) * scale;
        idx[size_t(o)] = std::clamp(int(std::floor(v)), 0, in_size - 1);
    }
    return idx;
}

cv::Mat nearest(const cv::Mat& src, int out_w, int out_h, double x0, double y0, double x1, double y1) {
    const std::vector<int> xi = nearest_index(src.cols, x0, x1, out_w);
    const std::vector<int> yi = nearest_index(src.rows, y0, y1, out_h);
    const size_t px = src.elemSize();
    cv::Mat out(out_h, out_w, src.type());
    for_rows(out_h, double(out_w) * out_h * 4, [&](const cv::Range& r) {
        for (int oy = r.start; oy < r.end; ++oy) {
            const uint8_t* s = src.ptr<uint8_t>(yi[size_t(oy)]);
            uint8_t* d = out.ptr<uint8_t>(oy);
            if (px == 1) {
                for (int ox = 0; ox < out_w; ++ox) d[ox] = s[xi[size_t(ox)]];
            } else {
                for (int ox = 0; ox < out_w; ++ox)
                    std::memcpy(d + size_t(ox) * px, s + size_t(xi[size_t(ox)]) * px, px);
            }
        }
    });
    return out;
}

Image with_pixels_of(const Image& like, cv::Mat pixels) {
    Image out(std::move(pixels), like.mode());
    out.palette() = like.palette();
    out.info() = like.info();
    return out;
}

// ---- shrinking by far ---------------------------------------------------------
//
// Along an axis shrunk kMaxShrink times or more, the picture is first averaged
// over whole blocks of samples, so that what is left to filter shrinks less
// than kMaxShrink times: the filter's window, and with it the weight tables
// and the rows the passes hold, stays bounded by the output and a fixed
// window whatever the source's width. The block average is a tiny part of a
// window that wide, so the result differs from a direct filtering by less
// than a level.
constexpr double kMaxShrink = 32.0;

int block_of(double span, int out) {
    const double scale = span / out;
    return scale >= kMaxShrink ? int(std::min(scale / (kMaxShrink / 2), double(1 << 30))) : 1;
}

// The average of every bx x by block of `src` (the last ones may be short); of
// colour weighted by alpha for a picture with alpha, so that transparent
// pixels do not bleed into visible ones.
template <class T>
cv::Mat block_average(const cv::Mat& src, int bx, int by, bool alpha) {
    const int ch = src.channels();
    const int ow = int((int64_t(src.cols) + bx - 1) / bx), oh = int((int64_t(src.rows) + by - 1) / by);
    cv::Mat out(oh, ow, src.type());
    for_rows(oh, double(src.total()) * ch, [&](const cv::Range& r) {
        std::vector<double> acc(size_t(ow) * size_t(ch));
        for (int oy = r.start; oy < r.end; ++oy) {
            std::fill(acc.begin(), acc.end(), 0.0);
            const int y0 = int(int64_t(oy) * by), y1 = int(std::min<int64_t>(src.rows, int64_t(y0) + by));
            for (int y = y0; y < y1; ++y) {
                const T* row = src.ptr<T>(y);
                for (int ox = 0; ox < ow; ++ox) {
                    double* a = &acc[size_t(ox) * size_t(ch)];
                    const int64_t x1 = std::min<int64_t>(src.cols, (int64_t(ox) + 1) * bx);
                    for (int64_t x = int64_t(ox) * bx; x < x1; ++x) {
                        const T* p = row + x * ch;
                        if (alpha) {
                            const double w = p[ch - 1];
                            for (int c = 0; c < ch - 1; ++c) a[c] += double(p[c]) * w;
                            a[ch - 1] += w;
                        } else {
                            for (int c = 0; c < ch; ++c) a[c] += double(p[c]);
                        }
                    }
                }
            }
            T* d = out.ptr<T>(oy);
            for (int ox = 0; ox < ow; ++ox) {
                const double* a = &acc[size_t(ox) * size_t(ch)];
                const int64_t x0 = int64_t(ox) * bx, x1 = std::min<int64_t>(src.cols, x0 + bx);
                const double n = double(y1 - y0) * double(x1 - x0);
                T* q = d + size_t(ox) * size_t(ch);
                if (alpha) {
                    const double total = a[ch - 1];
                    for (int c = 0; c < ch - 1; ++c) q[c] = cv::saturate_cast<T>(total > 0 ? a[c] / total : 0.0);
                    q[ch - 1] = cv::saturate_cast<T>(total / n);
                } else {
                    for (int c = 0; c < ch; ++c) q[c] = cv::saturate_cast<T>(a[c] / n);
                }
            }
        }
    });
    return out;
}

cv::Mat block_average(const cv::Mat& src, int bx, int by, bool alpha) {
    switch (src.depth()) {
    case CV_8U: return block_average<uint8_t>(src, bx, by, alpha);
    case CV_16U: return block_average<uint16_t>(src, bx, by, alpha);
    case CV_16S: return block_average<int16_t>(src, bx, by, alpha);
    case CV_32S: return block_average<int32_t>(src, bx, by, alpha);
    case CV_32F: return block_average<float>(src, bx, by, alpha);
    default: return block_average<double>(src, bx, by, alpha);
    }
}

// What a convolution holds besides its output: the weight tables and, on
// every piece running at once, its rows (for the 8-bit path) or the
// floating-point copy of the source and a row of doubles.
int64_t working_bytes(const cv::Mat& src, int out_w, int out_h, double span_x, double span_y, const FilterDef& f,
                      bool premultiply) {
    const int64_t ch = src.channels();
    const bool fixed = src.depth() == CV_8U;
    const int64_t tx = window_taps(span_x, out_w, f, fixed ? 4 : 1), ty = window_taps(span_y, out_h, f, fixed ? 2 : 1);
    const int64_t weight = fixed ? 2 : 8;
    const int64_t tables = (int64_t(out_w) * tx + int64_t(out_h) * ty) * weight + (int64_t(out_w) + out_h) * 8;
    const int64_t pieces = std::min<int64_t>(std::max(1, cv::getNumThreads()), std::max(1, out_h / 8));
    if (!fixed) {
        const int64_t sample = src.depth() == CV_32S ? 8 : 4;
        return tables + int64_t(src.total()) * ch * sample + pieces * int64_t(src.cols) * ch * 8;
    }
    const int64_t mid = (int64_t(src.cols) + tx + 2) * ch * 2 + int64_t(out_w) * ch * 2 + ty * 8;
    const int64_t ring = premultiply ? (std::min<int64_t>(ty + 1, src.rows)) * int64_t(src.cols) * ch * 2 : 0;
    return tables + pieces * (mid + ring);
}

}  // namespace

Image resize_box(const Image& img, int width, int height, double x0, double y0, double x1, double y1, Filter filter) {
    require_nonempty(img, "resize");
    if (width < 1 || height < 1) throw Error("resize: the target size must be at least 1 x 1");
    // The output and, off the 8-bit path, its floating-point working copy.
    const int64_t elem = int64_t(img.mat().elemSize());
    const int64_t out_elem = img.mat().depth() == CV_8U ? elem : elem + int64_t(img.mat().channels()) * 8;
    require_output_size(width, height, out_elem);
    if (!(x0 >= 0 && y0 >= 0 && x1 <= img.width() && y1 <= img.height() && x1 > x0 && y1 > y0))
        throw Error("resize: the source box must lie inside the image and have a positive size");
    if (width == img.width() && height == img.height() && is_identity(width, x0, x1, width) &&
        is_identity(height, y0, y1, height))
        return img.clone();

    const Mode mode = img.mode();
    // A colour key names one exact value, which filtering blends into its
    // neighbours (an opaque fringe of the key's colour): the key becomes alpha first.
    if (filter != Filter::Nearest && (mode == Mode::L || mode == Mode::RGB) && img.has_transparency())
        return resize_box(convert(img, mode == Mode::L ? Mode::LA : Mode::RGBA), width, height, x0, y0, x1, y1, filter);
    if (filter == Filter::Nearest || mode == Mode::P || mode == Mode::One)
        return with_pixels_of(img, nearest(detail::pixels(img), width, height, x0, y0, x1, y1));
    const FilterDef f = filter_def(filter);
    // Only the pixels within the filter's reach of the box are read, so that
    // the rows the passes hold are as wide as that window, not the source;
    // the outputs at the box's edges still read past it as far as the filter reaches.
    const double reach_x = f.support * std::max(1.0, (x1 - x0) / width) + 1;
    const double reach_y = f.support * std::max(1.0, (y1 - y0) / height) + 1;
    const int left = int(std::max(0.0, std::floor(x0 - reach_x))), top = int(std::max(0.0, std::floor(y0 - reach_y)));
    const int right = int(std::min<double>(img.width(), std::ceil(x1 + reach_x)));
    const int bottom = int(std::min<double>(img.height(), std::ceil(y1 + reach_y)));
    const cv::Mat src = detail::pixels(img)(cv::Rect(left, top, right - left, bottom - top));
    x0 -= left, x1 -= left, y0 -= top, y1 -= top;
    const int bx = block_of(x1 - x0, width), by = block_of(y1 - y0, height);
    if (bx > 1 || by > 1) {
        const int64_t ow = (int64_t(src.cols) + bx - 1) / bx, oh = (int64_t(src.rows) + by - 1) / by;
        require_output_size(width, height, out_elem,
                            ow * oh * elem + std::max(1, cv::getNumThreads()) * ow * src.channels() * 8);
        const Image reduced = with_pixels_of(img, block_average(src, bx, by, mode_has_alpha(mode)));
        return resize_box(reduced, width, height, x0 / bx, y0 / by, std::min<double>(reduced.width(), x1 / bx),
                          std::min<double>(reduced.height(), y1 / by), filter);
    }
    require_output_size(width, height, out_elem,
                        working_bytes(src, width, height, x1 - x0, y1 - y0, f, mode_has_alpha(mode)));
    if (img.mat().depth() == CV_32S)
        return with_pixels_of(img, convolve_float<double>(src, width, height, x0, y0, x1, y1, f));
    if (img.mat().depth() != CV_8U)
        return with_pixels_of(img, convolve_float<float>(src, width, height, x0, y0, x1, y1, f));
    return with_pixels_of(img, convolve8(src, mode_has_alpha(mode), width, height, x0, y0, x1, y1, f));
}

Image resize(const Image& img, int width, int height, Filter filter) {
    require_nonempty(img, "resize");
    return resize_box(img, width, height, 0, 0, img.width(), img.height(), filter);
}

int filter_reach(Filter filter) { return int(std::ceil(filter_def(filter).support)); }

}  // namespace raster
