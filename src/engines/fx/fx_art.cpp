// Artistic effects: pencil sketch, neon outlines, cartoon, watercolour, dreamy glow.
#include "engines/fx/fx.h"
#include "engines/fx/fx_internal.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace engines::fx {

using raster::Mode;
using namespace detail;

namespace {

// The drawn image mixed into the photo by `amount`; from 1 up the drawn image alone.
Image over_photo(const Image& rgb, const Image& drawn, double amount) {
    // At amount 0.25 a photo value of 200 and a drawn value of 100 mix to 175.
    return amount < 1.0 ? raster::blend(rgb, drawn, amount) : drawn;
}

}  // namespace

Image pencil_sketch(const Image& pil, double amount) {
    // Checked outside guarded_opencv, which turns errors into a switch to the fallback; here the
    // error reaches the caller.
    finite(amount, "pencil_sketch");
    const auto [rgb, a] = detail::suffix_split(pil);
    const auto drawn = guarded_opencv([&] {
        cv::Mat grey, colour;
        // The call fills both a grey and a colour sketch; only the grey one is used. It is widened
        // to RGB afterwards so that it can be mixed with the photo.
        cv::pencilSketch(to_bgr(rgb), grey, colour, 60, 0.07f, 0.05f);
        return detail::merge(over_photo(rgb, raster::convert(Image(std::move(grey), Mode::L), Mode::RGB), amount), a);
    });
    if (drawn) return *drawn;

    // Colour dodge of the grey image by its blurred negative.
    const Image g = raster::convert(rgb, Mode::L);
    const Image b = raster::gaussian_blur(raster::invert(g), 12);
    const Image dodge = map_pixels<1>(Mode::L, {&g, &b}, [](int, int, const uint8_t* const* p, float* o) {
        // Flat areas turn almost white and detail stays dark. A flat grey of 100 has a blurred
        // negative of 155, giving 25500 / 101 = 252; a pixel of 50 in brighter surroundings with a
        // blurred negative of 75 gives 12750 / 181 = 70. The + 1 prevents division by zero when
        // the negative is 255.
        o[0] = float(p[0][0]) * 255.0f / (255.0f - float(p[1][0]) + 1.0f);
    });
    return detail::merge(over_photo(rgb, raster::convert(dodge, Mode::RGB), amount), a);
}

Image neon(const Image& pil, double amount) {
    // An amount of 0 still leaves the edges at full strength; 0.8 multiplies them by 1.8.
    const float gain = float(1 + finite(amount, "neon"));
    const auto [rgb, a] = detail::suffix_split(pil);
    const Image edges = raster::gaussian_blur(raster::named_filter(rgb, raster::NamedFilter::FindEdges), 1);
    // The edges screened over the image at a quarter of its brightness.
    const Image res = map_pixels<3>(Mode::RGB, {&rgb, &edges}, [&](int, int, const uint8_t* const* p, float* o) {
        // A photo value of 200 enters as 50 and an edge of 100 at gain 1.8 as 180. Where there is
        // no edge, only the dimmed photo remains.
        for (int c = 0; c < 3; ++c) o[c] = screen(float(p[0][c]) * 0.25f, float(p[1][c]) * gain);
    });
    return detail::merge(res, a);
}

Image cartoon(const Image& pil) {
    const auto [rgb, a] = detail::suffix_split(pil);
    const auto drawn = guarded_opencv([&] {
        const cv::Mat bgr = to_bgr(rgb);
        cv::Mat colour, grey, mask;
        cv::edgePreservingFilter(bgr, colour, cv::RECURS_FILTER, 60, 0.4f);
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        // The median removes specks that the threshold would otherwise turn into black dots.
        cv::medianBlur(grey, grey, 5);
        // A pixel stays white if it is brighter than the mean of its 9 x 9 neighbourhood less 9.
        // With a mean of 120, a value of 120 passes and 105 becomes part of a line.
        cv::adaptiveThreshold(grey, mask, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 9, 9);
        cv::Mat out = cv::Mat::zeros(bgr.size(), bgr.type());
        // ANDing colour with itself is a masked copy. Pixels where the mask is 0 are not written
        // and keep the zeros from above, which form the black outlines.
        cv::bitwise_and(colour, colour, out, mask);
        return detail::merge(from_bgr(out), a);
    });
    if (drawn) return *drawn;

    // Flat 4-bit colour with black wherever the grey image has an edge above 40.
    const Image flat = raster::point(raster::median_filter(rgb, 3), raster::make_table([](int v) { return v & 240; }));
    // Edges come from the photo, not from flat, so the steps between reduced colour levels do not
    // turn into lines.
    const Image edges = raster::named_filter(raster::convert(rgb, Mode::L), raster::NamedFilter::FindEdges);
    const Image keep = raster::point(edges, raster::make_table([](int e) { return e > 40 ? 0 : 255; }));
    // keep is 255 away from edges, which selects flat, and 0 on them, which selects the new black
    // image.
    return detail::merge(raster::composite(flat, Image(rgb.width(), rgb.height(), Mode::RGB), keep), a);
}

Image watercolor(const Image& pil, double amount) {
    finite(amount, "watercolor");
    const auto painted = guarded_opencv([&] {
        // The split happens inside the guarded part because the fallback, dreamy, starts again
        // from pil and does its own.
        const auto [rgb, a] = detail::suffix_split(pil);
        cv::Mat s;
        cv::stylization(to_bgr(rgb), s, 60, 0.45f);
        return detail::merge(over_photo(rgb, from_bgr(s), amount), a);
    });
    return painted ? *painted : dreamy(pil, amount);
}

Image dreamy(const Image& pil, double amount) {
    const float k = float(finite(amount, "dreamy"));
    const auto [rgb, a] = detail::suffix_split(pil);
    const Image soft = raster::gaussian_blur(rgb, 6);
    const Image res = map_pixels<3>(Mode::RGB, {&rgb, &soft}, [&](int, int, const uint8_t* const* p, float* o) {
        // The blurred copy is weighted by k before the screen, so highlights bleed into their
        // surroundings; at k = 0 it adds nothing.
        for (int c = 0; c < 3; ++c) o[c] = screen(p[0][c], float(p[1][c]) * k);
    });
    // Brightness follows the amount (0.7 gives a factor of 1.042), but the saturation factor of
    // 1.1 is fixed and applies even at amount 0. Alpha is joined last so that neither step touches
    // it.
    return detail::merge(raster::color(raster::brightness(res, 1 + 0.06 * amount), 1.1), a);
}

}  // namespace engines::fx
