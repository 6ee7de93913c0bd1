#include "raster/enhance.h"

#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/pixel_ops.h"

#include <array>
#include <cmath>
#include <numeric>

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

Table autocontrast_table(std::array<uint64_t, 256> h, double cut_low, double cut_high) {
    const uint64_t n = std::accumulate(h.begin(), h.end(), uint64_t(0));
    // Remove cut_low per cent of the samples from the dark end, cut_high from the bright end.
    auto trim = [&](double percent, int from, int step) {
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
    if (hi <= lo) return make_table([](int v) { return v; });
    return make_table([&](int v) { return std::clamp((v - lo) * 255 / (hi - lo), 0, 255); });
}

Table equalize_table(const std::array<uint64_t, 256>& h) {
    int last = 255, used = 0;
    while (last >= 0 && h[size_t(last)] == 0) --last;
    for (uint64_t c : h) used += c != 0;
    const uint64_t total = std::accumulate(h.begin(), h.end(), uint64_t(0));
    const Table identity = make_table([](int v) { return v; });
    if (used <= 1) return identity;
    const uint64_t step = (total - h[size_t(last)]) / 255;
    if (step == 0) return identity;
    Table t{};
    uint64_t n = step / 2;
    for (int v = 0; v < 256; ++v) {
        t[size_t(v)] = uint8_t(std::min<uint64_t>(255, n / step));
        n += h[size_t(v)];
    }
    return t;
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
        case Mode::One: return mask.mat();
        case Mode::LA:
        case Mode::RGBA: return alpha_band(mask).mat();
        default: throw Error(std::string(what) + ": the mask must be \"L\", \"1\", \"LA\" or \"RGBA\"");
    }
}

// dst = src * m / 255 + dst * (1 - m / 255), rounded, for every band.
void composite_into(cv::Mat dst, const cv::Mat& src, const cv::Mat& mask) {
    const int ch = dst.channels(), w = dst.cols;
    parallel_rows(dst.rows, int64_t(w) * dst.rows * ch, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = dst.ptr<uint8_t>(y);
            const uint8_t* s = src.ptr<uint8_t>(y);
            const uint8_t* m = mask.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, d += ch, s += ch) {
                const unsigned a = m[x];
                if (a == 0) continue;
                if (a == 255) {
                    for (int c = 0; c < ch; ++c) d[c] = s[c];
                    continue;
                }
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
    const BandLayout bands = colour_layout(img, "brightness");
    return detail::point_colour(img, bands, make_table([f](int v) { return mix(0, v, f); }));
}

Image contrast(const Image& img, double f) {
    const BandLayout bands = colour_layout(img, "contrast");
    const int grey = mean_luma(img, bands);
    return detail::point_colour(img, bands, make_table([f, grey](int v) { return mix(grey, v, f); }));
}

Image color(const Image& img, double f) {
    const BandLayout bands = colour_layout(img, "color");
    if (bands.colour == 1) return img.clone();  // a grey image is its own greyscale version
    const detail::PairTable t = detail::make_pair_table([f](int d, int i) { return mix(d, i, f); });
    const int w = img.width(), ch = bands.total;
    cv::Mat out(img.mat().size(), img.mat().type());
    parallel_rows(img.height(), img.pixel_count() * ch, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = img.row(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, s += ch, d += ch) {
                const uint8_t* row = t.data() + (unsigned(luma(s[0], s[1], s[2])) << 8);
                d[0] = row[s[0]];
                d[1] = row[s[1]];
                d[2] = row[s[2]];
                if (ch == 4) d[3] = s[3];
            }
        }
    });
    return derived(img, out);
}

Image sharpness(const Image& img, double f) {
    colour_layout(img, "sharpness");
    static constexpr double kSmooth[9] = {1, 1, 1, 1, 5, 1, 1, 1, 1};
    // kernel_filter keeps the border and the alpha, so there D equals I and the blend leaves them as they are.
    const Image smooth = kernel_filter(img, 3, kSmooth, 13);
    const detail::PairTable t = detail::make_pair_table([f](int d, int i) { return mix(d, i, f); });
    return derived(img, detail::apply_pair_table(smooth.mat(), img.mat(), t));
}

