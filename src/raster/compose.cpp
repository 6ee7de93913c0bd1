#include "raster/compose.h"

#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/pixel_ops.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace raster {

void alpha_composite_at(Image& dst, const Image& src, int x, int y) {
    require_nonempty(dst, "alpha_composite_at");
    require_nonempty(src, "alpha_composite_at");
    if (dst.mode() != Mode::RGBA || src.mode() != Mode::RGBA)
        throw Error("alpha_composite_at: both images must be \"RGBA\"");
    const cv::Rect part = cv::Rect(x, y, src.width(), src.height()) & cv::Rect(0, 0, dst.width(), dst.height());
    if (part.empty()) return;
    // "Over" acts on each pixel alone, so it is worked out in place, on the
    // canvas's own rows, with no copy of either part.
    // A layer that shares the canvas's pixels is read from a copy.
    const Image layer = src.same_pixels(dst) ? src.clone() : src;
    dst.detach();
    cv::Mat& out = dst.mat();
    const int dx = part.x - x, dy = part.y - y;
    detail::parallel_rows(part.height, int64_t(part.width) * part.height * 4, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r)
            detail::over_row(out.ptr<uint8_t>(part.y + r) + 4 * part.x, layer.row(dy + r) + 4 * dx,
                             out.ptr<uint8_t>(part.y + r) + 4 * part.x, part.width);
    });
}

std::optional<Box> content_box(const Image& img) {
    if (img.empty()) return std::nullopt;
    cv::Mat probe;
    if (mode_has_alpha(img.mode())) {
        cv::extractChannel(img.mat(), probe, img.channels() - 1);
    } else {
        std::vector<cv::Mat> bands;
        cv::split(img.mat(), bands);
        probe = cv::Mat::zeros(img.mat().size(), CV_8UC1);
        for (const cv::Mat& b : bands) probe |= (b != 0);
    }
    if (probe.depth() != CV_8U) probe = probe != 0;
    cv::Mat cols, rows;  // the largest value of every column and of every row
    cv::reduce(probe, cols, 0, cv::REDUCE_MAX);
    cv::reduce(probe, rows, 1, cv::REDUCE_MAX);
    auto first = [](const cv::Mat& v) {
        const uint8_t* p = v.ptr<uint8_t>();
        const int n = int(v.total());
        int i = 0;
        while (i < n && !p[i]) ++i;
        return i;
    };
    auto last = [](const cv::Mat& v) {
        const uint8_t* p = v.ptr<uint8_t>();
        int i = int(v.total());
        while (i > 0 && !p[i - 1]) --i;
        return i;
    };
    const int x0 = first(cols);
    if (x0 == int(cols.total())) return std::nullopt;
    return Box{x0, first(rows), last(cols), last(rows)};
}

namespace {

constexpr int NO_ROW = -1;

// For every pixel of an image `w` wide with alpha `alpha` (one byte per
// pixel, rows `step` bytes apart), the row of the nearest visible pixel in
// its own column, or NO_ROW in a column without one.
std::vector<int> nearest_rows_by_column(const uint8_t* alpha, size_t step, int channels, int w, int h) {
    std::vector<int> near(size_t(w) * size_t(h));
    const auto visible = [&](int x, int y) { return alpha[size_t(y) * step + size_t(x) * size_t(channels)] != 0; };
    // Downwards: the nearest one above or on the pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            near[size_t(y) * w + x] = visible(x, y) ? y : y > 0 ? near[size_t(y - 1) * w + x] : NO_ROW;
    // Upwards: the one below, where it is nearer.
    for (int y = h - 2; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            int& here = near[size_t(y) * w + x];
            const int below = near[size_t(y + 1) * w + x];
            if (below > y && (here == NO_ROW || below - y < y - here)) here = below;
        }
    return near;
}

// For one row, the column x' of the nearest visible pixel of every pixel x:
// the x' that makes (x - x')^2 + d(x')^2 least, where d(x') is the distance
// down or up column x' to its nearest visible pixel (`dist2`, its square;
// negative in a column without one). The lower envelope of the parabolas
// (Felzenszwalb and Huttenlocher's distance transform), with its argument.
void nearest_columns(const std::vector<double>& dist2, std::vector<int>& column, std::vector<int>& v,
                     std::vector<double>& z) {
    const int w = int(dist2.size());
    int k = -1;
    for (int q = 0; q < w; ++q) {
        if (dist2[size_t(q)] < 0) continue;
        const double fq = dist2[size_t(q)] + double(q) * q;
        double s = -std::numeric_limits<double>::infinity();
        while (k >= 0) {
            const int p = v[size_t(k)];
            s = (fq - (dist2[size_t(p)] + double(p) * p)) / (2.0 * (q - p));
            if (s > z[size_t(k)]) break;
            --k;
        }
        ++k;
        v[size_t(k)] = q;
        z[size_t(k)] = k == 0 ? -std::numeric_limits<double>::infinity() : s;
    }
    for (int x = 0, j = 0; x < w; ++x) {
        while (j < k && z[size_t(j + 1)] <= x) ++j;
        column[size_t(x)] = v[size_t(j)];
    }
}

}  // namespace

Image fill_hidden(const Image& img) {
    if (img.empty() || (img.mode() != Mode::RGBA && img.mode() != Mode::LA)) return img;
    const cv::Mat& src = detail::pixels(img);
    const int w = img.width(), h = img.height(), ch = img.channels();
    cv::Mat alpha;
    cv::extractChannel(src, alpha, ch - 1);
    const int visible = cv::countNonZero(alpha);
    if (visible == int64_t(w) * h) return img;
    if (visible == 0) return detail::derived(img, cv::Mat::zeros(src.size(), src.type()));
    const std::vector<int> near = nearest_rows_by_column(src.data + ch - 1, src.step[0], ch, w, h);
    cv::Mat out = src.clone();
    detail::parallel_rows(h, int64_t(w) * h * 8, [&](int y0, int y1) {
        std::vector<double> dist2(size_t(w), 0.0), z(size_t(w) + 1, 0.0);
        std::vector<int> column(size_t(w), 0), v(size_t(w), 0);
        for (int y = y0; y < y1; ++y) {
            const int* rows = near.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x)
                dist2[size_t(x)] = rows[x] == NO_ROW ? -1.0 : double(rows[x] - y) * (rows[x] - y);
            nearest_columns(dist2, column, v, z);
            uint8_t* o = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x) {
                if (o[size_t(x) * ch + ch - 1] != 0) continue;
                const int cx = column[size_t(x)];
                const uint8_t* from = src.ptr<uint8_t>(rows[cx]) + size_t(cx) * ch;
                std::copy(from, from + ch - 1, o + size_t(x) * ch);
            }
        }
    });
    return detail::derived(img, std::move(out));
}

}  // namespace raster
