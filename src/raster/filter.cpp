#include "raster/filter.h"

#include "raster/pixel_ops.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numeric>
#include <string>

namespace raster {

using detail::parallel_rows;

namespace {

// Runs a separable float kernel over every band, band by band of rows on the
// worker threads. Each band reads its neighbours' rows from the full image, so
// the result equals one pass over the whole image.
Image separable(const Image& img, const cv::Mat& kx, const cv::Mat& ky) {
    const cv::Mat& src = img.mat();
    cv::Mat out(src.size(), src.type());
    parallel_rows(src.rows, img.pixel_count() * img.channels() * (kx.total() + ky.total()) / 8, [&](int y0, int y1) {
        cv::Mat part = out.rowRange(y0, y1);
        cv::sepFilter2D(src.rowRange(y0, y1), part, -1, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    });
    return detail::derived(img, out);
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
        op(img.mat(), out);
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
    return detail::derived(img, out);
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

}  // namespace

Image gaussian_blur(const Image& img, double radius) {
    detail::require_8bit_samples(img, "gaussian_blur");
    if (radius <= 0) return img.clone();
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
    return detail::derived(img, detail::apply_pair_table(blurred.mat(), img.mat(), t));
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
