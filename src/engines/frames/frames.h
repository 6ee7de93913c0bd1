// The frame catalogue of the filter dialog and the frame functions behind it.
//
// Every function takes an image of any mode, converts it to "RGBA" first and
// returns a new "RGBA" image; the caller's image is never changed. Widths are
// absolute pixels. Lines and bands write their colour as it is, alpha included
// (no blending); shadows, glows and cards are composited source-over. Canvas
// sides that would not be positive, or that pass about a million pixels, raise
// raster::Error.
#pragma once

#include "raster/image.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engines::frames {

using raster::Color;
using raster::Image;

inline constexpr Color kWhite{255, 255, 255, 255};

// The frames of the catalogue. Code names a frame by its id, so a label can be
// reworded without changing what a button does.
enum class Frame {
    White,
    Black,
    InnerLine,
    Rounded,
    Shadow,
    Polaroid,
    Film,
    Mat,
    Double,
    Neon,
    GradientCard,
    Dashed,
    CornerMarks,
    RoundedShadow,
    Gold,
    RoseGold,
    PastelPink,
    Sky,
    Mint,
    Navy,
    Cream,
    ThickWhite,
    ThickBlack,
    GoldMat,
    BlackMat,
    NeonCyan,
    NeonLime
};

// One catalogue row (a core::labels row with its frame): the frame for the
// dialog's width and colour.
struct FrameRow {
    Frame id;
    std::string_view label;
    std::function<Image(const Image& p, int w, Color c)> apply;
};

// The 27 frames in the order the dialog shows them.
extern const std::vector<FrameRow> FRAMES;

// The frame `id` for `width` and `color`; for an id with no row, `detail::rgba` of `pil`.
Image apply_frame(const Image& pil, Frame id, int width = 20, Color color = kWhite);

// ---- Line borders --------------------------------------------------------------------------

// A band of max(0, width) pixels around the photo.
Image solid_border(const Image& pil, int width = 20, Color color = kWhite);
// Nested 1-px rings drawn over the photo, `inset` pixels inside its edges, until they would collapse.
Image inner_line(const Image& pil, int width = 6, Color color = kWhite, int inset = 18);
// max(1, width / 4) pixels of `inner` next to the photo, then max(2, width) pixels of `color`.
Image double_border(const Image& pil, int width = 20, Color color = kWhite, Color inner = Color(20, 20, 22, 255));
// Dashes `width` thick in the middle of a transparent margin of max(6, 2 width).
Image dashed_border(const Image& pil, int width = 8, Color color = kWhite);

// ---- Neon and corner marks -----------------------------------------------------------------

// The photo on a near-black canvas grown by 3 width on every side, inside a line `width`
// thick with a glow blurred by `width`. A negative width counts as 0.
Image neon_border(const Image& pil, int width = 16, Color color = Color(255, 60, 200, 255));
// Four L-shaped marks over the corners, each arm 12 % of the short side long.
Image corner_marks(const Image& pil, int width = 5, Color color = kWhite);

// ---- Rounded cards and shadows -------------------------------------------------------------

// Corners cut by quarter circles of max(1, radius); outside them `bg`, or transparent.
Image rounded(const Image& pil, int radius = 40, std::optional<Color> bg = std::nullopt);
// The photo on a canvas grown by `pad`, over its own outline's shadow in `color` (alpha = the
// shadow's opacity) blurred by `blur` and moved by (dx, dy); `bg` none gives a transparent canvas.
Image shadow(const Image& pil, int blur = 18, int dx = 0, int dy = 10, Color color = Color(0, 0, 0, 150), int pad = 40,
             std::optional<Color> bg = kWhite);
// `rounded` followed by `shadow` (blur 20, 12 px down, pad max(30, radius)).
Image rounded_shadow(const Image& pil, int radius = 40, std::optional<Color> bg = kWhite);
// A rounded card with a soft shadow on a vertical gradient from `color` to 40 levels darker.
Image gradient_bg(const Image& pil, int width = 40, Color color = kWhite);

// ---- Photo mounts --------------------------------------------------------------------------

// A white instant-print frame: max(10, W / 22) on three sides, W * ratio_bottom below.
Image polaroid(const Image& pil, double ratio_bottom = 0.22);
// Dark strips above and below with rows of light sprocket holes.
Image film(const Image& pil);
// A mat of `mat` pixels with a 2-px line 5 to 6 pixels outside the photo.
Image passepartout(const Image& pil, int mat = 36, Color mat_color = Color(245, 243, 238, 255),
                   Color line_color = Color(180, 175, 165, 255));

// Internals of this folder, for its own code and its tests.
namespace detail {

// `pil` converted to "RGBA" (always a new image).
Image rgba(const Image& pil);
// Lays `card` and its fixed black shadow (alpha 110, blur 18, 12 px down) onto `bg` at
// (pad, pad); returns `bg` itself.
Image& compose_card(Image& bg, const Image& card, int pad);

}  // namespace detail

}  // namespace engines::frames
