// The colour-correction engine: stateless whole-image operations.
//
// Every operation takes an image of any mode, leaves it untouched and returns a
// new "RGBA" image of the same size. Internally an image becomes a colour array
// (32-bit floats, R G B, on the 0..255 scale) with its alpha set aside; the
// result leaves that form by clipping to 0..255 and truncating toward zero
// (never rounding). The alpha survives for "RGBA", "LA" and palette images that
// carry a transparency entry; everything else comes back opaque. Operations
// whose settings change nothing return the input converted to "RGBA" without
// passing through the colour array.
//
// The per-pixel work runs row by row over the image, on several threads for
// large images; no full floating-point copy of the image is kept where an
// operation works pixel by pixel.
#pragma once

#include "raster/image.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engines::color {

using raster::Image;

// The colour bands of the per-band hue, saturation and lightness correction.
// Code names a band by its id, so a label can be reworded freely.
enum class BandId { Red, Orange, Yellow, Green, Cyan, Blue, Purple, Magenta };

// One colour band (a core::labels row with its centre).
struct Band {
    BandId id;
    std::string_view label;
    double hue = 0;  // centre in degrees
};

// The eight colour bands in the order the dialog shows their buttons.
inline constexpr std::array<Band, 8> BANDS = {{
    {BandId::Red, "빨강", 0},
    {BandId::Orange, "주황", 30},
    {BandId::Yellow, "노랑", 60},
    {BandId::Green, "초록", 120},
    {BandId::Cyan, "청록", 180},
    {BandId::Blue, "파랑", 240},
    {BandId::Purple, "보라", 280},
    {BandId::Magenta, "자홍", 320},
}};

// Per-band settings for `hsl`, in the caller's order: band -> (hue shift, saturation, lightness), each -100..100.
using BandSettings = std::vector<std::pair<BandId, std::array<double, 3>>>;
// Control points (x, y) of a curve, both 0..255. An empty list means "no curve".
using CurvePoints = std::vector<std::pair<double, double>>;
// An (r, g, b) triple: colour-balance amounts (-100..100) or a gradient stop colour (0..255).
using Triple = std::array<double, 3>;

// ---- The colour array and its shared conversions -------------------------------------------

// A colour array (CV_32FC3, R G B, 0..255 scale) and the alpha set aside (CV_8UC1, or empty for none).
struct ColorArray {
    cv::Mat arr;
    cv::Mat alpha;
};

struct HsvPlanes {
    cv::Mat h, s, v;  // CV_32FC1: hue in degrees 0..360, saturation and value 0..1
};

// A curve table: one value per input level, already clipped to 0..255.
using CurveTable = std::array<double, 256>;

// ---- Tone ----------------------------------------------------------------------------------

// Temperature (red up, blue down by temp / 2) and tint (green down by tint × 0.4). Neutral when both are 0.
Image temp_tint(const Image& img, double temp = 0.0, double tint = 0.0);
// Input black/white points (white at least black + 1), gamma (within 0.001 of 1: none; floored at 0.05),
// output range (may be reversed). Always runs.
Image levels(const Image& img, double in_black = 0, double in_white = 255, double gamma = 1.0, double out_black = 0,
             double out_white = 255);
// A master curve on all channels, then one curve per channel on the master's truncated result.
Image curves(const Image& img, const CurvePoints& master = {}, const CurvePoints& r = {}, const CurvePoints& g = {},
             const CurvePoints& b = {});
// Brightness offsets by tone range, -100..100 each. Neutral when all four are 0.
Image highlights_shadows(const Image& img, double highlights = 0.0, double shadows = 0.0, double whites = 0.0,
                         double blacks = 0.0);
// Colour shifts by tone range, (r, g, b) triples of -100..100. Neutral when every component is 0.
Image color_balance(const Image& img, const Triple& shadows = {0, 0, 0}, const Triple& mids = {0, 0, 0},
                    const Triple& highs = {0, 0, 0});

// ---- Hue and saturation --------------------------------------------------------------------

