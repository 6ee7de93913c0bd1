#include "raster/lut3d.h"

#include "raster/convert.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PINDO_LUT_SSE2 1
#endif

namespace raster {

Lut3D::Lut3D(int size, const std::vector<float>& rgb) {
    if (size < kMinSize || size > kMaxSize) throw Error("3D LUT size must be between 2 and 65");
    const size_t n3 = size_t(size) * size * size;
    if (rgb.size() != n3 * 3) throw Error("3D LUT needs 3 values per lattice point");
    size_ = size;
    cells_.assign(n3 * 4, 0.0f);
    for (size_t i = 0; i < n3; ++i) std::memcpy(&cells_[i * 4], &rgb[i * 3], 3 * sizeof(float));
}

std::array<float, 3> Lut3D::entry(int r, int g, int b) const {
    if (r < 0 || g < 0 || b < 0 || r >= size_ || g >= size_ || b >= size_) throw Error("3D LUT index out of range");
    const float* c = &cells_[((size_t(b) * size_ + g) * size_ + r) * 4];
    return {c[0], c[1], c[2]};
}

namespace {

// Where an 8-bit level falls on one axis: the float offset of its lower
// lattice point (already multiplied by the axis stride) and the fraction
// towards the next point. The lower point stops at n - 2 so the upper one
// always exists; level 255 then sits at fraction 1.
struct AxisStep {
    int offset[256];
    float frac[256];
    AxisStep(int n, int stride) {
        for (int v = 0; v < 256; ++v) {
            const double pos = v * double(n - 1) / 255.0;
            const int i0 = std::min(int(std::floor(pos)), n - 2);
            offset[v] = i0 * stride * 4;
            frac[v] = float(pos - i0);
        }
    }
};

}  // namespace

Image apply_lut3d(const Image& img, const Lut3D& lut) {
    require_nonempty(img, "apply_lut3d");
    const Image rgb = img.mode() == Mode::RGB ? img : convert(img, Mode::RGB);
    const int n = lut.size();
    const AxisStep ax_r(n, 1), ax_g(n, n), ax_b(n, n * n);
    // Float offsets of the seven neighbours of a cell's lower corner.
    const int dg = n * 4, db = n * n * 4;
    const float* cells = lut.padded();
    Image out(rgb.width(), rgb.height(), Mode::RGB);
    out.info() = rgb.info();
    out.info().transparency.reset();
    const int w = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* s = rgb.row(y);
        uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            const float* c = cells + ax_r.offset[s[0]] + ax_g.offset[s[1]] + ax_b.offset[s[2]];
            const float fr = ax_r.frac[s[0]], fg = ax_g.frac[s[1]], fb = ax_b.frac[s[2]];
#ifdef PINDO_LUT_SSE2
            const __m128 vr = _mm_set1_ps(fr), vg = _mm_set1_ps(fg), vb = _mm_set1_ps(fb);
            auto lerp = [](__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); };
            const __m128 x00 = lerp(_mm_loadu_ps(c), _mm_loadu_ps(c + 4), vr);
            const __m128 x10 = lerp(_mm_loadu_ps(c + dg), _mm_loadu_ps(c + dg + 4), vr);
            const __m128 x01 = lerp(_mm_loadu_ps(c + db), _mm_loadu_ps(c + db + 4), vr);
            const __m128 x11 = lerp(_mm_loadu_ps(c + db + dg), _mm_loadu_ps(c + db + dg + 4), vr);
            const __m128 z = lerp(lerp(x00, x10, vg), lerp(x01, x11, vg), vb);
            // Clipped before the conversion, which cannot hold huge entries; truncation after adding 0.5 rounds.
            const __m128 scaled = _mm_min_ps(
                _mm_max_ps(_mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                _mm_set1_ps(255.0f));
            const __m128i i32 = _mm_cvttps_epi32(scaled);
            const __m128i i16 = _mm_packs_epi32(i32, i32);
            const uint32_t px = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
            d[0] = uint8_t(px);
            d[1] = uint8_t(px >> 8);
            d[2] = uint8_t(px >> 16);
#else
            for (int k = 0; k < 3; ++k) {
                auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
                const float x00 = lerp(c[k], c[4 + k], fr), x10 = lerp(c[dg + k], c[dg + 4 + k], fr);
                const float x01 = lerp(c[db + k], c[db + 4 + k], fr);
                const float x11 = lerp(c[db + dg + k], c[db + dg + 4 + k], fr);
                // The same single-precision rounding as the vector path, so both give equal bytes.
                const float v = lerp(lerp(x00, x10, fg), lerp(x01, x11, fg), fb) * 255.0f + 0.5f;
                d[k] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v);
            }
#endif
        }
    }
    return out;
}

}  // namespace raster
