/*
 * Tone, colour, sharpening, blending and pasting operations on images with 8-bit samples, plus
 * clipped pastes and solid fills that write into the destination in place. Most per-band
 * adjustments reduce to a 256-entry table, built once and applied to the colour bands. Where two
 * samples meet, the result is D + f * (I - D), read from a table of pairs or computed by a MixPlan
 * that has been checked against it. Statistics such as the mean luminance and the histograms are
 * gathered over the full image before any table is built. Row loops write only to their own output
 * rows, so they can be split between threads.
 */
#include "raster/enhance.h"

#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/pixel_ops.h"
#include "raster/simd.h"

#include <array>
#include <climits>
#include <cmath>
#include <numeric>
#include <optional>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The target attribute enables AVX2 for single functions, so the rest of the file keeps the
// baseline instruction set. Callers must therefore test use_avx2() before entering one of these
// functions.
#define PINDO_ENHANCE_AVX2 1
#define PINDO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace raster {

using detail::BandLayout;
using detail::colour_layout;
using detail::derived;
using detail::mix;
using detail::parallel_rows;

namespace {

// Mean luminance of the colour bands, rounded (mean + 0.5, truncated).
int mean_luma(const Image& img, const BandLayout& bands) {
    const int w = img.width(), h = img.height(), ch = bands.total;
    // Each row stores its sum in its own slot, so parallel bands never update a shared total and
    // need no lock.
    std::vector<uint64_t> row_sums(size_t(h), 0);
    parallel_rows(h, img.pixel_count() * ch, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = img.row(y);
            uint64_t s = 0;
            if (bands.colour == 1)
                for (int x = 0; x < w; ++x) s += p[x * ch];
            else
                for (int x = 0; x < w; ++x, p += ch) s += luma(p[0], p[1], p[2]);
            row_sums[size_t(y)] = s;
        }
    });
    const uint64_t sum = std::accumulate(row_sums.begin(), row_sums.end(), uint64_t(0));
    const uint64_t n = uint64_t(img.pixel_count());
    // Doubling both sides keeps the rounding in integers: a sum of 5 over 2 pixels gives (10 + 2)
    // / 4 = 3, the mean 2.5 rounded up. The division needs at least one pixel.
    return int((2 * sum + n) / (2 * n));  // exact floor(mean + 0.5)
}

std::array<uint64_t, 256> histogram(const Image& img, int band) {
    std::array<uint64_t, 256> h{};
    const int w = img.width(), ch = img.channels();
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t* p = img.row(y) + band;
        for (int x = 0; x < w; ++x) ++h[p[x * ch]];
    }
    return h;
}

// The histogram is taken by value because trimming eats into its bins. With 1000 samples and a 1
// per cent cut, 10 samples go: if bin 0 holds 4 and bin 1 holds 20, bin 0 is emptied, bin 1 keeps
// 14, and the dark end becomes level 1.
Table autocontrast_table(std::array<uint64_t, 256> h, double cut_low, double cut_high) {
    const uint64_t n = std::accumulate(h.begin(), h.end(), uint64_t(0));
    // Remove cut_low per cent of the samples from the dark end, cut_high from the bright end.
    auto trim = [&](double percent, int from, int step) {
        // The cut is rounded down, so a small image may lose nothing. A negative percentage gives
        // a negative cut and the loop does not run.
        int64_t cut = int64_t(std::floor(double(n) * percent / 100.0));
        for (int v = from; v >= 0 && v < 256 && cut > 0; v += step) {
            const int64_t here = int64_t(h[size_t(v)]);
            if (cut > here) {
                cut -= here;
                h[size_t(v)] = 0;
            } else {
                h[size_t(v)] = uint64_t(here - cut);
                cut = 0;
            }
        }
    };
    trim(cut_low, 0, 1);
    trim(cut_high, 255, -1);
    int lo = 0, hi = 255;
    while (lo < 256 && h[size_t(lo)] == 0) ++lo;
    while (hi >= 0 && h[size_t(hi)] == 0) --hi;
    // One remaining level, or none after heavy cuts (lo ends at 256 and hi at -1), leaves nothing
    // to stretch. Returning here also keeps hi - lo from being zero below.
    if (hi <= lo) return make_table([](int v) { return v; });
    // With lo = 50 and hi = 200, level 125 maps to 75 * 255 / 150 = 127. Trimmed levels outside
    // lo..hi fall beyond 0..255 and are clamped to the ends.
    return make_table([&](int v) { return std::clamp((v - lo) * 255 / (hi - lo), 0, 255); });
}

