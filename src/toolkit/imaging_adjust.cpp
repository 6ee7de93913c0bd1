#include "toolkit/imaging_adjust.h"

#include "toolkit/imaging_alpha.h"
#include "raster/enhance.h"

namespace toolkit::imaging {

raster::Image adjust(const raster::Image& pil, double brightness, double contrast, double saturation, double sharpness,
                     double warmth) {
    auto [rgb, a] = _split_alpha(pil);
    // Each step sees the result of the one before: contrast takes its mean from the brightened image.
    if (brightness != 1.0) rgb = raster::brightness(rgb, brightness);
    if (contrast != 1.0) rgb = raster::contrast(rgb, contrast);
    if (saturation != 1.0) rgb = raster::color(rgb, saturation);
    if (sharpness != 1.0) rgb = raster::sharpness(rgb, sharpness);
    rgb = _warm(rgb, warmth);
    return _merge_alpha(rgb, a);
}

}  // namespace toolkit::imaging
