#include "raster/lut3d.h"

#include "raster/convert.h"
#include "raster/pixel_ops.h"
#include "raster/simd.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PINDO_LUT_SSE2 1
#endif
#if PINDO_LUT_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define PINDO_LUT_AVX2 1
#endif

namespace raster {

Lut3D::Lut3D(int size, const std::vector<float>& rgb) {
    if (size < kMinSize || size > kMaxSize) throw Error("3D LUT size must be between 2 and 65");
    const size_t n3 = size_t(size) * size * size;
    if (rgb.size() != n3 * 3) throw Error("3D LUT needs 3 values per lattice point");
    _size = size;
    _cells.assign(n3 * 4, 0.0f);
    for (size_t i = 0; i < n3; ++i) std::memcpy(&_cells[i * 4], &rgb[i * 3], 3 * sizeof(float));
}

std::array<float, 3> Lut3D::entry(int r, int g, int b) const {
    if (r < 0 || g < 0 || b < 0 || r >= _size || g >= _size || b >= _size) throw Error("3D LUT index out of range");
    const float* c = &_cells[((size_t(b) * _size + g) * _size + r) * 4];
    return {c[0], c[1], c[2]};
}

namespace {

// Where every 8-bit level falls on the lattice: the float offset of its lower
// point along each axis (already multiplied by that axis's stride) and the
// fraction towards the next point. The lower point stops at n - 2 so the upper
// one always exists; level 255 then sits at fraction 1.
struct Steps {
    int off_r[256], off_g[256], off_b[256];
    float frac[256];
    int dg = 0, db = 0;  // float offsets of the next point along green and blue
    explicit Steps(int n) {
        dg = n * 4;
        db = n * n * 4;
        for (int v = 0; v < 256; ++v) {
            const double pos = v * double(n - 1) / 255.0;
            const int i0 = std::min(int(std::floor(pos)), n - 2);
            off_r[v] = i0 * 4;
            off_g[v] = i0 * dg;
            off_b[v] = i0 * db;
            frac[v] = float(pos - i0);
        }
    }
};

// All three kernels interpolate in one order, along green, then blue, then
// red, with the same single-precision operations, so they give equal bytes.
// The result is scaled by 255, clipped, and rounded by adding 0.5 and truncating.
inline uint8_t to_byte(float v) {
    v = v * 255.0f + 0.5f;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v);
}

// Where a row's results go: three bytes a pixel, or four with the alpha taken
// from a row of `alpha` (255 everywhere when it is null).
struct Target {
    uint8_t* d;
    int ch;
    const uint8_t* alpha;
};

inline void put_alpha(const Target& t, int x) {
    if (t.ch == 4) t.d[x * 4 + 3] = t.alpha ? t.alpha[x] : 255;
}

[[maybe_unused]] void row_scalar(const uint8_t* s, Target t, int w, const float* cells, const Steps& st) {
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    for (int x = 0; x < w; ++x, s += 3) {
        uint8_t* d = t.d + x * t.ch;
        const float* c = cells + st.off_r[s[0]] + st.off_g[s[1]] + st.off_b[s[2]];
        const float fr = st.frac[s[0]], fg = st.frac[s[1]], fb = st.frac[s[2]];
        const int g1 = st.dg, b1 = st.db;
        for (int k = 0; k < 3; ++k) {
            const float y0 = lerp(lerp(c[k], c[g1 + k], fg), lerp(c[b1 + k], c[b1 + g1 + k], fg), fb);
            const float y1 = lerp(lerp(c[4 + k], c[g1 + 4 + k], fg), lerp(c[b1 + 4 + k], c[b1 + g1 + 4 + k], fg), fb);
            d[k] = to_byte(lerp(y0, y1, fr));
        }
        put_alpha(t, x);
    }
}

#ifdef PINDO_LUT_SSE2
inline void store_pixel(__m128 z, uint8_t* d) {
    // Clipped before the conversion, which cannot hold huge entries.
    const __m128 v =
        _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                   _mm_set1_ps(255.0f));
    const __m128i i32 = _mm_cvttps_epi32(v);
    const __m128i i16 = _mm_packs_epi32(i32, i32);
    const uint32_t px = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
    d[0] = uint8_t(px);
    d[1] = uint8_t(px >> 8);
    d[2] = uint8_t(px >> 16);
}

[[maybe_unused]] void row_sse2(const uint8_t* s, Target t, int w, const float* cells, const Steps& st) {
    auto lerp = [](__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); };
    const int g1 = st.dg, b1 = st.db;
    for (int x = 0; x < w; ++x, s += 3) {
        const float* c = cells + st.off_r[s[0]] + st.off_g[s[1]] + st.off_b[s[2]];
        const __m128 vr = _mm_set1_ps(st.frac[s[0]]), vg = _mm_set1_ps(st.frac[s[1]]), vb = _mm_set1_ps(st.frac[s[2]]);
        const __m128 y0 = lerp(lerp(_mm_loadu_ps(c), _mm_loadu_ps(c + g1), vg),
                               lerp(_mm_loadu_ps(c + b1), _mm_loadu_ps(c + b1 + g1), vg), vb);
        const __m128 y1 = lerp(lerp(_mm_loadu_ps(c + 4), _mm_loadu_ps(c + g1 + 4), vg),
                               lerp(_mm_loadu_ps(c + b1 + 4), _mm_loadu_ps(c + b1 + g1 + 4), vg), vb);
        store_pixel(lerp(y0, y1, vr), t.d + x * t.ch);
        put_alpha(t, x);
    }
}
#endif