// Maps each level by the number of samples darker than it, so that the levels in use spread over
// 0..255. The samples of the brightest used level are left out of the step, because nothing lies
// above them.
Table equalize_table(const std::array<uint64_t, 256>& h) {
    int last = 255, used = 0;
    while (last >= 0 && h[size_t(last)] == 0) --last;
    for (uint64_t c : h) used += c != 0;
    const uint64_t total = std::accumulate(h.begin(), h.end(), uint64_t(0));
    const Table identity = make_table([](int v) { return v; });
    // This return has to come before h[last] is read: for an empty histogram, last is -1.
    if (used <= 1) return identity;
    const uint64_t step = (total - h[size_t(last)]) / 255;
    // Fewer than 255 samples below the brightest level give a step of zero, which could not be
    // divided by.
    if (step == 0) return identity;
    Table t{};
    // Starting at half a step rounds the division below to nearest. With a step of 10, a level
    // with 2550 darker samples gets (5 + 2550) / 10 = 255.
    uint64_t n = step / 2;
    for (int v = 0; v < 256; ++v) {
        // The level is written before its own count is added, so n covers only darker samples. The
        // step was rounded down, so the quotient can pass 255: 2800 darker samples also give a
        // step of 10, and 2805 / 10 = 280 is capped.
        t[size_t(v)] = uint8_t(std::min<uint64_t>(255, n / step));
        n += h[size_t(v)];
    }
    return t;
}

// D + f * (I - D) for 8-bit D and I, rounded as mix() rounds. For the factors
// in use that equals D + g(I - D), clipped, with g a fixed-point line,
// (mul * (I - D) + add) >> shift; a plan takes that form only when it gives
// mix()'s result for every one of the 65536 pairs, and keeps the table of all
// pairs otherwise (huge or non-finite factors).
struct MixPlan {
    // Says which form is valid: mul, add and shift when true, the table when false. The table
    // stays unfilled in a fixed plan, so readers must go through mix_with() or test this flag.
    bool fixed = false;
    int32_t mul = 0, add = 0;
    int shift = 0;
    detail::PairTable table;
};

inline uint8_t mix_fixed(const MixPlan& p, int d, int i) {
    // The right shift rounds towards minus infinity for negative differences too, which is the
    // floor that fit_add() solves for.
    return uint8_t(std::clamp(d + ((p.mul * (i - d) + p.add) >> p.shift), 0, 255));
}

inline uint8_t mix_with(const MixPlan& p, int d, int i) {
    return p.fixed ? mix_fixed(p, d, i) : p.table[size_t(d << 8 | i)];
}

// The add term that makes (mul * delta + add) >> shift equal want[delta] for
// every delta, if there is one: each delta bounds it from both sides.
std::optional<int32_t> fit_add(const std::array<int, 511>& want, int64_t mul, int shift) {
    // From g <= (mul * delta + add) / 2^shift < g + 1 follows one interval for add per delta, and
    // the answer must lie in all of them. With shift 8, mul 128 and a wanted 1 at delta 1, add
    // must be within 128..383; delta 0 with a wanted 0 narrows that to 128..255.
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (int delta = -255; delta <= 255; ++delta) {
        const int64_t g = want[size_t(delta + 255)];
        lo = std::max(lo, g * (int64_t(1) << shift) - mul * delta);
        hi = std::min(hi, (g + 1) * (int64_t(1) << shift) - 1 - mul * delta);
    }
    // Crossed bounds mean that no single add serves every delta with this multiplier. Otherwise
    // the smallest fitting value is returned, provided it fits 32 bits.
    if (lo > hi || lo < INT32_MIN || lo > INT32_MAX) return std::nullopt;
    return int32_t(lo);
}

