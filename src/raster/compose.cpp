#include "raster/compose.h"

#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/pixel_ops.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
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

}  // namespace raster
