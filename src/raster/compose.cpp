#include "raster/compose.h"

#include "raster/enhance.h"
#include "raster/geometry.h"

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
    // A band of rows at a time: "over" acts on each pixel alone, and the
    // copies it holds are then a band's, not a whole picture's three times over.
    constexpr int64_t kBandBytes = int64_t(8) << 20;
    const int band = int(std::clamp<int64_t>(kBandBytes / (int64_t(part.width) * 4), 1, part.height));
    for (int r = part.y; r < part.y + part.height; r += band) {
        const int e = std::min(part.y + part.height, r + band);
        const Image under = crop(dst, part.x, r, part.x + part.width, e);
        const Image layer = crop(src, part.x - x, r - y, part.x - x + part.width, e - y);
        paste(dst, alpha_composite(under, layer), part.x, r);
    }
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