// Searches for a multiplier and add term that reproduce mix() for the factor f, and falls back to
// the full table when none does. The cost is paid once per image operation, so plans are built
// outside the row loops.
MixPlan make_mix_plan(double f) {
    MixPlan p;
    if (std::isfinite(f) && std::abs(f) <= 64) {
        // The largest shift at which mul * delta + add stays well inside 32 bits.
        int shift = 22;
        while (shift > 8 && (std::abs(f) * 256 + 2) * double(int64_t(1) << shift) >= double(1 << 30)) --shift;
        // The results wanted for every possible I - D. The nudge of 1e-9 lifts products that
        // floating point leaves just under a half: 2.4999999999 still becomes 3.
        std::array<int, 511> want{};
        for (int delta = -255; delta <= 255; ++delta)
            want[size_t(delta + 255)] = int(std::floor(f * delta + 1e-9 + 0.5));
        // For f = 1.5 the loop above settles on shift 21, which makes this 3145728.
        const int64_t centre = std::llround(std::ldexp(f, shift));
        // Rounding the multiplier tilts the line slightly, and the error grows with delta. A
        // neighbouring multiplier may leave room for an add term where the nearest one does not.
        for (int64_t mul : {centre, centre - 1, centre + 1, centre - 2, centre + 2}) {
            const std::optional<int32_t> add = fit_add(want, mul, shift);
            if (!add) continue;
            p.mul = int32_t(mul);
            p.add = *add;
            p.shift = shift;
            bool same = true;
            for (int d = 0; d < 256 && same; ++d)
                for (int i = 0; i < 256 && same; ++i) same = mix_fixed(p, d, i) == mix(d, i, f);
            if (same) {
                p.fixed = true;
                return p;
            }
        }
    }
    p.table = detail::make_pair_table([f](int d, int i) { return mix(d, i, f); });
    return p;
}

#ifdef PINDO_ENHANCE_AVX2
// (mul * delta + add) >> shift for eight 16-bit deltas, as 32-bit lanes.
PINDO_TARGET_AVX2 inline __m256i line8_avx2(__m128i delta, __m256i mul, __m256i add, __m128i shift) {
    // Widening with the sign keeps negative deltas intact, and the arithmetic shift floors as the
    // scalar code does. The 32-bit products cannot overflow, because make_mix_plan() chose the
    // shift to keep them below 2^30.
    const __m256i v = _mm256_cvtepi16_epi32(delta);
    return _mm256_sra_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, mul), add), shift);
}

// mix_fixed for sixteen D and I held as 16-bit lanes; the results as bytes.
PINDO_TARGET_AVX2 inline __m128i mix16_avx2(__m256i d, __m256i i, __m256i mul, __m256i add, __m128i shift) {
    // Both inputs hold byte values, so the difference is within -255..255 and fits a 16-bit lane.
    const __m256i delta = _mm256_sub_epi16(i, d);
    const __m256i lo = line8_avx2(_mm256_castsi256_si128(delta), mul, add, shift);
    const __m256i hi = line8_avx2(_mm256_extracti128_si256(delta, 1), mul, add, shift);
    // packs works within 128-bit lanes; the permute puts the sixteen back in order.
    const __m256i g = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    // Fixed plans exist only for factors up to 64 in size, so g stays near 64 * 255 = 16320 and
    // neither the packing nor this addition saturates. The clip to 0..255 comes from the unsigned
    // packing on the next line.
    const __m256i r = _mm256_adds_epi16(d, g);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0xD8));
}

// Reads 16 bytes at any alignment and widens them to 16-bit lanes. The caller must make sure that
// all 16 lie within the row.
PINDO_TARGET_AVX2 inline __m256i load16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Samples [from, to) of the row; returns where it stopped (a multiple of 16 from `from`).
PINDO_TARGET_AVX2 int mix_row_avx2(const MixPlan& p, const uint8_t* d, const uint8_t* i, uint8_t* out, int n) {
    const __m256i mul = _mm256_set1_epi32(p.mul), add = _mm256_set1_epi32(p.add);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    int k = 0;
    // Only whole blocks are taken, so nothing past n is read or written. With n = 50 this stops at
    // 48 and mix_row() finishes the last two samples.
    for (; k + 16 <= n; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         mix16_avx2(load16(d + k), load16(i + k), mul, add, shift));
    return k;
}

