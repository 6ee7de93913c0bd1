// Adaptive palettes: exact when the picture has few colours, otherwise median
// cut over a 5-bit-per-channel histogram refined by a few k-means rounds.
#include "raster/quantize.h"

#include "raster/convert.h"
#include "raster/histogram5.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace raster {

namespace {

using hist5::bin_of;
using hist5::kBins;

// One histogram cell. It keeps sums of the full 8-bit values, so its mean is finer than the cell,
// and adding the sums of several bins weights each by its pixels.
struct Bin {
    int64_t count = 0;
    double r = 0, g = 0, b = 0;  // sums
};

// A group of bins that will become one palette entry. The count must equal the sum of its bins'
// counts, so a split has to update both halves.
struct Box {
    std::vector<int> bins;  // non-empty bin indices
    int64_t count = 0;
};

inline double dist2(double r1, double g1, double b1, const uint8_t* c) {
    const double dr = r1 - c[0], dg = g1 - c[1], db = b1 - c[2];
    return dr * dr + dg * dg + db * db;
}

// Linear search by squared distance. The strict comparison gives ties to the lower index.
int nearest(double r, double g, double b, const std::vector<uint8_t>& palette, int entries) {
    int best = 0;
    double best_d = 1e18;
    for (int i = 0; i < entries; ++i) {
        const double d = dist2(r, g, b, palette.data() + 3 * i);
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

// The channel (0..2) along which the bins' mean colours spread the most, and that spread.
std::pair<int, double> widest(const Box& box, const std::vector<Bin>& hist) {
    // Start values outside 0..255 let the first bin set both ends. The bins must be non-empty,
    // since their means divide by the count.
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1, -1, -1};
    for (int i : box.bins) {
        const Bin& b = hist[size_t(i)];
        const double c[3] = {b.r / double(b.count), b.g / double(b.count), b.b / double(b.count)};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    return {axis, hi[axis] - lo[axis]};
}

// Splits one box at a time until there are enough, then takes each box's mean as a starting centre
// for k-means. The histogram needs at least one non-empty bin. The result has fewer than `colors`
// entries when the boxes run out of bins to split.
std::vector<uint8_t> median_cut(std::vector<Bin>& hist, int colors) {
    Box all;
    for (int i = 0; i < kBins; ++i)
        if (hist[size_t(i)].count) all.bins.push_back(i), all.count += hist[size_t(i)].count;
    std::vector<Box> boxes{std::move(all)};
    while (int(boxes.size()) < colors) {
        // Split the box with the most pixels weighted by its spread.
        int pick = -1;
        double best = 0;
        int axis = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box of one bin cannot be divided further.
            if (boxes[i].bins.size() < 2) continue;
            auto [a, spread] = widest(boxes[i], hist);
            const double score = double(boxes[i].count) * spread;
            if (score > best) best = score, pick = int(i), axis = a;
        }
        // No box can be split any more, so the palette stays shorter than requested.
        if (pick < 0) break;
        // This reference is valid only until the push_back at the end of the loop, which may
        // reallocate the vector.
        Box& box = boxes[size_t(pick)];
        auto mean = [&](int i) {
            const Bin& b = hist[size_t(i)];
            return (axis == 0 ? b.r : axis == 1 ? b.g : b.b) / double(b.count);
        };
        std::sort(box.bins.begin(), box.bins.end(), [&](int x, int y) { return mean(x) < mean(y); });
        int64_t half = 0;
        size_t cut = 0;
        // Moves bins to the lower half while it holds no more than half the pixels, always leaving
        // one for the upper. Counts 5, 3, 2 give cut = 1: 5 * 2 <= 10 passes, 8 * 2 does not.
        while (cut + 1 < box.bins.size() && (half + hist[size_t(box.bins[cut])].count) * 2 <= box.count)
            half += hist[size_t(box.bins[cut++])].count;
        // The first bin alone holds more than half, as with counts 8, 1, 1. Taking it anyway keeps
        // both halves non-empty, so the loop makes progress.
        if (cut == 0) half = hist[size_t(box.bins[0])].count, cut = 1;
        Box upper;
        upper.bins.assign(box.bins.begin() + ptrdiff_t(cut), box.bins.end());
        upper.count = box.count - half;
        box.bins.resize(cut);
        box.count = half;
        boxes.push_back(std::move(upper));
    }

    std::vector<uint8_t> palette;
    std::vector<double> centres;  // r, g, b per entry
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0;
        for (int i : box.bins) r += hist[size_t(i)].r, g += hist[size_t(i)].g, b += hist[size_t(i)].b;
        centres.insert(centres.end(), {r / double(box.count), g / double(box.count), b / double(box.count)});
    }
    // A few k-means rounds over the bins move each entry to the mean of the bins nearest to it.
    const int entries = int(boxes.size());
    // Each round assigns bins against the rounded palette, the colours pixels will really get,
    // while the centres keep their fractions.
    for (int round = 0; round < 4; ++round) {
        palette.assign(size_t(entries) * 3, 0);
        for (int e = 0; e < entries; ++e)
            for (int k = 0; k < 3; ++k) palette[size_t(3 * e + k)] = clip_round(centres[size_t(3 * e + k)]);
        std::vector<double> sum(size_t(entries) * 3, 0.0);
        std::vector<int64_t> cnt(size_t(entries), 0);
        // The boxes serve here only as a list of the non-empty bins; a bin may join an entry other
        // than its own box's.
        for (const Box& box : boxes)
            for (int i : box.bins) {
                const Bin& b = hist[size_t(i)];
                const double n = double(b.count);
                const int e = nearest(b.r / n, b.g / n, b.b / n, palette, entries);
                sum[size_t(3 * e)] += b.r, sum[size_t(3 * e + 1)] += b.g, sum[size_t(3 * e + 2)] += b.b;
                cnt[size_t(e)] += b.count;
            }
        // An entry that attracted no bin keeps its old centre, which avoids a division by zero.
        for (int e = 0; e < entries; ++e)
            if (cnt[size_t(e)])
                for (int k = 0; k < 3; ++k)
                    centres[size_t(3 * e + k)] = sum[size_t(3 * e + k)] / double(cnt[size_t(e)]);
    }
    // The last round moved the centres after the palette was built, so it is rounded once more.
    palette.assign(size_t(entries) * 3, 0);
    for (int e = 0; e < entries; ++e)
        for (int k = 0; k < 3; ++k) palette[size_t(3 * e + k)] = clip_round(centres[size_t(3 * e + k)]);
    return palette;
}

}  // namespace

