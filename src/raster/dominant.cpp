#include "raster/dominant.h"

#include "raster/convert.h"
#include "raster/histogram5.h"

#include <algorithm>
#include <cmath>

namespace raster {

namespace {

using hist5::index;
using hist5::kBins;

// A box of the 5-bit colour space, both ends included.
struct Box {
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int64_t count = 0;
    int64_t volume() const { return int64_t(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1); }
};

class Cutter {
public:
    explicit Cutter(std::vector<int64_t> hist) : _hist(std::move(hist)) {}

    int64_t count(const Box& b) const {
        int64_t n = 0;
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g) {
                const int64_t* row = _hist.data() + index(r, g, 0);
                for (int v = b.lo[2]; v <= b.hi[2]; ++v) n += row[v];
            }
        return n;
    }

    // The box shrunk to the bins that hold pixels.
    Box shrink(Box b) const {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int v = b.lo[2]; v <= b.hi[2]; ++v)
                    if (_hist[size_t(index(r, g, v))]) {
                        const int c[3] = {r, g, v};
                        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
                    }
        for (int k = 0; k < 3; ++k) b.lo[k] = lo[k], b.hi[k] = hi[k];
        b.count = count(b);
        return b;
    }

    // Cuts a box across its longest side near the median of its pixels,
    // leaning into the larger part as the modified median cut does. Where
    // that leaves one side empty, the box is first shrunk to its pixels;
    // false when it holds one bin only and cannot be cut.
    bool split(const Box& b, Box& first, Box& second) const {
        if (cut(b, first, second)) return true;
        const Box tight = shrink(b);
        return cut(tight, first, second);
    }

    bool cut(const Box& b, Box& first, Box& second) const {
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis]) axis = k;
        if (b.hi[axis] == b.lo[axis]) return false;
        // Pixels up to and including each slice along the axis.
        std::vector<int64_t> partial(32, 0);
        int64_t total = 0;
        for (int i = b.lo[axis]; i <= b.hi[axis]; ++i) {
            Box slice = b;
            slice.lo[axis] = slice.hi[axis] = i;
            total += count(slice);
            partial[size_t(i)] = total;
        }
        if (total == 0) return false;
        int at = b.lo[axis];
        while (partial[size_t(at)] * 2 <= total) ++at;  // the slice holding the median
        const int left = at - b.lo[axis], right = b.hi[axis] - at;
        int d2 =
            left <= right ? std::min(b.hi[axis] - 1, at + right / 2) : std::max(b.lo[axis], at - 1 - (left + 1) / 2);
        // Both sides keep pixels where they can.
        while (d2 < b.hi[axis] - 1 && partial[size_t(d2)] == 0) ++d2;
        while (d2 > b.lo[axis] && partial[size_t(d2)] == total) --d2;
        first = b, second = b;
        first.hi[axis] = d2;
        second.lo[axis] = d2 + 1;
        first.count = partial[size_t(d2)];
        second.count = total - first.count;
        return first.count > 0 && second.count > 0;
    }

    Rgb mean(const Box& b) const {
        double sum[3] = {0, 0, 0};
        int64_t n = 0;
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int v = b.lo[2]; v <= b.hi[2]; ++v) {
                    const int64_t h = _hist[size_t(index(r, g, v))];
                    if (!h) continue;
                    // A bin stands for the middle of its 8 levels.
                    sum[0] += double(h) * (r + 0.5) * 8, sum[1] += double(h) * (g + 0.5) * 8,
                        sum[2] += double(h) * (v + 0.5) * 8;
                    n += h;
                }
        Rgb c{};
        for (int k = 0; k < 3; ++k) c[size_t(k)] = std::min(255, int(sum[k] / double(n)));
        return c;
    }

private:
    std::vector<int64_t> _hist;
};

// Splits the first box by `key` (largest first, earlier boxes first among
// equals) until there are `target` boxes or none can be cut.
template <class Key>
void cut_until(std::vector<Box>& boxes, size_t target, const Cutter& cutter, Key key) {
    std::vector<char> solid(boxes.size(), 0);  // boxes that cannot be cut
    while (boxes.size() < target) {
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (!solid[i] && (pick < 0 || key(boxes[i]) > key(boxes[size_t(pick)]))) pick = int(i);
        if (pick < 0) return;
        Box a, b;
        if (!cutter.split(boxes[size_t(pick)], a, b)) {
            solid[size_t(pick)] = 1;
            continue;
        }
        boxes[size_t(pick)] = a;
        boxes.push_back(b);
        solid.push_back(0);
    }
}

}  // namespace

DominantColors::DominantColors(const Image& img) : _img(img) {}

std::vector<Rgb> DominantColors::palette(int n, int quality) const {
    if (n < 2 || n > 256) throw Error("palette size must be 2 to 256");
    if (_img.empty()) throw Error("no pixels to take colours from");
    quality = std::max(1, quality);
    const Mode m = _img.mode();
    const bool alpha = mode_has_alpha(m) || (m == Mode::P && _img.has_transparency());
    const Mode want = alpha ? Mode::RGBA : Mode::RGB;
    const Image src = m == want ? _img : convert(_img, want);
    const int ch = src.channels();
    const int w = src.width();

    // Every quality-th pixel in reading order; with `visible_only`, only those
    // whose alpha is above the threshold.
    std::vector<int64_t> hist(kBins, 0);
    auto sample = [&](bool visible_only) {
        int64_t seen = 0;
        for (int y = 0, x = 0; y < src.height();) {
            const uint8_t* p = src.row(y);
            for (; x < w; x += quality) {
                const uint8_t* px = p + size_t(x) * size_t(ch);
                if (visible_only && px[3] <= VISIBLE_ALPHA) continue;
                hist[size_t(hist5::bin_of(px))]++;
                ++seen;
            }
            y += x / w;
            x %= w;
        }
        return seen;
    };
    // The colour hidden under transparent pixels (often black) is no colour
    // of the picture; a picture with nothing visible keeps its stored colours.
    if (!alpha || sample(true) == 0) sample(false);

    const Cutter cutter(std::move(hist));
    Box all;
    all.hi[0] = all.hi[1] = all.hi[2] = 31;
    all = cutter.shrink(all);
    std::vector<Box> boxes{all};
    // By population for three quarters of the boxes, then by population × volume.
    cut_until(boxes, size_t(std::ceil(0.75 * n)), cutter, [](const Box& b) { return double(b.count); });
    cut_until(boxes, size_t(n), cutter, [](const Box& b) { return double(b.count) * double(b.volume()); });

    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
        return double(a.count) * double(a.volume()) > double(b.count) * double(b.volume());
    });
    std::vector<Rgb> out;
    out.reserve(boxes.size());
    for (const Box& b : boxes) out.push_back(cutter.mean(b));
    return out;
}

Rgb DominantColors::dominant(int quality) const { return palette(5, quality).front(); }

}  // namespace raster