// Sharpens blocks of 16 samples starting at `from` and returns the first index not done, which the
// scalar loop in sharpen_row() takes over. Samples are read one pixel to either side, so `from`
// must be at least ch, and `to` must leave one whole pixel after it.
PINDO_TARGET_AVX2 int sharpen_row_avx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                                       int from, int to, int ch, bool alpha, const MixPlan& p) {
    const __m256i mul = _mm256_set1_epi32(p.mul), add = _mm256_set1_epi32(p.add);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    // Alpha comes last in each pixel of two or four bands; 16 samples hold whole pixels, so
    // its places within every step are the same.
    alignas(16) uint8_t keep[16] = {};
    // With four bands and from = 4, places 3, 7, 11 and 15 are marked. Without alpha the mask
    // stays zero and every mixed sample is used.
    for (int k = 0; k < 16; ++k) keep[k] = alpha && (from + k) % ch == ch - 1 ? 0xFF : 0;
    const __m128i keep_mask = _mm_load_si128(reinterpret_cast<const __m128i*>(keep));
    // round(sum / 13) = (2 sum + 13) / 26, and for 2 sum + 13 < 6644 that is ((2 sum + 13) * 40330) >> 20.
    const __m256i k13 = _mm256_set1_epi16(13), k26 = _mm256_set1_epi16(int16_t(40330));
    int j = from;
    for (; j + 16 <= to; j += 16) {
        const __m256i centre = load16(mid + j);
        // Eight neighbours of weight 1 and a centre of weight 5, added as four by a shift and then
        // one more. The sum is at most 13 * 255 = 3315, well within 16 bits.
        __m256i sum = _mm256_add_epi16(_mm256_add_epi16(load16(up + j - ch), load16(up + j)), load16(up + j + ch));
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(load16(mid + j - ch), load16(mid + j + ch)));
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(load16(down + j - ch), load16(down + j)));
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(load16(down + j + ch), _mm256_slli_epi16(centre, 2)));
        sum = _mm256_add_epi16(sum, centre);
        const __m256i twice = _mm256_add_epi16(_mm256_add_epi16(sum, sum), k13);
        // The unsigned high half is the product shifted by 16, and 4 more make the 20. The
        // constant is stored as a negative int16_t, so a signed multiply would give wrong results.
        // At the largest sum, 6643 * 40330 >> 20 = 255.
        const __m256i smooth = _mm256_srli_epi16(_mm256_mulhi_epu16(twice, k26), 4);
        // The smoothed value is D and the original is I: a factor of 0 gives the blur, 1 the
        // original, and more than 1 pushes away from the blur.
        const __m128i mixed = mix16_avx2(smooth, centre, mul, add, shift);
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_blendv_epi8(mixed, own, keep_mask));
    }
    return j;
}

#endif

void mix_row(const MixPlan& p, const uint8_t* d, const uint8_t* i, uint8_t* out, int n) {
    int k = 0;
#ifdef PINDO_ENHANCE_AVX2
    if (p.fixed && use_avx2()) k = mix_row_avx2(p, d, i, out, n);
#endif
    // Handles the tail of the vector path, or the whole row when the plan uses its table or AVX2
    // is not in use.
    for (; k < n; ++k) out[k] = mix_with(p, d[k], i[k]);
}

// One inner row of the sharpness filter: the samples between the first and
// the last pixel are smoothed with 1 1 1 / 1 5 1 / 1 1 1 (/13) and mixed with
// themselves by the plan; those two pixels, and the alpha band when the last of
// the `ch` bands is alpha, are copied.
void sharpen_row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int w, int ch, bool alpha,
                 const MixPlan& p) {
    // Index of the last pixel's first sample. The filtered range is [ch, end), so each sample in
    // it has a neighbour pixel on both sides.
    const int end = (w - 1) * ch;
    std::copy(mid, mid + ch, out);
    std::copy(mid + end, mid + end + ch, out + end);
    int j = ch;
#ifdef PINDO_ENHANCE_AVX2
    if (p.fixed && use_avx2()) j = sharpen_row_avx2(up, mid, down, out, j, end, ch, alpha, p);
#endif
    for (; j < end; ++j) {
        if (alpha && j % ch == ch - 1) {
            out[j] = mid[j];
            continue;
        }
        // mid[j - ch] is read after out[j - ch] has been written, so out must not be the same
        // buffer as mid.
        const int sum = up[j - ch] + up[j] + up[j + ch] + mid[j - ch] + 5 * mid[j] + mid[j + ch] + down[j - ch] +
                        down[j] + down[j + ch];
        // A sum of 100 gives (200 + 13) / 26 = 8, the rounded value of 7.69.
        out[j] = mix_with(p, (2 * sum + 13) / 26, mid[j]);
    }
}

void require_same_shape(const Image& a, const Image& b, const char* what) {
    require_nonempty(a, what);
    require_nonempty(b, what);
    if (a.mode() != b.mode() || a.size() != b.size())
        throw Error(std::string(what) + ": images differ in mode or size");
}

// The mask of a paste: "L" or "1" as it is, the alpha band of "RGBA"/"LA".
cv::Mat mask_plane(const Image& mask, cv::Size expected, const char* what) {
    require_nonempty(mask, what);
    if (mask.size() != expected) throw Error(std::string(what) + ": mask size differs from the image");
    switch (mask.mode()) {
    case Mode::L:
    case Mode::One: return detail::pixels(mask);
    case Mode::LA:
    case Mode::RGBA: return alpha_band(mask).mat();
    default: throw Error(std::string(what) + ": the mask must be \"L\", \"1\", \"LA\" or \"RGBA\"");
    }
}

