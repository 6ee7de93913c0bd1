// Captions, plain texts, speech bubbles and thought bubbles drawn over a
// picture: the tables the captions page offers, the record of one caption and
// the renderer. Pure image work: no widget, no state between calls, and the
// picture passed in is never changed.
#pragma once

#include "core/image_kinds.h"
#include "core/labels.h"
#include "raster/draw.h"
#include "raster/image.h"
#include "raster/truetype.h"

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace features::captions {

// Share of the picture kept free between a caption and the edges.
inline constexpr double MARGIN = 0.045;

// The page's choices are ordered tables of id and label; the renderer
// dispatches on the id, so a label can be reworded without changing a picture.

// A named caption place: the anchor point is (W * x, H * y); `anchor` says which
// point of the set text lies there (see raster/truetype.h: l/m/r, a/m/d).
enum class Place { TopLeft, Top, TopRight, Left, Centre, Right, BottomLeft, Bottom, BottomRight };
struct Position {
    Place id;
    std::string_view label;
    double x;
    double y;
    std::string_view anchor;
};
inline constexpr std::array<Position, 9> POS = {{
    {Place::TopLeft, "좌상", MARGIN, MARGIN, "la"},
    {Place::Top, "상단", 0.5, MARGIN, "ma"},
    {Place::TopRight, "우상", 1 - MARGIN, MARGIN, "ra"},
    {Place::Left, "좌중", MARGIN, 0.5, "lm"},
    {Place::Centre, "중앙", 0.5, 0.5, "mm"},
    {Place::Right, "우중", 1 - MARGIN, 0.5, "rm"},
    {Place::BottomLeft, "좌하", MARGIN, 1 - MARGIN, "ld"},
    {Place::Bottom, "하단", 0.5, 1 - MARGIN, "md"},
    {Place::BottomRight, "우하", 1 - MARGIN, 1 - MARGIN, "rd"},
}};

// Size classes: the start font size is max(16, int(W / divisor)).
enum class Size { Small, Normal, Large, Huge };
struct SizeClass {
    Size id;
    std::string_view label;
    double divisor;
};
inline constexpr std::array<SizeClass, 4> SIZES = {{
    {Size::Small, "작게", 15},
    {Size::Normal, "보통", 9.5},
    {Size::Large, "크게", 6.5},
    {Size::Huge, "아주크게", 5},
}};

enum class Shape { Caption, Text, BubbleDown, BubbleUp, BubbleLeft, BubbleRight, Thought };
using ShapeKind = core::labels::Labelled<Shape>;
inline constexpr std::array<ShapeKind, 7> SHAPES = {{
    {Shape::Caption, "자막"},
    {Shape::Text, "일반 텍스트"},
    {Shape::BubbleDown, "말풍선↓"},
    {Shape::BubbleUp, "말풍선↑"},
    {Shape::BubbleLeft, "말풍선←"},
    {Shape::BubbleRight, "말풍선→"},
    {Shape::Thought, "생각풍선"},
}};
// Shapes drawn as text straight onto the picture; every other shape is a bubble.
constexpr bool is_text(Shape s) { return s == Shape::Caption || s == Shape::Text; }

enum class Tail { Down, Up, Left, Right };
struct TailRow {
    Shape shape;
    Tail dir;
};
inline constexpr std::array<TailRow, 4> TAIL = {{
    {Shape::BubbleDown, Tail::Down},
    {Shape::BubbleUp, Tail::Up},
    {Shape::BubbleLeft, Tail::Left},
    {Shape::BubbleRight, Tail::Right},
}};

// Fallback caption fonts, in order (Windows Fonts paths, found through the platform layer elsewhere).
inline constexpr std::array<std::string_view, 3> FONTS = {
    "C:\\Windows\\Fonts\\malgunbd.ttf",
    "C:\\Windows\\Fonts\\arialbd.ttf",
    "C:\\Windows\\Fonts\\impact.ttf",
};

// One row of the page's font choice; an empty path means the fallback fonts.
struct FontRow {
    std::string label;
    std::string path;
};
inline constexpr std::string_view DEFAULT_FONT_LABEL = "기본(맑은 고딕 굵게)";
// The default row, then the toolkit's available fonts, as found on the first call.
const std::vector<FontRow>& FONT_CHOICES();

// Extensions a drop on the captions page accepts.
extern const core::image_kinds::ExtensionSet& IMG_EXT;

// One caption. The defaults are those the renderer uses for a missing value.
struct CaptionItem {
    std::string text;                                    // UTF-8, one line; stripped when drawn
    raster::Color color = raster::Color(255, 255, 255);  // text shapes only, drawn opaque
    Size size = Size::Normal;
    Place position = Place::Bottom;
    Shape shape = Shape::Caption;                        // non-text shapes are bubbles
    std::string font;                                    // font file; empty: the fallback fonts
};

// Where and how large one item is drawn on a W x H picture.
struct CaptionPlan {
    std::u32string text;  // stripped
    bool is_text = true;  // a text shape, not a bubble
    bool stroke = false;  // captions: black outline under the fill
    int start_size = 16;
    double max_w = 0;     // width limit of the fitted font
    double x = 0, y = 0;  // anchor point (bubbles: wanted centre)
    std::string_view anchor = "md";
};

// A new "RGBA" copy of `base` with the items drawn in order, later ones on top.
raster::Image render_captions(const raster::Image& base, const std::vector<CaptionItem>& items);

// The measures and placement of one bubble.
struct BubbleLayout {
    int padx = 0, pady = 0, out = 0, t = 0, m = 0;
    double bw = 0, bh = 0, pad_side = 0;
    double cx = 0, cy = 0;                  // centre after keeping the bubble inside the picture
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // body box
    int radius = 0;                         // corner radius of the body
    bool thought = false;
    std::array<raster::Point, 3> tail{};  // speech bubbles: base, base, tip
    struct Circle {
        double cx, cy, r;
    };
    std::array<Circle, 3> circles{};  // thought bubbles: the trail, largest first
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// Nothing for an item whose text is blank.
std::optional<CaptionPlan> plan(const CaptionItem& item, int W, int H);
// Stroke width of a caption drawn at `font_size` pixels.
int stroke_width(int font_size);
// The font at `path` (else the fallbacks) at the largest of start_size,
// start_size - 2, ... above 12 whose advance for `text` is at most `max_w`;
// the size-12 font when none fits.
raster::Font fit_font(std::u32string_view text, double max_w, int start_size, const std::filesystem::path& path);
// The font file at `path` when it loads, else the first of FONTS that loads,
// else the built-in face at its own size.
raster::Font load_font(int size, const std::filesystem::path& path);
// `tw` x `th`: the text's extent; `s`: the font's pixel size.
BubbleLayout bubble_layout(int W, int H, double cx, double cy, int tw, int th, int s, Shape shape);
// Draws `text` as a bubble of `shape` centred near (cx, cy) into `img` ("RGBA"), in place.
void draw_bubble(raster::Image& img, double cx, double cy, std::u32string_view text, const raster::Font& font,
                 Shape shape);

}  // namespace detail

}  // namespace features::captions