// Per-band hue shift, saturation and lightness. Neutral when no value is non-zero. An active entry whose
// band is not one of BANDS throws std::invalid_argument.
Image hsl(const Image& img, const BandSettings& bands);
// Raises weak colours more than strong ones (amount > 0); lowers all alike when negative. -100..100.
Image vibrance(const Image& img, double amount = 0.0);
// Scales every saturation by 1 + amount / 100. -100..100.
Image saturation(const Image& img, double amount = 0.0);
// Keeps the colours within `tolerance` degrees of `hue` (fading out), turns the rest grey.
Image point_color(const Image& img, double hue = 0, double tolerance = 40);
// Turns colours near `src_hue` (saturation above 0.15) the short way round towards `dst_hue`.
Image replace_color(const Image& img, double src_hue = 0, double dst_hue = 120, double tolerance = 30);
// Maps grey levels onto dark (0) - mid (0.5) - light (1). Keeps alpha only for "RGBA" and "LA" inputs.
Image gradient_map(const Image& img, const Triple& dark = {20, 20, 60}, const Triple& mid = {200, 90, 120},
                   const Triple& light = {255, 240, 200});

// ---- Automatic -----------------------------------------------------------------------------

// Grey world: each channel scaled so its mean becomes the mean of the three channel means.
Image auto_white_balance(const Image& img);
// Each channel stretched between its 0.5th and 99.5th percentiles.
Image auto_levels(const Image& img);
// All channels stretched alike between the 0.5th and 99.5th percentiles of the luminance.
Image auto_contrast(const Image& img);
// White balance, then per-channel levels on the 8-bit result.
Image auto_color(const Image& img);

// ---- Detail --------------------------------------------------------------------------------

// Local contrast: unsharp mask of sigma max(2, shorter side / 60), amount -100..100.
Image clarity(const Image& img, double amount = 0.0);
// Unsharp mask of sigma 1.4, amount 0..100 (negative softens).
Image sharpen(const Image& img, double amount = 0.0);
// The non-local means' search window: the full filter's, and the smaller one a preview takes while
// a slider is held (a twentieth of the comparisons, about the same look on a screen-sized proxy).
inline constexpr int NR_SEARCH_WINDOW = 21;
inline constexpr int NR_DRAG_SEARCH_WINDOW = 5;
// Non-local means denoising (7-pixel patches, `search_window` odd, on all cores) blended in by
// amount (0..1); when that path is unavailable or fails, an edge-preserving median-and-Gaussian
// smoothing. Keeps alpha only for "RGBA" and "LA" inputs.
Image noise_reduce(const Image& img, double amount = 0.5, int search_window = NR_SEARCH_WINDOW);
// Builds, once a process, the colour-conversion tables the denoiser's bands would otherwise each
// build at once (some hundred milliseconds of one core). Safe from any thread: a call while another
// builds them waits for it; later calls return at once. noise_reduce calls it first, so a warm-up
// started earlier spares it the building, and it waits for one still running.
void prepare_noise_reduction();

// Internals of this folder, for its own code and its tests.
namespace detail {

// Entry: the image as a colour array with its alpha set aside by the rule above.
ColorArray rgb_arr(const Image& img);
// Exit: clip to 0..255, truncate, "RGBA" with the alpha plane `a` (opaque when `a` is empty).
Image back(const cv::Mat& arr, const cv::Mat& a);
// Exit for operations that work on an 8-bit "RGB" image: that image with `a` ("L"-sized CV_8UC1) as alpha.
Image merge_local(const Image& rgb, const cv::Mat& a);
// 0.299 R + 0.587 G + 0.114 B of a colour array (CV_32FC1, unclipped).
cv::Mat lum(const cv::Mat& arr);
// Hue ties go to R first, then G (pure yellow takes the R formula). Hue and saturation are 0 where the
// spread (max - min) / 255 is at most 1e-6.
HsvPlanes rgb_to_hsv(const cv::Mat& arr);
// Any real hue (wrapped by the floored remainder); s and v expected in 0..1. Unclipped colour array.
cv::Mat hsv_to_rgb(const cv::Mat& h, const cv::Mat& s, const cv::Mat& v);
// Linear interpolation through the points (sorted by x, then y), extended flat to 0 and 255.
// Throws std::invalid_argument for an empty list.
CurveTable lut_from_points(CurvePoints points);
// Stretches a plane (any single-channel array of levels) so that its lo_p-th percentile maps to 0 and its
// hi_p-th to 255, unclipped, as CV_32F. Percentiles interpolate linearly between order statistics. A plane
// whose two percentiles differ by less than 0.001 comes back unchanged (as CV_32F).
cv::Mat stretch(const cv::Mat& ch, double lo_p = 0.5, double hi_p = 99.5);

}  // namespace detail

}  // namespace engines::color
