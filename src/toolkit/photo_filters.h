// A small set of CSS-style filter and blend operations on "RGB" images, and
// six named looks built from them. The filter functions follow the CSS filter
// definitions (sRGB values in 0..1, each step clamped to 0..1); the blends are
// the CSS mix-blend-modes of a colour layer with an opacity over the picture.
#pragma once

#include "raster/image.h"

#include <array>
#include <string_view>

namespace toolkit::photo_filters {

// Per-channel: (v - 0.5) * amount + 0.5.
raster::Image contrast(const raster::Image& rgb, double amount);
// Per-channel: v * amount.
raster::Image brightness(const raster::Image& rgb, double amount);
// The CSS saturation matrix (luma weights 0.213, 0.715, 0.072); 0 is grey, 1 unchanged.
raster::Image saturate(const raster::Image& rgb, double amount);
// The CSS sepia matrix blended in by amount (0 unchanged, 1 full sepia).
raster::Image sepia(const raster::Image& rgb, double amount);
// The CSS hue-rotation matrix by `degrees`.
raster::Image hue_rotate(const raster::Image& rgb, double degrees);

enum class Blend { Overlay, SoftLight, Darken, ColorDodge, Exclusion };

// A layer of one colour at opacity `alpha` (0..1) blended over the picture:
// out = (1 - alpha) * v + alpha * B(v, colour).
raster::Image blend_fill(const raster::Image& rgb, Blend mode, raster::Color colour, double alpha);
// The same with a left-to-right gradient of one colour whose opacity runs from
// `alpha_left` at the first column's left edge to `alpha_right` at the right edge.
raster::Image blend_gradient(const raster::Image& rgb, Blend mode, raster::Color colour, double alpha_left,
                             double alpha_right);

// The names of the looks, in a fixed order.
inline constexpr std::array<std::string_view, 6> NAMES = {"clarendon", "juno", "lark", "aden", "gingham", "valencia"};

// Applies the look `name` to an image (taken as "RGB") and returns an "RGB"
// image of the same size; raster::Error for a name that is not a look.
raster::Image apply(std::string_view name, const raster::Image& image);

}  // namespace toolkit::photo_filters