// dst = src * m / 255 + dst * (1 - m / 255), rounded, for every band.
void composite_into(cv::Mat dst, const cv::Mat& src, const cv::Mat& mask) {
    // dst is a matrix header passed by value that shares its pixels with the caller's image, so
    // the writes below land there.
    const int ch = dst.channels(), w = dst.cols;
    parallel_rows(dst.rows, int64_t(w) * dst.rows * ch, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = dst.ptr<uint8_t>(y);
            const uint8_t* s = src.ptr<uint8_t>(y);
            const uint8_t* m = mask.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, d += ch, s += ch) {
                const unsigned a = m[x];
                // The two ends of the mask skip the arithmetic without changing the outcome, since
                // the formula gives exactly d for 0 and s for 255.
                if (a == 0) continue;
                if (a == 255) {
                    for (int c = 0; c < ch; ++c) d[c] = s[c];
                    continue;
                }
                // With s = 200, d = 100 and a = 128, v is 25600 + 12700 + 128 = 38428; adding v >>
                // 8 = 150 and shifting gives 150, the rounded value of 150.2.
                for (int c = 0; c < ch; ++c) {
                    // exact round(v / 255) for v <= 255 * 255
                    const unsigned v = s[c] * a + d[c] * (255 - a) + 128;
                    d[c] = uint8_t((v + (v >> 8)) >> 8);
                }
            }
        }
    });
}

}  // namespace

Image brightness(const Image& img, double f) {
    // Mixing with black scales each level: a factor of 0.5 halves it and 0 gives black.
    const BandLayout bands = colour_layout(img, "brightness");
    return detail::point_colour(img, bands, make_table([f](int v) { return mix(0, v, f); }));
}

Image contrast(const Image& img, double f) {
    const BandLayout bands = colour_layout(img, "contrast");
    // The grey that levels move away from, or towards for factors below 1. It has to be measured
    // on the whole image before the table can be built.
    const int grey = mean_luma(img, bands);
    return detail::point_colour(img, bands, make_table([f, grey](int v) { return mix(grey, v, f); }));
}

Image color(const Image& img, double f) {
    const BandLayout bands = colour_layout(img, "color");
    if (bands.colour == 1) return img.clone();  // a grey image is its own greyscale version
    // Here D is the pixel's own luminance and differs from pixel to pixel, so one 256-entry table
    // per image is not enough and all pairs are tabulated.
    const detail::PairTable t = detail::make_pair_table([f](int d, int i) { return mix(d, i, f); });
    const int w = img.width(), ch = bands.total;
    cv::Mat out(img.mat().size(), img.mat().type());
    parallel_rows(img.height(), img.pixel_count() * ch, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = img.row(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, s += ch, d += ch) {
                // Selects the 256 entries for this luminance; a luminance of 100 starts at entry
                // 25600. The three bands then index the same stretch.
                const uint8_t* row = t.data() + (unsigned(luma(s[0], s[1], s[2])) << 8);
                d[0] = row[s[0]];
                d[1] = row[s[1]];
                d[2] = row[s[2]];
                // The output matrix is created without initial values, so alpha has to be written
                // here as well.
                if (ch == 4) d[3] = s[3];
            }
        }
    });
    return derived(img, std::move(out));
}

Image sharpness(const Image& img, double f) {
    const BandLayout bands = colour_layout(img, "sharpness");
    const int w = img.width(), h = img.height(), ch = bands.total;
    if (w < 3 || h < 3) return img.clone();  // all border
    const MixPlan plan = make_mix_plan(f);
    cv::Mat out(img.mat().size(), img.mat().type());
    parallel_rows(h, img.pixel_count() * ch * 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* mid = img.row(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            // The first and last rows lack a neighbour row, so they are copied; sharpen_row()
            // would otherwise read outside the image.
            if (y == 0 || y == h - 1) {
                std::copy(mid, mid + w * ch, d);
                continue;
            }
            sharpen_row(img.row(y - 1), mid, img.row(y + 1), d, w, ch, bands.alpha, plan);
        }
    });
    return derived(img, std::move(out));
}