#ifdef PINDO_LUT_AVX2
// The two lattice points along red are neighbours in memory, so one 256-bit
// load holds both and the green and blue steps work on them together. Pixels
// go in pairs for the red step and the conversion, eight at a time to the
// output, which keeps the per-pixel chain short.
#define PINDO_TARGET_AVX2 __attribute__((target("avx2")))
#define PINDO_INLINE inline __attribute__((always_inline))

PINDO_TARGET_AVX2 PINDO_INLINE __m256 lerp8(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

// The pixel's corners along green and blue interpolated: [red-low point | red-high point].
PINDO_TARGET_AVX2 PINDO_INLINE __m256 green_blue(const uint8_t* s, const float* cells, const Steps& st) {
    const float* c = cells + st.off_r[s[0]] + st.off_g[s[1]] + st.off_b[s[2]];
    const int g1 = st.dg, b1 = st.db;
    const __m256 vg = _mm256_broadcast_ss(&st.frac[s[1]]), vb = _mm256_broadcast_ss(&st.frac[s[2]]);
    return lerp8(lerp8(_mm256_loadu_ps(c), _mm256_loadu_ps(c + g1), vg),
                 lerp8(_mm256_loadu_ps(c + b1), _mm256_loadu_ps(c + b1 + g1), vg), vb);
}

// Two pixels finished along red, scaled, clipped and truncated: [first | second] as four 32-bit lanes each.
PINDO_TARGET_AVX2 PINDO_INLINE __m256i pixel_pair(const uint8_t* s, const float* cells, const Steps& st) {
    const __m256 a = green_blue(s, cells, st), b = green_blue(s + 3, cells, st);
    const __m256 low = _mm256_permute2f128_ps(a, b, 0x20), high = _mm256_permute2f128_ps(a, b, 0x31);
    const __m256 fr = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(&st.frac[s[0]])),
                                           _mm_broadcast_ss(&st.frac[s[3]]), 1);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(lerp8(low, high, fr), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
    // Clipped before the conversion, which cannot hold huge entries.
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

PINDO_TARGET_AVX2 void row_avx2(const uint8_t* s, Target t, int w, const float* cells, const Steps& st) {
    // After the packs the pixels, as bytes R G B x, sit in 32-bit lanes 0, 2, 4, 6 | 1, 3, 5, 7:
    // put in order, then either squeezed to 12 colour bytes per half or given their alpha.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                             8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
    uint8_t* d = t.d;
    int x = 0;
    // Three bytes a pixel: each step stores 28 bytes for its 24, so two more pixels must follow it.
    for (; x + (t.ch == 3 ? 10 : 8) <= w; x += 8, s += 24, d += 8 * t.ch) {
        const __m256i p01 = pixel_pair(s, cells, st), p23 = pixel_pair(s + 6, cells, st);
        const __m256i p45 = pixel_pair(s + 12, cells, st), p67 = pixel_pair(s + 18, cells, st);
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67)), order);
        if (t.ch == 3) {
            const __m256i rgb = _mm256_shuffle_epi8(bytes, squeeze);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(rgb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(rgb, 1));
        } else {
            const __m256i a =
                t.alpha ? _mm256_slli_epi32(
                              _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.alpha + x))), 24)
                        : opaque;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_and_si256(bytes, colour), a));
        }
    }
    row_sse2(s, Target{d, t.ch, t.alpha ? t.alpha + x : nullptr}, w - x, cells, st);
}
#endif

using RowKernel = void (*)(const uint8_t*, Target, int, const float*, const Steps&);

RowKernel pick_kernel() {
#if defined(PINDO_LUT_AVX2)
    if (use_avx2()) return row_avx2;
#endif
#if defined(PINDO_LUT_SSE2)
    if (use_sse2()) return row_sse2;
#endif
    return row_scalar;
}

// The table applied to `img` (as "RGB") into a new store of `ch` bands, the
// fourth one being `alpha` or 255.
Image map_through(const Image& img, const Lut3D& lut, int ch, const Image* alpha) {
    const RowKernel kernel = pick_kernel();
    const Image rgb = img.mode() == Mode::RGB ? img : convert(img, Mode::RGB);
    const Steps steps(lut.size());
    Image out(cv::Mat(rgb.height(), rgb.width(), CV_8UC(ch)), ch == 4 ? Mode::RGBA : Mode::RGB);  // all written below
    out.info() = rgb.info();
    out.info().transparency.reset();
    detail::parallel_rows(rgb.height(), rgb.pixel_count() * 3, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            kernel(rgb.row(y), Target{out.row(y), ch, alpha ? alpha->row(y) : nullptr}, rgb.width(), lut.padded(),
                   steps);
    });
    return out;
}

}  // namespace

Image apply_lut3d(const Image& img, const Lut3D& lut) {
    require_nonempty(img, "apply_lut3d");
    return map_through(img, lut, 3, nullptr);
}

Image apply_lut3d(const Image& img, const Lut3D& lut, const std::optional<Image>& alpha) {
    require_nonempty(img, "apply_lut3d");
    if (alpha && (alpha->mode() != Mode::L || alpha->size() != img.size()))
        throw Error("apply_lut3d: alpha must be an \"L\" image of the same size");
    return map_through(img, lut, 4, alpha ? &*alpha : nullptr);
}

}  // namespace raster
