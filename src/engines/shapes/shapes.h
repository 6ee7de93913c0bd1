// Shape masks and the shape cut. A template shape (heart, star, circle, cloud,
// flower, diamond, hexagon, speech bubble) is stretched over a mask of any
// size; a free-hand trace is smoothed and filled instead. Masks hold only 0
// and 255. `cut` turns a box of a photo into a tile of that shape on a
// transparent background, with an optional border, drop shadow and inside
// colour. Used by the shape cut-out dialog and the collage's centre shape.
#pragma once

#include "raster/image.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace engines::shapes {

struct Shape {
    std::string_view label;  // one emoji, a blank and the Korean name
    std::string_view key;
};

// In the order the shapes are offered.
inline constexpr std::array<Shape, 8> SHAPES = {{
    {"\U0001F497 하트", "heart"},
    {"\u2B50 별", "star"},
    {"\u2B55 원", "circle"},
    {"\u2601 구름", "cloud"},
    {"\U0001F338 꽃", "flower"},
    {"\u2666 다이아", "diamond"},
    {"\u2B21 육각", "hexagon"},
    {"\U0001F4AC 말풍선", "bubble"},
}};

// (x, y) pairs; in the unit box for the template outlines.
using Points = std::vector<std::pair<double, double>>;

// The shape of `key` stretched over a new "L" mask of max(1, w) × max(1, h);
// a key outside SHAPES (matched exactly) gives the heart.
raster::Image shape_mask(std::string_view key, int w, int h);

// Chaikin corner cutting of a closed polygon, `iters` passes (fewer than 3
// points come back unchanged).
Points smooth_closed(const Points& points, int iters = 3);

// The trace, smoothed by 3 passes and filled, on a new "L" mask of
// max(1, w) × max(1, h); all 0 for fewer than 3 points.
raster::Image stroke_mask(const Points& points, int w, int h);

// A box (x0, y0, x1, y1), right and bottom edges exclusive.
using Box = std::array<double, 4>;

struct CutOptions {
    Points stroke;  // the free-hand trace in photo pixels; empty: none
    int border_w = 0;
    raster::Color border_color = {255, 255, 255, 255};
    bool shadow = false;
    std::optional<raster::Color> bg;  // the colour inside the shape behind the photo
};

// The box of `photo` cut into the shape of `key` ("free": along the trace, or
// the ellipse without one) as an "RGBA" tile of (bw + 2·pad) × (bh + 2·pad),
// pad = border_w + (shadow ? max(10, bw / 22) : 0) + 2. Layers from the
// bottom: shadow, border, inside colour, photo.
raster::Image cut(const raster::Image& photo, std::string_view key, const Box& box, const CutOptions& opts = {});

// The centred square of frac × min(w, h) (whole part) in a w × h picture.
std::array<int, 4> default_box(int w, int h, double frac = 0.9);

// Internals of this folder, for its own code and its tests.
namespace detail {

// Template outlines in the unit box ((0, 0) top-left, (1, 1) bottom-right).
Points heart();
Points star(int points = 5, double inner = 0.42);
Points flower(int petals = 6);
Points diamond();
Points hexagon();
// `pts` stretched to fill the unit box on each axis (an axis without extent maps to 0).
Points norm(const Points& pts);
// The cloud and the speech bubble, drawn with 255 onto an "L" mask of w × h.
void paint_cloud(raster::Image& mask, int w, int h);
void paint_bubble(raster::Image& mask, int w, int h);

}  // namespace detail

}  // namespace engines::shapes