Image blend(const Image& a, const Image& b, double t) {
    require_same_shape(a, b, "blend");
    detail::require_8bit_samples(a, "blend");
    const detail::PairTable table = detail::make_pair_table([t](int x, int y) { return mix(x, y, t); });
    return derived(a, detail::apply_pair_table(a.mat(), b.mat(), table));
}

Image composite(const Image& a, const Image& b, const Image& mask) {
    require_same_shape(a, b, "composite");
    Image out = b.clone();
    paste(out, a, 0, 0, mask);
    return out;
}

Image alpha_composite(const Image& dst, const Image& src) {
    require_same_shape(dst, src, "alpha_composite");
    if (dst.mode() != Mode::RGBA) throw Error("alpha_composite: both images must be \"RGBA\"");
    cv::Mat out(dst.mat().size(), CV_8UC4);
    const int w = dst.width();
    parallel_rows(dst.height(), dst.pixel_count() * 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* d = dst.row(y);
            const uint8_t* s = src.row(y);
            uint8_t* o = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, d += 4, s += 4, o += 4) {
                const int sa = s[3], da = d[3];
                if (sa == 0) {  // nothing drawn over the destination
                    std::copy(d, d + 4, o);
                    continue;
                }
                if (sa == 255 || da == 0) {
                    std::copy(s, s + 4, o);
                    continue;
                }
                // Weights times 255: the source's sa * 255, what shows of the destination da * (255 - sa).
                const int ws = sa * 255, wd = da * (255 - sa), wo = ws + wd;
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((2 * (s[c] * ws + d[c] * wd) + wo) / (2 * wo));
                o[3] = uint8_t((wo + 127) / 255);
            }
        }
    });
    return derived(dst, out);
}

namespace {

// The part of a w x h source placed at (x, y) that lies inside dst, in source coordinates; empty when none.
cv::Rect visible_part(const Image& dst, cv::Size src, int x, int y) {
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
    const Image s = in_mode_of(dst, src);
    s.mat()(part).copyTo(dst.mat()(part + cv::Point(x, y)));
}

void paste(Image& dst, const Image& src, int x, int y, const Image& mask) {
    require_nonempty(dst, "paste");
    require_nonempty(src, "paste");
    const cv::Mat m = mask_plane(mask, src.size(), "paste");
    const cv::Rect part = visible_part(dst, src.size(), x, y);
    if (part.empty()) return;
    const Image s = in_mode_of(dst, src);
    if (s.mat().depth() != CV_8U) throw Error("paste: a mask needs 8-bit images");
    composite_into(dst.mat()(part + cv::Point(x, y)), s.mat()(part), m(part));
}

void fill_rect(Image& dst, int x0, int y0, int x1, int y1, Color c) {
    require_nonempty(dst, "fill_rect");
    if (x1 <= x0 || y1 <= y0) return;
    const cv::Rect r = cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(0, 0, dst.width(), dst.height());
    if (r.empty()) return;
    dst.mat()(r).setTo(color_scalar(dst.mode(), c));
}

Image autocontrast(const Image& img, double cutoff_low, double cutoff_high) {
    const BandLayout bands = colour_layout(img, "autocontrast");
    if (cutoff_high < 0) cutoff_high = cutoff_low;
    std::vector<Table> tables;
    for (int c = 0; c < bands.colour; ++c)
        tables.push_back(autocontrast_table(histogram(img, c), cutoff_low, cutoff_high));
    return detail::point_colour(img, bands, tables);
}

Image equalize(const Image& img) {
    const BandLayout bands = colour_layout(img, "equalize");
    std::vector<Table> tables;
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
    const int keep = 0xFF & ~((1 << (8 - bits)) - 1);
    return detail::point_colour(img, bands, make_table([keep](int v) { return v & keep; }));
}

Image solarize(const Image& img, int threshold) {
    const BandLayout bands = colour_layout(img, "solarize");
    return detail::point_colour(img, bands, make_table([threshold](int v) { return v >= threshold ? 255 - v : v; }));
}

}  // namespace raster
