// Annotation shapes drawn straight into the studio's working image between the
// two points of a drag. Colours replace the pixels (alpha included); nothing
// is blended.
#pragma once

#include "core/labels.h"
#include "raster/draw.h"
#include "raster/image.h"

#include <array>
#include <optional>
#include <string_view>

namespace engines::geometry::annotate {

enum class Shape { None, Rectangle, RoundedRectangle, Ellipse, Line, Arrow };

// A shape and the name the studio shows for it; `draw` dispatches on the id,
// so a label can be reworded without changing what is drawn.
using ShapeKind = core::labels::Labelled<Shape>;

// The shape list, in the order it is shown.
inline constexpr std::array<ShapeKind, 6> SHAPES{{
    {Shape::None, "없음"},
    {Shape::Rectangle, "사각형"},
    {Shape::RoundedRectangle, "둥근 사각형"},
    {Shape::Ellipse, "원"},
    {Shape::Line, "선"},
    {Shape::Arrow, "화살표"},
}};

// Whether the shape is drawn in the box of the drag (and so can be filled).
constexpr bool boxed(Shape s) { return s == Shape::Rectangle || s == Shape::RoundedRectangle || s == Shape::Ellipse; }

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Box&) const = default;
};

// Draws `shape` from p0 to p1 into `img` with an outline of max(1, trunc(width))
// pixels; boxed shapes take `fill` as their interior. Shape::None draws
// nothing. Lines and arrows keep their direction: an arrow's open
// head is at p1. Throws raster::Error for non-finite coordinates or width.
void draw(raster::Image& img, Shape shape, raster::Point p0, raster::Point p1,
          raster::Color color = raster::Color(232, 53, 53, 255), double width = 5,
          std::optional<raster::Color> fill = std::nullopt);

// The two head strokes' far ends of an arrow from p0 to p1 drawn `w` pixels wide.
std::array<raster::Point, 2> arrow_head(raster::Point p0, raster::Point p1, int w);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The box of two corners dragged in any direction.
Box norm(raster::Point p0, raster::Point p1);

}  // namespace detail

}  // namespace engines::geometry::annotate
