// The editor's geometry operations: straightening, aspect and circular crops,
// perspective correction and resizing. Every function takes any image, works
// on an RGBA conversion of it (alpha carried through) and returns a new image;
// the input is never changed. Resampling and the perspective solve are the
// raster layer's.
#pragma once

#include "raster/compose.h"
#include "raster/image.h"

#include <array>
#include <optional>
#include <string_view>

namespace engines::geometry {

// Width to height, both positive.
struct Ratio {
    int w = 1, h = 1;
};

struct AspectRow {
    std::string_view label;
    std::optional<Ratio> ratio;  // none: no crop
};

// The crop tab's aspect list, in the order it is shown.
inline constexpr std::array<AspectRow, 9> ASPECTS{{
    {"자유", std::nullopt},
    {"1:1", Ratio{1, 1}},
    {"4:3", Ratio{4, 3}},
    {"3:4", Ratio{3, 4}},
    {"16:9", Ratio{16, 9}},
    {"9:16", Ratio{9, 16}},
    {"3:2", Ratio{3, 2}},
    {"2:3", Ratio{2, 3}},
    {"4:5", Ratio{4, 5}},
}};

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

// Turns the picture counter-clockwise by `angle_deg` (bicubic, canvas grown to
// hold it, uncovered corners transparent) and, with auto_crop, keeps the largest
// upright rectangle without uncovered corners, centred. Below 0.001 degrees the
// picture is only converted.
raster::Image straighten(const raster::Image& pil, double angle_deg, bool auto_crop = true);

// The largest box of `ratio` centred in w x h: left/top inclusive, right/bottom
// exclusive, never narrower or lower than 1 pixel.
raster::Box aspect_box(int w, int h, Ratio ratio);

// The picture cropped to aspect_box; none only converts it.
raster::Image crop_ratio(const raster::Image& pil, std::optional<Ratio> ratio);

// The centred square cut to a hard-edged circle over `bg` (transparent when none).
raster::Image circular(const raster::Image& pil, std::optional<raster::Color> bg = std::nullopt);

struct Pt {
    double x = 0, y = 0;
};
// Corners top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Pt, 4>;

// Flattens the quadrilateral `corners` into an upright out_w x out_h image
// (each at least 1; by default the longer of the opposite edges), bicubic,
// transparent where the source ends. Throws raster::Error for a singular
// quadrilateral or non-finite corners.
raster::Image perspective(const raster::Image& pil, const Quad& corners, std::optional<double> out_w = std::nullopt,
                          std::optional<double> out_h = std::nullopt);

// Lanczos resize to w x h (truncated, at least 1); keep_ratio fits the picture
// inside that box instead, enlarging it when the box is larger.
raster::Image resize_exact(const raster::Image& pil, double w, double h, bool keep_ratio = false);

// Lanczos resize by `pct` percent (below 1 counts as 1), each side at least 1.
raster::Image resize_percent(const raster::Image& pil, double pct);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The largest axis-aligned rectangle inside a w x h rectangle turned by
// `angle_rad` about its centre; each side at least 1, (0, 0) for a side <= 0.
Size max_inscribed(double w, double h, double angle_rad);
// The eight coefficients (a..h) that map the dst_w x dst_h output rectangle
// back onto `src_quad`. Throws raster::Error when the corners define no map.
std::array<double, 8> coeffs(const Quad& src_quad, double dst_w, double dst_h);

}  // namespace detail

}  // namespace engines::geometry