// Counts distinct colours first and falls back to the histogram and median cut once they exceed
// the budget. Both paths write indices into `out`, and the transparent entry is appended at the
// end for either.
Image quantize(const Image& img, int colors, bool dither) {
    require_nonempty(img, "quantize");
    colors = std::clamp(colors, 1, 256);
    // A palette image that already fits is copied with its own palette, whatever `dither` says.
    if (img.mode() == Mode::P && img.palette_size() <= colors) return img.clone();

    const Image rgba = img.mode() == Mode::RGBA ? img : convert(img, Mode::RGBA);
    const int w = rgba.width(), h = rgba.height();
    bool any_transparent = false;
    // Only alpha 0 counts as transparent; partly transparent pixels are treated as plain colours
    // and lose their alpha.
    for (int y = 0; y < h && !any_transparent; ++y) {
        const uint8_t* p = rgba.row(y);
        for (int x = 0; x < w; ++x)
            if (p[4 * x + 3] == 0) {
                any_transparent = true;
                break;
            }
    }
    // Transparent pixels take one index of their own when there is room for it.
    const bool reserve = any_transparent && colors >= 2;
    // With 256 colours and a transparent pixel, 255 remain for the picture and index 255 is left
    // for transparency.
    const int budget = colors - (reserve ? 1 : 0);

    Image out(w, h, Mode::P);
    out.info() = img.info();
    // The copied transparency describes the source, not the new palette; it is set again below if
    // an index is reserved.
    out.info().transparency.reset();
    std::vector<uint8_t> palette;

    // Exact path: the distinct colours, most frequent first.
    std::unordered_map<uint32_t, int64_t> distinct;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y) {
        const uint8_t* p = rgba.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            if (reserve && p[3] == 0) continue;
            distinct[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]]++;
            // Stopping here keeps the map at no more than budget + 1 entries, however many colours
            // the picture has.
            if (int(distinct.size()) > budget) {
                exact = false;
                break;
            }
        }
    }
    if (exact) {
        std::vector<std::pair<uint32_t, int64_t>> list(distinct.begin(), distinct.end());
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            // Breaking ties by colour value makes the palette order independent of the hash map's
            // iteration order.
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        std::unordered_map<uint32_t, uint8_t> index;
        for (const auto& [c, n] : list) {
            index[c] = uint8_t(palette.size() / 3);
            palette.insert(palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
        // The index the transparent entry will get when it is appended after the colours. It is
        // used only if one is reserved.
        const uint8_t tindex = uint8_t(palette.size() / 3);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = rgba.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x, p += 4)
                d[x] = reserve && p[3] == 0 ? tindex : index[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
        }
    } else {
        std::vector<Bin> hist(kBins);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = rgba.row(y);
            for (int x = 0; x < w; ++x, p += 4) {
                if (reserve && p[3] == 0) continue;
                Bin& b = hist[size_t(bin_of(p))];
                b.count++, b.r += p[0], b.g += p[1], b.b += p[2];
            }
        }
        palette = median_cut(hist, budget);
        const int entries = int(palette.size() / 3);
        const uint8_t tindex = uint8_t(entries);
        // Nearest entry per bin, found when first needed.
        std::vector<int16_t> lut(kBins, -1);
        // Caches one answer per bin, with -1 meaning not yet searched; int16_t has room for that
        // beside 0..255.
        auto lookup = [&](const uint8_t* c) {
            const int bi = bin_of(c);
            int16_t& e = lut[size_t(bi)];
            if (e < 0) {
                const Bin& b = hist[size_t(bi)];
                // A bin with pixels is matched by its mean. Dithering can shift a colour into an
                // empty bin, and then the first colour to arrive decides for the whole bin.
                if (b.count)
                    e = int16_t(
                        nearest(b.r / double(b.count), b.g / double(b.count), b.b / double(b.count), palette, entries));
                else
                    e = int16_t(nearest(c[0], c[1], c[2], palette, entries));
            }
            return e;
        };
        if (!dither) {
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = rgba.row(y);
                uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x, p += 4) d[x] = reserve && p[3] == 0 ? tindex : uint8_t(lookup(p));
            }
        } else {
            // Floyd-Steinberg: the error of each pixel spreads to its right and lower neighbours.
            std::vector<float> cur(size_t(w + 2) * 3, 0.f), next(size_t(w + 2) * 3, 0.f);
            for (int y = 0; y < h; ++y) {
                // After the swap this buffer still holds errors already used, which must not be
                // added again.
                std::fill(next.begin(), next.end(), 0.f);
                const uint8_t* p = rgba.row(y);
                uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x) {
                    const uint8_t* s = p + 4 * x;
                    // Transparent pixels spread no error, and whatever reached them is dropped.
                    if (reserve && s[3] == 0) {
                        d[x] = tindex;
                        continue;
                    }
                    uint8_t c[3];
                    // Pixel x uses slot x + 1, so the spare slot at either end absorbs writes past
                    // the row's edges without a test.
                    for (int k = 0; k < 3; ++k) c[k] = clip_round(s[k] + cur[size_t(3 * (x + 1) + k)]);
                    const int e = lookup(c);
                    d[x] = uint8_t(e);
                    for (int k = 0; k < 3; ++k) {
                        // Measured from the clipped colour, so overshoot beyond 0..255 is not
                        // carried on. An error of 16 gives 7 to the right and 3, 5 and 1 to the
                        // row below.
                        const float err = float(c[k]) - float(palette[size_t(3 * e + k)]);
                        cur[size_t(3 * (x + 2) + k)] += err * 7.f / 16.f;
                        next[size_t(3 * x + k)] += err * 3.f / 16.f;
                        next[size_t(3 * (x + 1) + k)] += err * 5.f / 16.f;
                        next[size_t(3 * (x + 2) + k)] += err * 1.f / 16.f;
                    }
                }
                std::swap(cur, next);
            }
        }
    }
    if (reserve) {
        // The index is read before the entry is appended, so it matches the tindex written into
        // the pixels.
        out.info().transparency = Transparency{.index = int(palette.size() / 3)};
        palette.insert(palette.end(), {0, 0, 0});
    }
    if (palette.empty()) palette = {0, 0, 0};
    out.palette() = std::move(palette);
    return out;
}

}  // namespace raster
