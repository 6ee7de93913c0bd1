// Blur effects: tilt-shift, motion blur, bokeh.
#include "engines/fx/fx.h"
#include "engines/fx/fx_internal.h"
#include "toolkit/imaging_alpha.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace engines::fx {

using raster::Mode;
using namespace detail;

namespace {

// Cyclic shift of one sample of the motion blur, as the source offset of every output pixel.
struct Shift {
    int rows = 0, cols = 0;  // both within [0, H) and [0, W)
};

// The sum of the shifted copies, one output row at a time: out(y, x) = sum over the shifts of
// src((y - rows) mod H, (x - cols) mod W). Acc must hold n * 255.
template <class Acc>
Image mean_of_shifts(const Image& rgb, const std::vector<Shift>& shifts) {
    const int w = rgb.width(), h = rgb.height(), n = int(shifts.size());
    const float count = float(n);
    cv::Mat out(h, w, CV_8UC3);
    raster::detail::parallel_rows(h, rgb.pixel_count() * 3 * n / 8, [&](int y0, int y1) {
        std::vector<Acc> acc(size_t(w) * 3);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), Acc(0));
            for (const Shift& s : shifts) {
                const uint8_t* src = rgb.row((y - s.rows + h) % h);
                const size_t head = size_t(s.cols) * 3, all = size_t(w) * 3;
                // Columns cols..W-1 come from 0..W-1-cols, columns 0..cols-1 from W-cols..W-1.
                Acc* a = acc.data();
                for (size_t j = head; j < all; ++j) a[j] += src[j - head];
                for (size_t j = 0; j < head; ++j) a[j] += src[j + all - head];
            }
            uint8_t* d = out.ptr<uint8_t>(y);
            for (size_t j = 0; j < acc.size(); ++j) d[j] = to8(float(acc[j]) / count);
        }
    });
    return Image(std::move(out), Mode::RGB);
}

}  // namespace

Image detail::tilt_mask(int width, int height, double focus, double band) {
    finite(focus, "tilt_shift");
    if (!(finite(band, "tilt_shift") > 0)) throw raster::Error("tilt_shift: the sharp band must be greater than 0");
    Image mask(width, height, Mode::L);
    for (int y = 0; y < height; ++y) {
        const double d = std::abs(double(y) / height - focus);
        const double v = d < band / 2 ? 255.0 : std::max(0.0, 255.0 * (1.0 - (d - band / 2) / (band * 1.2)));
        mask.mat().row(y).setTo(int(float(v)));
    }
    return mask;
}

Image tilt_shift(const Image& pil, double focus, double band, int blur) {
    const auto [rgb, a] = detail::suffix_split(pil);
    const Image mask = detail::tilt_mask(rgb.width(), rgb.height(), focus, band);
    const Image blurred = raster::gaussian_blur(rgb, blur);
    return detail::merge(raster::composite(raster::color(rgb, 1.15), blurred, mask), a);
}

Image motion_blur(const Image& pil, double length, double angle) {
    constexpr int kMaxSamples = 1 << 16;
    const double theta = finite(angle, "motion_blur") * std::numbers::pi / 180.0;
    const int n = std::max(2, trunc_int(length, "motion_blur"));
    if (n > kMaxSamples) throw raster::Error("motion_blur: at most 65536 samples");
    const auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    const double dx = std::cos(theta), dy = -std::sin(theta);
    const int w = rgb.width(), h = rgb.height();
    std::vector<Shift> shifts;
    for (int i = 0; i < n; ++i) {
        const int off = i - n / 2;
        // Ties go to the even neighbour (the default rounding mode).
        const long rows = std::lrint(dy * off), cols = std::lrint(dx * off);
        shifts.push_back({int(((rows % h) + h) % h), int(((cols % w) + w) % w)});
    }
    const Image mean =
        n * 255 <= 0xFFFF ? mean_of_shifts<uint16_t>(rgb, shifts) : mean_of_shifts<uint32_t>(rgb, shifts);
    return detail::merge(mean, a);
}

Image bokeh(const Image& pil, int radius) {
    const auto [rgb, a] = detail::suffix_split(pil);
    const Image blur = raster::gaussian_blur(rgb, radius);
    const Image res = map_pixels<3>(Mode::RGB, {&blur}, [](int, int, const uint8_t* const* p, float* o) {
        const float hi = std::clamp((lum(p[0][0], p[0][1], p[0][2]) - 180.0f) / 75.0f, 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) o[c] = float(p[0][c]) + 60.0f * hi;
    });
    return detail::merge(res, a);
}

}  // namespace engines::fx