// Runs brightness, contrast, colour, sharpness and the optional final tables in that order, row by
// row, without storing a full image between the steps. A factor of exactly 1 skips its step. A
// contrast other than 1 needs one extra pass first to find the mean.
Image enhance_chain(const Image& img, const EnhanceChain& chain) {
    const BandLayout bands = colour_layout(img, "enhance_chain");
    if (bands.colour != 3) throw Error("enhance_chain: an \"RGB\" or \"RGBA\" image is needed");
    const int w = img.width(), h = img.height(), ch = bands.total;
    const Table identity = make_table([](int v) { return v; });
    const double fb = chain.brightness, fc = chain.contrast;
    const Table bright = fb != 1.0 ? make_table([fb](int v) { return mix(0, v, fb); }) : identity;
    // The contrast's grey is the mean luminance of the brightened picture, which is never stored.
    Table tone = bright;
    if (fc != 1.0) {
        std::vector<uint64_t> row_sums(size_t(h), 0);
        parallel_rows(h, img.pixel_count() * ch, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = img.row(y);
                uint64_t sum = 0;
                for (int x = 0; x < w; ++x, p += ch) sum += luma(bright[p[0]], bright[p[1]], bright[p[2]]);
                row_sums[size_t(y)] = sum;
            }
        });
        const uint64_t sum = std::accumulate(row_sums.begin(), row_sums.end(), uint64_t(0));
        const uint64_t n = uint64_t(img.pixel_count());
        const int grey = int((2 * sum + n) / (2 * n));
        // Folds both steps into one lookup, starting from the rounded brightened level as if it
        // had been stored. If level 100 brightens to 120, the grey is 100 and the contrast is 1.5,
        // tone[100] becomes 130.
        for (int v = 0; v < 256; ++v) tone[size_t(v)] = uint8_t(mix(grey, bright[size_t(v)], fc));
    }
    const bool colour = chain.color != 1.0;
    const detail::PairTable mixed =
        colour ? detail::make_pair_table([f = chain.color](int d, int i) { return mix(d, i, f); }) : detail::PairTable{};
    // Below three pixels in either direction every pixel is border, so sharpening is skipped, as
    // sharpness() does.
    const bool sharpen = chain.sharpness != 1.0 && w >= 3 && h >= 3;
    const MixPlan plan = sharpen ? make_mix_plan(chain.sharpness) : MixPlan{};

    // One row through brightness, contrast and colour.
    const auto toned = [&](int y, uint8_t* d) {
        // Writes one finished row into d, which is either an output row or a slot of the ring. The
        // luminance comes from the toned values, not from the source.
        const uint8_t* s = img.row(y);
        for (int x = 0; x < w; ++x, s += ch, d += ch) {
            const uint8_t r = tone[s[0]], g = tone[s[1]], b = tone[s[2]];
            if (colour) {
                const uint8_t* row = mixed.data() + (unsigned(luma(r, g, b)) << 8);
                d[0] = row[r], d[1] = row[g], d[2] = row[b];
            } else {
                d[0] = r, d[1] = g, d[2] = b;
            }
            if (ch == 4) d[3] = s[3];
        }
    };
    // Applied to the output row only after sharpening. Running it on the ring would feed already
    // mapped rows to the neighbours' filter and change the result.
    const auto finish = [&](uint8_t* d) {
        if (!chain.after) return;
        const std::array<Table, 3>& t = *chain.after;
        for (int x = 0; x < w; ++x, d += ch) d[0] = t[0][d[0]], d[1] = t[1][d[1]], d[2] = t[2][d[2]];
    };
    cv::Mat out(img.mat().size(), img.mat().type());
    const size_t row_bytes = size_t(w) * size_t(ch);
    parallel_rows(h, img.pixel_count() * ch * (sharpen ? 4 : 1), [&](int y0, int y1) {
        if (!sharpen) {
            for (int y = y0; y < y1; ++y) {
                toned(y, out.ptr<uint8_t>(y));
                finish(out.ptr<uint8_t>(y));
            }
            return;
        }
        // The toned rows above, at and below the one being sharpened, kept in a ring of three.
        std::vector<uint8_t> ring(3 * row_bytes);
        // Three consecutive rows always take three different slots: rows 9, 10 and 11 use 0, 1 and
        // 2.
        const auto slot = [&](int y) { return ring.data() + size_t((y + 3) % 3) * row_bytes; };
        // Prepares the rows above and at the start of the band. For y0 = 10 these are 9 and 10;
        // row 9 may also be toned by the band before, which avoids any exchange between threads.
        for (int y = std::max(0, y0 - 1); y <= std::min(h - 1, y0); ++y) toned(y, slot(y));
        for (int y = y0; y < y1; ++y) {
            // Has to come before the sharpening, which reads this row. It overwrites row y - 2,
            // which is no longer needed.
            if (y + 1 < h) toned(y + 1, slot(y + 1));
            uint8_t* d = out.ptr<uint8_t>(y);
            // Border rows are still toned; they only miss the sharpening.
            if (y == 0 || y == h - 1)
                std::copy(slot(y), slot(y) + row_bytes, d);
            else
                sharpen_row(slot(y - 1), slot(y), slot(y + 1), d, w, ch, bands.alpha, plan);
            finish(d);
        }
    });
    return derived(img, std::move(out));
}

