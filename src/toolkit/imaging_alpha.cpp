/*
 * Separates a picture into plain RGB colour and an optional alpha band, puts the two back together
 * as RGBA, and shifts colour temperature in between. Callers split first, edit the colour, then
 * merge with the same alpha. An absent band means the input had no alpha, and the merge then gives
 * an opaque picture.
 */
#include "toolkit/imaging_alpha.h"

#include "raster/convert.h"
#include "raster/pixel_ops.h"

namespace toolkit::imaging {

using raster::Image;
using raster::Mode;

namespace {

// A colour key on an "RGB" picture does not count here, so splitting drops the key and reports no
// alpha.
bool carries_alpha(const Image& img) {
    if (img.mode() == Mode::RGBA || img.mode() == Mode::LA) return true;
    if (img.mode() != Mode::P || !img.has_transparency()) return false;
    const auto& t = *img.info().transparency;
    return t.index.has_value() || !t.palette_alpha.empty();
}

// `img` as "RGB" that no longer claims a colour key (the key of an "RGB" image
// would otherwise turn pixels transparent on the way back to "RGBA"). An "RGB"
// image is not copied: the result shares its pixels.
Image opaque_rgb_view(const Image& img) {
    Image rgb = img.mode() == Mode::RGB ? Image(img.view(), Mode::RGB) : raster::convert(img, Mode::RGB);
    rgb.info().transparency.reset();
    return rgb;
}

}  // namespace

AlphaSplit detail::split_alpha(const Image& image) {
    raster::require_nonempty(image, "_split_alpha");
    // An "RGB" input is cloned because the view shares pixels; without it, the returned colour
    // would alias the caller's picture.
    if (!carries_alpha(image))
        return {opaque_rgb_view(image.mode() == Mode::RGB ? image.clone() : image), std::nullopt};
    const Image rgba = image.mode() == Mode::RGBA ? image : raster::convert(image, Mode::RGBA);
    return {opaque_rgb_view(rgba), raster::alpha_band(rgba)};
}

Image detail::merge_alpha(const Image& rgb, const std::optional<Image>& a) {
    raster::require_nonempty(rgb, "_merge_alpha");
    const Image colour = opaque_rgb_view(rgb);
    if (!a) return raster::convert(colour, Mode::RGBA);
    return raster::with_alpha(colour, *a);
}

// Red rises and blue falls by the same k, green stays: warmth 50 gives k = 30, so red 100 becomes
// 130 and blue 100 becomes 70. Negative warmth cools.
std::array<raster::Table, 3> detail::warm_tables(double warmth) {
    const double k = warmth * 0.6;
    return {raster::make_table([k](int v) { return raster::clip_trunc(v + k); }),
            raster::make_table([](int v) { return v; }),
            raster::make_table([k](int v) { return raster::clip_trunc(v - k); })};
}

Image detail::warm(const Image& rgb, double warmth) {
    // Zero warmth returns before the checks, so an empty or non-"RGB" image passes through
    // unchanged.
    if (warmth == 0) return rgb;
    raster::require_nonempty(rgb, "_warm");
    if (rgb.mode() != Mode::RGB) throw raster::Error("_warm: an \"RGB\" image is needed");
    const std::array<raster::Table, 3> tables = detail::warm_tables(warmth);
    const raster::Table& red = tables[0];
    const raster::Table& blue = tables[2];
    cv::Mat out(rgb.mat().size(), CV_8UC3);
    const int w = rgb.width();
    // Each row is read and written independently, so the bands need no locking.
    raster::detail::parallel_rows(rgb.height(), rgb.pixel_count() * 3, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = rgb.row(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x, s += 3, d += 3) {
                d[0] = red[s[0]];
                d[1] = s[1];
                d[2] = blue[s[2]];
            }
        }
    });
    return raster::detail::derived(rgb, std::move(out));
}

}  // namespace toolkit::imaging
