#include "toolkit/imaging_adjust.h"

#include "toolkit/imaging_alpha.h"
#include "raster/convert.h"
#include "raster/enhance.h"

namespace toolkit::imaging {

raster::Image adjust(const raster::Image& pil, double brightness, double contrast, double saturation, double sharpness,
                     double warmth) {
    // An "RGBA" picture (the editor's) or an opaque "RGB" one goes through
    // the steps in one pass, its alpha carried along: no split, no merge and
    // no full-size store between the steps.
    if (pil.mode() == raster::Mode::RGBA || (pil.mode() == raster::Mode::RGB && !pil.has_transparency())) {
        raster::EnhanceChain chain{.brightness = brightness, .contrast = contrast, .color = saturation, .sharpness = sharpness};
        if (warmth != 0) chain.after = detail::warm_tables(warmth);
        const raster::Image out = raster::enhance_chain(pil, chain);
        return out.mode() == raster::Mode::RGBA ? out : raster::convert(out, raster::Mode::RGBA);
    }
    auto [rgb, a] = detail::split_alpha(pil);
    // Each step sees the result of the one before: contrast takes its mean from the brightened image.
    if (brightness != 1.0) rgb = raster::brightness(rgb, brightness);
    if (contrast != 1.0) rgb = raster::contrast(rgb, contrast);
    if (saturation != 1.0) rgb = raster::color(rgb, saturation);
    if (sharpness != 1.0) rgb = raster::sharpness(rgb, sharpness);
    rgb = detail::warm(rgb, warmth);
    return detail::merge_alpha(rgb, a);
}

}  // namespace toolkit::imaging