Image blend(const Image& a, const Image& b, double t) {
    require_same_shape(a, b, "blend");
    detail::require_8bit_samples(a, "blend");
    // a plays D and b plays I, so t = 0 gives a, t = 1 gives b, and values outside that range
    // extrapolate. Every band is mixed, alpha included.
    const MixPlan plan = make_mix_plan(t);
    cv::Mat out(a.mat().size(), a.mat().type());
    const int n = a.width() * a.channels();
    parallel_rows(a.height(), a.pixel_count() * a.channels(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) mix_row(plan, a.row(y), b.row(y), out.ptr<uint8_t>(y), n);
    });
    return derived(a, std::move(out));
}

Image flatten(const Image& img, Color background) {
    // With nothing to see through, the background plays no part and a plain conversion is enough.
    if (!mode_has_alpha(img.mode()) && !img.has_transparency()) return convert(img, Mode::RGB);
    const Image rgba = convert(img, Mode::RGBA);
    const Image under(img.width(), img.height(), Mode::RGB, background);
    const Image rgb = convert(rgba, Mode::RGB);
    // The picture shows where its alpha is 255 and the background where it is 0. The result starts
    // as a clone of the plain background, which is why the picture's metadata is assigned
    // afterwards.
    Image out = composite(rgb, under, alpha_band(rgba));
    // The same picture with its numbers in the same colour space: the metadata
    // stays as a conversion carries it (a JPEG made of it keeps the profile).
    out.info() = rgb.info();
    return out;
}

Image composite(const Image& a, const Image& b, const Image& mask) {
    require_same_shape(a, b, "composite");
    // b is the base and a is pasted over it through the mask, so a shows at 255 and b at 0.
    // Neither input is modified.
    Image out = b.clone();
    paste(out, a, 0, 0, mask);
    return out;
}

// Lays w RGBA pixels of s over d, with colours not premultiplied by alpha. The output may be d
// itself: both alphas are read first and each colour is read before it is replaced.
void detail::over_row(const uint8_t* d, const uint8_t* s, uint8_t* o, int w) {
    for (int x = 0; x < w; ++x, d += 4, s += 4, o += 4) {
        const int sa = s[3], da = d[3];
        if (sa == 0) {  // nothing drawn over the destination
            if (o != d) std::copy(d, d + 4, o);
            continue;
        }
        // An opaque source hides the destination, and an empty destination contributes nothing, so
        // the source pixel is taken whole with its own alpha.
        if (sa == 255 || da == 0) {
            std::copy(s, s + 4, o);
            continue;
        }
        // Weights times 255: the source's sa * 255, what shows of the destination da * (255 - sa).
        const int ws = sa * 255, wd = da * (255 - sa), wo = ws + wd;
        // With da = 255 the weights add up to sa * 255 + 255 * (255 - sa) = 255 * 255 whatever sa
        // is, so the result is opaque too.
        if (da == 255) {  // an opaque destination: the same sums over a constant, which divides fast
            constexpr int kOpaque = 255 * 255;
            for (int c = 0; c < 3; ++c) o[c] = uint8_t((2 * (s[c] * ws + d[c] * wd) + kOpaque) / (2 * kOpaque));
            o[3] = 255;
            continue;
        }
        // Here sa and da are both above zero, so wo is not zero. For s = 200 over d = 100 with
        // both alphas 128, ws = 32640, wd = 16256 and wo = 48896: the colour is 166.75, rounded to
        // 167, and the alpha becomes 192.
        for (int c = 0; c < 3; ++c) o[c] = uint8_t((2 * (s[c] * ws + d[c] * wd) + wo) / (2 * wo));
        o[3] = uint8_t((wo + 127) / 255);
    }
}

Image alpha_composite(const Image& dst, const Image& src) {
    require_same_shape(dst, src, "alpha_composite");
    if (dst.mode() != Mode::RGBA) throw Error("alpha_composite: both images must be \"RGBA\"");
    cv::Mat out(dst.mat().size(), CV_8UC4);
    const int w = dst.width();
    parallel_rows(dst.height(), dst.pixel_count() * 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) detail::over_row(dst.row(y), src.row(y), out.ptr<uint8_t>(y), w);
    });
    return derived(dst, std::move(out));
}

