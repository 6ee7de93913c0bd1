#include "raster/filter.h"

#include "raster/pixel_ops.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace raster {

using detail::parallel_rows;

namespace {

// Runs a separable float kernel over every band, band by band of rows on the
// worker threads. Each band reads its neighbours' rows from the full image, so
// the result equals one pass over the whole image.
Image separable(const Image& img, const cv::Mat& kx, const cv::Mat& ky) {
    const cv::Mat& src = detail::pixels(img);
    cv::Mat out(src.size(), src.type());
    parallel_rows(src.rows, img.pixel_count() * img.channels() * (kx.total() + ky.total()) / 8, [&](int y0, int y1) {
        cv::Mat part = out.rowRange(y0, y1);
        cv::sepFilter2D(src.rowRange(y0, y1), part, -1, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    });
    return detail::derived(img, std::move(out));
}

void require_odd_size(int size, const char* what) {
    if (size < 1 || size % 2 == 0) throw Error(std::string(what) + ": the window size must be odd and positive");
}

// Runs op on planes cv's rank filters accept (1, 3 or 4 bands), splitting others.
template <class Op>
Image per_plane(const Image& img, Op&& op) {
    cv::Mat out;
    const int ch = img.channels();
    if (ch == 1 || ch == 3 || ch == 4) {
        op(detail::pixels(img), out);
    } else {
        std::vector<cv::Mat> planes;
        cv::split(img.mat(), planes);
        for (auto& p : planes) {
            cv::Mat q;
            op(p, q);
            p = q;
        }
        cv::merge(planes, out);
    }
    return detail::derived(img, std::move(out));
}

Image morphology(const Image& img, int size, bool minimum, const char* what) {
    detail::require_8bit_samples(img, what);
    require_odd_size(size, what);
    if (size == 1) return img.clone();
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
    // The default border of erode/dilate never wins the comparison, which is the same as repeating the edge.
    return per_plane(img, [&](const cv::Mat& in, cv::Mat& out) {
        if (minimum)
            cv::erode(in, out, box);
        else
            cv::dilate(in, out, box);
    });
}

// From this standard deviation on, the Gaussian is approximated by three extended box
// filters (Gwosdek, Grewenig, Bruhn and Weickert, 2011): integer boxes of radius r whose two
// end samples weigh alpha, so that their variances add up to exactly sigma^2. Their cost does
// not grow with sigma; the exact kernel's does, linearly.
constexpr double kBoxBlurFrom = 16.0;
constexpr int kBoxPasses = 3;

struct ExtendedBox {
    int64_t r = 0;
    double alpha = 0, scale = 1;  // scale = 1 / (2 r + 1 + 2 alpha)
};

ExtendedBox extended_box(double sigma) {
    const double v = sigma * sigma / kBoxPasses;
    // Radii past 2^30 pixels make no visible difference and keep the index arithmetic exact.
    const double r = std::min(std::floor(0.5 * std::sqrt(12.0 * v + 1.0) - 0.5), double(1 << 30));
    const double alpha = std::max(0.0, (2 * r + 1) * (r * (r + 1) - 3.0 * v) / (6.0 * (v - (r + 1) * (r + 1))));
    return {int64_t(r), alpha, 1.0 / (2 * r + 1 + 2 * alpha)};
}

// One extended box pass over n samples of `lanes` interleaved lanes, read `in_stride` and
// written `out_stride` floats apart; samples beyond the ends repeat the end sample. in and out
// must not overlap. The running sums stay in single precision: along the lines of real
// pictures their rounding stays far below a hundredth of a level.
void box_pass(const float* in, int64_t in_stride, float* out, int64_t out_stride, int64_t n, int lanes,
              const ExtendedBox& b, std::vector<float>& sum) {
    auto sample = [&](int64_t i) { return in + std::clamp<int64_t>(i, 0, n - 1) * in_stride; };
    sum.assign(size_t(lanes), 0.0f);
    float* s = sum.data();
    // The window around sample 0: r copies of the first sample, then samples 0 .. r.
    const int64_t inside = std::min(b.r, n - 1);
    for (int lane = 0; lane < lanes; ++lane)
        s[lane] = float(double(b.r) * sample(0)[lane] + double(b.r - inside) * sample(n - 1)[lane]);
    for (int64_t i = 0; i <= inside; ++i)
        for (int lane = 0; lane < lanes; ++lane) s[lane] += sample(i)[lane];
    const float alpha = float(b.alpha), scale = float(b.scale);
    using V = cv::v_float32x4;
    const V valpha = cv::v_setall_f32(alpha), vscale = cv::v_setall_f32(scale);
    for (int64_t i = 0; i < n; ++i) {
        const float *ahead = sample(i + b.r + 1), *behind = sample(i - b.r - 1), *leaving = sample(i - b.r);
        float* o = out + i * out_stride;
        int lane = 0;
        for (; lane + V::nlanes <= lanes; lane += V::nlanes) {
            const V sv = cv::v_load(s + lane), av = cv::v_load(ahead + lane);
            cv::v_store(o + lane, (sv + valpha * (cv::v_load(behind + lane) + av)) * vscale);
            cv::v_store(s + lane, sv + (av - cv::v_load(leaving + lane)));
        }
        for (; lane < lanes; ++lane) {
            o[lane] = (s[lane] + alpha * (behind[lane] + ahead[lane])) * scale;
            s[lane] += ahead[lane] - leaving[lane];
        }
    }
}

// Each line is extended by repeating its end samples far enough that the three passes see
// what one convolution of the extended line would see, and is then cut back to its own
// length. (Past 4096 samples, radii over about 1300, the extension is cut short and the
// passes repeat the ends of what they are given.)
int64_t box_extension(const ExtendedBox& b) { return std::min<int64_t>(kBoxPasses * (b.r + 1), 4096); }

// The three passes down every column of the float image `in`, rounded into the 8-bit `out`
// of the same size and samples per row. Columns go in stripes, so that the passes run across
// whole rows of lanes.
void box_columns(const cv::Mat& in, cv::Mat& out, const ExtendedBox& b) {
    const int64_t pad = box_extension(b);
    const int h = in.rows, row_len = in.cols * in.channels();
    constexpr int kStripe = 256;
    const int stripes = (row_len + kStripe - 1) / kStripe;
    parallel_rows(stripes, int64_t(h) * row_len * 8, [&](int s0, int s1) {
        const int64_t n = h + 2 * pad;
        std::vector<float> a(size_t(n) * size_t(std::min(kStripe, row_len)), 0.0f), c(a.size(), 0.0f);
        std::vector<float> sum;
        for (int s = s0; s < s1; ++s) {
            const int x0 = s * kStripe, lanes = std::min(kStripe, row_len - x0);
            for (int64_t i = 0; i < n; ++i) {
                const int y = int(std::clamp<int64_t>(i - pad, 0, h - 1));
                std::copy_n(in.ptr<float>(y) + x0, lanes, a.data() + i * lanes);
            }
            box_pass(a.data(), lanes, c.data(), lanes, n, lanes, b, sum);
            box_pass(c.data(), lanes, a.data(), lanes, n, lanes, b, sum);
            box_pass(a.data(), lanes, c.data(), lanes, n, lanes, b, sum);
            for (int y = 0; y < h; ++y) {
                const float* v = c.data() + (y + pad) * lanes;
                uint8_t* d = out.ptr<uint8_t>(y) + x0;
                for (int i = 0; i < lanes; ++i) d[i] = clip_round(v[i]);
            }
        }
    });
}

// Along the rows, a few rows at a time laid side by side so that the passes run across many
// lanes, into a float image; then down its columns into the 8-bit result.
Image extended_box_blur(const Image& img, double sigma) {
    const ExtendedBox b = extended_box(sigma);
    const cv::Mat& src = detail::pixels(img);
    const int w = src.cols, h = src.rows, ch = src.channels();
    const int64_t pad = box_extension(b);
    constexpr int kRows = 32;
    cv::Mat across(h, w * ch, CV_32F);
    parallel_rows((h + kRows - 1) / kRows, img.pixel_count() * ch * 8, [&](int g0, int g1) {
        const int64_t n = w + 2 * pad;
        std::vector<float> a(size_t(n) * kRows * size_t(ch), 0.0f), c(a.size(), 0.0f);
        std::vector<float> sum;
        for (int g = g0; g < g1; ++g) {
            const int y0 = g * kRows, rows = std::min(kRows, h - y0), lanes = rows * ch;
            for (int64_t i = 0; i < n; ++i) {
                const int64_t x = std::clamp<int64_t>(i - pad, 0, w - 1) * ch;
                float* d = a.data() + i * lanes;
                for (int r = 0; r < rows; ++r, d += ch) std::copy_n(src.ptr<uint8_t>(y0 + r) + x, ch, d);
            }
            box_pass(a.data(), lanes, c.data(), lanes, n, lanes, b, sum);
            box_pass(c.data(), lanes, a.data(), lanes, n, lanes, b, sum);
            box_pass(a.data(), lanes, c.data(), lanes, n, lanes, b, sum);
            for (int r = 0; r < rows; ++r) {
                float* d = across.ptr<float>(y0 + r);
                const float* v = c.data() + pad * lanes + r * ch;
                for (int x = 0; x < w; ++x, v += lanes, d += ch) std::copy_n(v, ch, d);
            }
        }
    });
    cv::Mat out(src.size(), src.type());
    box_columns(across, out, b);
    return detail::derived(img, std::move(out));
}

}  // namespace

Image gaussian_blur(const Image& img, double radius) {
    detail::require_8bit_samples(img, "gaussian_blur");
    if (std::isnan(radius)) throw Error("gaussian_blur: the radius must be a number");
    if (radius <= 0) return img.clone();
    if (radius >= kBoxBlurFrom) return extended_box_blur(img, radius);
    const int half = int(std::ceil(3.0 * radius));
    const cv::Mat k = cv::getGaussianKernel(2 * half + 1, radius, CV_32F);
    return separable(img, k, k);
}

Image box_blur(const Image& img, double radius) {
    detail::require_8bit_samples(img, "box_blur");
    if (radius <= 0) return img.clone();
    const int whole = int(std::floor(radius));
    const double frac = radius - whole;
    const int half = frac > 0 ? whole + 1 : whole;
    cv::Mat k(2 * half + 1, 1, CV_32F, cv::Scalar(1.0 / (2 * radius + 1)));
    if (frac > 0) {
        k.at<float>(0) = float(frac / (2 * radius + 1));
        k.at<float>(2 * half) = k.at<float>(0);
    }
    return separable(img, k, k);
}

Image unsharp_mask(const Image& img, double radius, int percent, int threshold) {
    const Image blurred = gaussian_blur(img, radius);
    const double gain = 1.0 + percent / 100.0;
    const detail::PairTable t = detail::make_pair_table(
        [&](int b, int i) { return std::abs(i - b) >= threshold ? detail::mix(b, i, gain) : uint8_t(i); });
    return detail::derived(img, detail::apply_pair_table(detail::pixels(blurred), detail::pixels(img), t));
}

Image median_filter(const Image& img, int size) {
    detail::require_8bit_samples(img, "median_filter");
    require_odd_size(size, "median_filter");
    if (size == 1) return img.clone();
    return per_plane(img, [&](const cv::Mat& in, cv::Mat& out) { cv::medianBlur(in, out, size); });
}

Image min_filter(const Image& img, int size) { return morphology(img, size, true, "min_filter"); }
Image max_filter(const Image& img, int size) { return morphology(img, size, false, "max_filter"); }

Image kernel_filter(const Image& img, int size, std::span<const double> kernel, double scale, double offset) {
    const detail::BandLayout bands = detail::colour_layout(img, "kernel_filter");
    if ((size != 3 && size != 5) || kernel.size() != size_t(size * size))
        throw Error("kernel_filter: a 3x3 or 5x5 kernel is needed");
    if (scale == 0) scale = std::accumulate(kernel.begin(), kernel.end(), 0.0);
    if (scale == 0) scale = 1;
    const int edge = size / 2, w = img.width(), h = img.height(), ch = bands.total;
    Image out = img.clone();
    if (w <= 2 * edge || h <= 2 * edge) return out;

    cv::Mat k(size, size, CV_32F);
    double positive = 0, negative = 0;
    bool whole = true;
    for (int i = 0; i < size * size; ++i) {
        const double v = kernel[size_t(i)];
        k.at<float>(i) = float(v);
        whole = whole && v == std::round(v);
        (v > 0 ? positive : negative) += v;
    }
    // A kernel of whole numbers gives whole sums within [255 * negative, 255 * positive]:
    // when they fit 16 bits, a table holds the rounded result of every sum.
    const bool by_table = whole && 255 * positive <= 32767 && 255 * negative >= -32768;
    const double inv = 1.0 / scale;
    const int lowest = int(255 * negative);
    std::vector<uint8_t> table;
    if (by_table)
        for (int sum = lowest; sum <= int(255 * positive); ++sum)
            table.push_back(detail::round_clip(sum * inv + offset));

    // Offset so that the sum itself is the index (the pointer is hoisted: stores
    // into 8-bit rows could otherwise alias it).
    const uint8_t* by_sum = by_table ? table.data() - lowest : nullptr;
    parallel_rows(h - 2 * edge, img.pixel_count() * ch * size, [&](int r0, int r1) {
        // A few rows at a time, each chunk reading the rows around it from the
        // whole image, so the sums stay small and in cache.
        constexpr int kChunk = 32;
        cv::Mat sums;
        for (int y0 = r0 + edge; y0 < r1 + edge; y0 += kChunk) {
            const int y1 = std::min(y0 + kChunk, r1 + edge);
            cv::filter2D(img.mat().rowRange(y0, y1), sums, by_table ? CV_16S : CV_32F, k, cv::Point(-1, -1), 0,
                         cv::BORDER_REPLICATE);
            for (int y = y0; y < y1; ++y) {
                uint8_t* d = out.row(y);
                if (by_table && !bands.alpha) {
                    const int16_t* s = sums.ptr<int16_t>(y - y0);
                    const uint8_t* t = by_sum;
                    for (int j = edge * ch, end = (w - edge) * ch; j < end; ++j) d[j] = t[s[j]];
                } else if (by_table) {
                    const int16_t* s = sums.ptr<int16_t>(y - y0);
                    for (int x = edge; x < w - edge; ++x)
                        for (int c = 0; c < bands.colour; ++c) d[x * ch + c] = by_sum[s[x * ch + c]];
                } else {
                    const float* s = sums.ptr<float>(y - y0);
                    for (int x = edge; x < w - edge; ++x)
                        for (int c = 0; c < bands.colour; ++c)
                            d[x * ch + c] = detail::round_clip(s[x * ch + c] * inv + offset);
                }
            }
        }
    });
    return out;
}

Image named_filter(const Image& img, NamedFilter which) {
    struct Def {
        int size;
        double scale, offset;
        std::vector<double> k;
    };
    static const Def defs[] = {
        {3, 13, 0, {1, 1, 1, 1, 5, 1, 1, 1, 1}},                                                    // Smooth
        {5, 100, 0, {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}},  // SmoothMore
        {3, 16, 0, {-2, -2, -2, -2, 32, -2, -2, -2, -2}},                                           // Sharpen
        {3, 6, 0, {0, -1, 0, -1, 10, -1, 0, -1, 0}},                                                // Detail
        {3, 2, 0, {-1, -1, -1, -1, 10, -1, -1, -1, -1}},                                            // EdgeEnhance
        {3, 1, 0, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},                                             // EdgeEnhanceMore
        {3, 1, 0, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},                                             // FindEdges
        {3, 1, 128, {-1, 0, 0, 0, 1, 0, 0, 0, 0}},                                                  // Emboss
        {3, 1, 255, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},                                           // Contour
    };
    const Def& d = defs[size_t(which)];
    return kernel_filter(img, d.size, d.k, d.scale, d.offset);
}

}  // namespace raster
