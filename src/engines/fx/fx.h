// The effect catalogue of the filter dialog and the nineteen effects behind it.
//
// Every effect takes an image of any mode, leaves it untouched and returns a new
// 8-bit "RGBA" image of the same size. Effects work on the colour channels only
// and put the alpha plane back exactly as they split it off, by one of two rules:
//  - the array split (`detail::arr`): "RGBA", "LA" and palette images with a
//    transparency entry keep their alpha;
//  - the suffix split (`detail::suffix_split`): only modes whose name ends in "A"
//    ("RGBA", "LA") keep their alpha; a transparent palette image comes back
//    opaque, each formerly transparent pixel showing its palette colour.
// Where an effect computes in floating point it leaves through the 8-bit
// conversion: clip to 0..255, then truncate toward zero.
//
// The OpenCV branches (`hdr`, `pencil_sketch`, `cartoon`, `watercolor`) run only
// while toolkit::opencv_enabled(); any error inside one silently selects the
// effect's own fallback. Numeric arguments that are not finite (NaN, infinity) raise
// raster::Error instead of reaching integer conversions and clips.
#pragma once

#include "raster/image.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engines::fx {

using raster::Image;

// The effects of the catalogue. Code names an effect by its id, so a label can
// be reworded without changing what a button does.
enum class Fx {
    Hdr,
    TiltShift,
    MotionBlur,
    Bokeh,
    Posterize,
    Glow,
    LensFlare,
    Sepia,
    Invert,
    Backlight,
    Dehaze,
    OldPhoto,
    PencilSketch,
    CrossProcess,
    Cyanotype,
    Neon,
    Cartoon,
    Watercolor,
    Dreamy
};

// One catalogue row (a core::labels row with its effect): the effect at a
// strength v (nominally 0..1).
struct FxRow {
    Fx id;
    std::string_view label;
    std::function<Image(const Image&, double)> apply;
};

// The 19 effects in the order the dialog shows them.
extern const std::vector<FxRow> FX;

// The effect `id` applied at `strength`; for an id with no row, `pil`
// converted to "RGBA" (always a new image).
Image apply_fx(const Image& pil, Fx id, double strength = 0.6);

// ---- The alpha split and the working array -------------------------------------------------

// The working array: CV_32FC3, R G B, 0..255 scale.
struct ArraySplit {
    cv::Mat arr;
    std::optional<Image> a;  // "L", or none
};

struct SuffixSplit {
    Image rgb;               // the colour source, `detail::pil_rgb`
    std::optional<Image> a;  // the alpha of "RGBA" and "LA" inputs, else none
};

// ---- Tone and detail -----------------------------------------------------------------------

Image hdr(const Image& pil, double amount = 0.6);
Image backlight(const Image& pil, double amount = 0.6);
// The veil divisor is kept at 0.01 or more, so amounts past about 1.8 remove no more veil.
Image dehaze(const Image& pil, double amount = 0.6);

// ---- Blur ----------------------------------------------------------------------------------

// raster::Error unless band > 0.
Image tilt_shift(const Image& pil, double focus = 0.5, double band = 0.28, int blur = 10);
// `length` samples one pixel apart along `angle` degrees (counter-clockwise from the
// horizontal), wrapping around the edges; at least 2 samples, raster::Error above 65536.
Image motion_blur(const Image& pil, double length = 18, double angle = 0);
Image bokeh(const Image& pil, int radius = 10);

// ---- Light ---------------------------------------------------------------------------------

Image glow(const Image& pil, double amount = 0.6, int radius = 12);
Image lens_flare(const Image& pil, double x = 0.72, double y = 0.28, double strength = 0.9);

// ---- Colour and film -----------------------------------------------------------------------

Image sepia(const Image& pil);
Image invert(const Image& pil);
Image posterize(const Image& pil, int bits = 3);  // bits clamped to 1..8
Image cross_process(const Image& pil, double amount = 0.7);
Image cyanotype(const Image& pil);
// Sepia, contrast 0.9, vignette and monochrome grain (a new pattern on every call).
// raster::Error for a negative amount.
Image old_photo(const Image& pil, double amount = 0.8);

// ---- Artistic ------------------------------------------------------------------------------

Image pencil_sketch(const Image& pil, double amount = 1.0);
Image neon(const Image& pil, double amount = 0.8);
Image cartoon(const Image& pil);
Image watercolor(const Image& pil, double amount = 0.8);
Image dreamy(const Image& pil, double amount = 0.7);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The array split of `pil`.
ArraySplit arr(const Image& pil);
// `arr` through the 8-bit conversion as "RGB", then "RGBA" with `a` as alpha (opaque when none).
Image back(const cv::Mat& arr, const std::optional<Image>& a);
// `pil` converted to "RGBA" and then to "RGB": transparent pixels keep their colour.
Image pil_rgb(const Image& pil);
// `rgb` as "RGBA" with `a` as alpha (opaque when none).
Image merge(const Image& rgb, const std::optional<Image>& a);
SuffixSplit suffix_split(const Image& pil);
// The 8-bit conversion of a CV_32FC3 or CV_32FC1 array ("RGB" or "L"); NaN becomes 0.
Image to8(const cv::Mat& arr);
// The weight of the sharp copy in `tilt_shift`, an "L" image whose rows are uniform: 255 within
// band / 2 of the focus row (as fractions of the height), falling linearly to 0 over band * 1.2.
Image tilt_mask(int width, int height, double focus, double band);

}  // namespace detail

}  // namespace engines::fx