namespace {

// The part of a w x h source placed at (x, y) that lies inside dst, in source coordinates; empty when none.
cv::Rect visible_part(const Image& dst, cv::Size src, int x, int y) {
    // A 50 x 50 source at (-10, 60) on a 100 x 80 image is cut to (0, 60) with size 40 x 20, which
    // is (10, 0) with that size in source coordinates. Adding (x, y) again gives the place in dst.
    const cv::Rect placed(x, y, src.width, src.height);
    const cv::Rect inside = placed & cv::Rect(0, 0, dst.width(), dst.height());
    if (inside.empty()) return {};
    return inside - cv::Point(x, y);
}

Image in_mode_of(const Image& dst, const Image& src) {
    return src.mode() == dst.mode() ? src : convert(src, dst.mode());
}

}  // namespace

void paste(Image& dst, const Image& src, int x, int y) {
    require_nonempty(dst, "paste");
    require_nonempty(src, "paste");
    const cv::Rect part = visible_part(dst, src.size(), x, y);
    if (part.empty()) return;
    // The modes must match before the copy: with another matrix type, copyTo() would allocate a
    // new matrix for the temporary header and leave dst unchanged.
    const Image s = in_mode_of(dst, src);
    s.mat()(part).copyTo(dst.mat()(part + cv::Point(x, y)));
}

void paste(Image& dst, const Image& src, int x, int y, const Image& mask) {
    require_nonempty(dst, "paste");
    require_nonempty(src, "paste");
    // The mask must match the whole source, not its visible part, so that one rectangle cuts both.
    // It is checked before the clipping, so an unsuitable mask throws even when nothing would be
    // visible.
    const cv::Mat m = mask_plane(mask, src.size(), "paste");
    const cv::Rect part = visible_part(dst, src.size(), x, y);
    if (part.empty()) return;
    const Image s = in_mode_of(dst, src);
    if (s.mat().depth() != CV_8U) throw Error("paste: a mask needs 8-bit images");
    composite_into(dst.mat()(part + cv::Point(x, y)), detail::pixels(s)(part), m(part));
}

void fill_rect(Image& dst, int x0, int y0, int x1, int y1, Color c) {
    require_nonempty(dst, "fill_rect");
    // cv::Rect sorts the two corners it is given, so reversed corners must be turned away here or
    // they would be filled. x1 and y1 are exclusive: (2, 2, 5, 4) fills 3 x 2 pixels.
    if (x1 <= x0 || y1 <= y0) return;
    const cv::Rect r = cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(0, 0, dst.width(), dst.height());
    if (r.empty()) return;
    dst.mat()(r).setTo(color_scalar(dst.mode(), c));
}

Image autocontrast(const Image& img, double cutoff_low, double cutoff_high) {
    const BandLayout bands = colour_layout(img, "autocontrast");
    // A negative high cutoff stands for the same cutoff as at the dark end.
    if (cutoff_high < 0) cutoff_high = cutoff_low;
    std::vector<Table> tables;
    // Each band is stretched by its own range, so the balance between the colours can shift.
    for (int c = 0; c < bands.colour; ++c)
        tables.push_back(autocontrast_table(histogram(img, c), cutoff_low, cutoff_high));
    return detail::point_colour(img, bands, tables);
}

Image equalize(const Image& img) {
    const BandLayout bands = colour_layout(img, "equalize");
    std::vector<Table> tables;
    // Bands are equalized independently of one another, which can change hues.
    for (int c = 0; c < bands.colour; ++c) tables.push_back(equalize_table(histogram(img, c)));
    return detail::point_colour(img, bands, tables);
}

Image invert(const Image& img) {
    const BandLayout bands = colour_layout(img, "invert");
    return detail::point_colour(img, bands, make_table([](int v) { return 255 - v; }));
}

Image posterize(const Image& img, int bits) {
    const BandLayout bands = colour_layout(img, "posterize");
    if (bits < 1 || bits > 8) throw Error("posterize: bits must be 1 to 8");
    // Clears the low 8 - bits bits: for 3 bits the mask is 224 and level 200 becomes 192. With 8
    // bits every level is kept.
    const int keep = 0xFF & ~((1 << (8 - bits)) - 1);
    return detail::point_colour(img, bands, make_table([keep](int v) { return v & keep; }));
}

Image solarize(const Image& img, int threshold) {
    const BandLayout bands = colour_layout(img, "solarize");
    // The threshold itself is inverted too. A threshold of 0 or less inverts every level, and one
    // above 255 changes nothing.
    return detail::point_colour(img, bands, make_table([threshold](int v) { return v >= threshold ? 255 - v : v; }));
}

}  // namespace raster
