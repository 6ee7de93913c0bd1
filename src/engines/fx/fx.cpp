/*
 * Maps effect ids to effects and supplies the conversions that effects use around their own work.
 * apply_fx finds the row for an id and passes the strength to its lambda, which scales it to a
 * radius, length or bit count where needed. An effect splits colour from alpha with arr or
 * suffix_split, changes the colour alone, and rejoins the two with back or merge. Float results
 * reach 8 bits through to8, which spreads the rows over threads.
 */
#include "engines/fx/fx.h"

#include "engines/fx/fx_internal.h"
#include "toolkit/imaging_alpha.h"
#include "raster/convert.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace engines::fx {

using detail::trunc_int;
using raster::Mode;

// At strength 0.6 the rows give a tilt-shift blur of 14 (from 14.8), a motion length of 28, a
// bokeh radius of 17 and 6 - 3 = 3 posterize bits. Posterize subtracts because fewer bits mean a
// stronger effect, and max holds it at 1 bit for strengths above 1. Rows with an unnamed double
// ignore the strength.
const std::vector<FxRow> FX = {
    {Fx::Hdr, "HDR", [](const Image& p, double v) { return hdr(p, v); }},
    {Fx::TiltShift, "틸트시프트",
     [](const Image& p, double v) { return tilt_shift(p, 0.5, 0.28, trunc_int(4 + 18 * v, "blur")); }},
    {Fx::MotionBlur, "모션블러",
     [](const Image& p, double v) { return motion_blur(p, trunc_int(4 + 40 * v, "length")); }},
    {Fx::Bokeh, "보케", [](const Image& p, double v) { return bokeh(p, trunc_int(3 + 24 * v, "radius")); }},
    {Fx::Posterize, "포스터화",
     [](const Image& p, double v) { return posterize(p, std::max(1, 6 - trunc_int(5 * v, "bits"))); }},
    {Fx::Glow, "글로우", [](const Image& p, double v) { return glow(p, v); }},
    {Fx::LensFlare, "렌즈플레어", [](const Image& p, double v) { return lens_flare(p, 0.72, 0.28, v); }},
    {Fx::Sepia, "세피아", [](const Image& p, double) { return sepia(p); }},
    {Fx::Invert, "반전", [](const Image& p, double) { return invert(p); }},
    {Fx::Backlight, "역광보정", [](const Image& p, double v) { return backlight(p, v); }},
    {Fx::Dehaze, "안개제거", [](const Image& p, double v) { return dehaze(p, v); }},
    {Fx::OldPhoto, "오래된사진", [](const Image& p, double v) { return old_photo(p, v); }},
    {Fx::PencilSketch, "연필스케치", [](const Image& p, double v) { return pencil_sketch(p, v); }},
    {Fx::CrossProcess, "크로스프로세스", [](const Image& p, double v) { return cross_process(p, v); }},
    {Fx::Cyanotype, "시아노타입", [](const Image& p, double) { return cyanotype(p); }},
    {Fx::Neon, "네온글로우", [](const Image& p, double v) { return neon(p, v); }},
    {Fx::Cartoon, "만화", [](const Image& p, double) { return cartoon(p); }},
    {Fx::Watercolor, "수채화", [](const Image& p, double v) { return watercolor(p, v); }},
    {Fx::Dreamy, "몽환", [](const Image& p, double v) { return dreamy(p, v); }},
};

Image apply_fx(const Image& pil, Fx id, double strength) {
    for (const FxRow& row : FX)
        if (row.id == id) return row.apply(pil, strength);
    return raster::convert(pil, Mode::RGBA);
}

ArraySplit detail::arr(const Image& pil) {
    auto [rgb, a] = toolkit::imaging::detail::split_alpha(pil);
    ArraySplit out;
    // No scale factor is given, so values stay on the 0 to 255 scale. The change of type also
    // allocates a new buffer, so effects may write to the array without touching the source.
    rgb.mat().convertTo(out.arr, CV_32F);
    out.a = std::move(a);
    return out;
}

Image detail::back(const cv::Mat& arr, const std::optional<Image>& a) { return detail::merge(detail::to8(arr), a); }

// Drops alpha without blending against a background, so hidden colours survive and can be rejoined
// with their alpha later.
Image detail::pil_rgb(const Image& pil) {
    raster::require_nonempty(pil, "_pil_rgb");
    Image rgb;
    if (pil.mode() == Mode::RGBA) {
        cv::Mat m;
        cv::cvtColor(pil.mat(), m, cv::COLOR_RGBA2RGB);
        rgb = Image(std::move(m), Mode::RGB);
    } else if (pil.mode() == Mode::RGB) {
        // Copying a cv::Mat shares its pixels, so without clone a write to the result would also
        // change the caller's image.
        rgb = Image(pil.mat().clone(), Mode::RGB);
    } else {
        rgb = raster::convert(raster::convert(pil, Mode::RGBA), Mode::RGB);
        // The result is plain opaque RGB, so a transparency entry inherited from the source must
        // not travel on with it.
        rgb.info().transparency.reset();
    }
    return rgb;
}

Image detail::merge(const Image& rgb, const std::optional<Image>& a) {
    return toolkit::imaging::detail::merge_alpha(rgb, a);
}

SuffixSplit detail::suffix_split(const Image& pil) {
    SuffixSplit out{detail::pil_rgb(pil), std::nullopt};
    // The test looks at the mode name alone, so a palette image with a transparency entry gets no
    // alpha here, unlike in arr.
    if (pil.mode_name().back() == 'A') out.a = raster::alpha_band(pil);
    return out;
}

Image detail::to8(const cv::Mat& arr) {
    if (arr.depth() != CV_32F || (arr.channels() != 3 && arr.channels() != 1))
        throw raster::Error("_to8: a float array of one or three channels is needed");
    cv::Mat out(arr.size(), CV_8UC(arr.channels()));
    // Channels are interleaved, so a row is walked as one run of cols * channels floats and the
    // same loop serves RGB and L.
    const int n = arr.cols * arr.channels();
    raster::detail::parallel_rows(arr.rows, int64_t(arr.total()) * arr.channels(), [&](int y0, int y1) {
        // Each row is written by a single range, and out is allocated beforehand, so the workers
        // need no locking.
        for (int y = y0; y < y1; ++y) {
            const float* s = arr.ptr<float>(y);
            uint8_t* d = out.ptr<uint8_t>(y);
            // This calls the overload for a single float: 254.9 becomes 254, not 255.
            for (int i = 0; i < n; ++i) d[i] = detail::to8(s[i]);
        }
    });
    return Image(std::move(out), arr.channels() == 3 ? Mode::RGB : Mode::L);
}

}  // namespace engines::fx
