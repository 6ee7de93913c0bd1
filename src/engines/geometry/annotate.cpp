/*
 * Draws one annotation shape into the caller's image from the two end points of a drag. The inputs
 * are checked before anything is drawn, and the width becomes a whole number of pixels. Boxed
 * shapes then use the sorted corners, while lines and arrows use the points as given, because
 * sorting would lose their direction.
 */
#include "engines/geometry/annotate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace engines::geometry::annotate {

Box detail::norm(raster::Point p0, raster::Point p1) {
    return {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
}

std::array<raster::Point, 2> arrow_head(raster::Point p0, raster::Point p1, int w) {
    const double ang = std::atan2(p1.y - p0.y, p1.x - p0.x);
    const double len = std::max(12, 4 * w);
    // Each stroke is turned 152 degrees from the direction of travel, which leaves it 28 degrees
    // off the shaft, pointing back. If both points coincide, atan2 gives 0 and the head points
    // right.
    const double spread = 152.0 * std::numbers::pi / 180.0;
    std::array<raster::Point, 2> ends{};
    const double angles[2] = {ang + spread, ang - spread};
    for (size_t i = 0; i < 2; ++i) ends[i] = {p1.x + len * std::cos(angles[i]), p1.y + len * std::sin(angles[i])};
    return ends;
}

void draw(raster::Image& img, Shape shape, raster::Point p0, raster::Point p1, raster::Color color,
          double width, std::optional<raster::Color> fill) {
    for (double v : {p0.x, p0.y, p1.x, p1.y, width})
        if (!std::isfinite(v)) throw raster::Error("draw: the points and the width must be finite numbers");
    raster::Draw d(img);
    // The cap comes before the conversion because a huge double does not fit an int. A width of
    // 5.9 gives 5, and zero or negative widths give 1.
    const int w = std::max(1, int(std::trunc(std::min(width, 1e6))));
    const Box b = detail::norm(p0, p1);
    switch (shape) {
    case Shape::None:
        break;
    case Shape::Rectangle:
        d.rectangle(b.x0, b.y0, b.x1, b.y1, fill, color, w);
        break;
    case Shape::RoundedRectangle: {
        // The radius follows the shorter side: a 100 x 40 box gives trunc(7.2) = 7.
        const double rad = std::max(4, int(std::trunc(std::min(b.x1 - b.x0, b.y1 - b.y0) * 0.18)));
        d.rounded_rectangle(b.x0, b.y0, b.x1, b.y1, rad, fill, color, w);
        break;
    }
    case Shape::Ellipse:
        d.ellipse(b.x0, b.y0, b.x1, b.y1, fill, color, w);
        break;
    case Shape::Line:
        d.line({p0, p1}, color, w);
        break;
    case Shape::Arrow:
        d.line({p0, p1}, color, w);
        for (const raster::Point& end : arrow_head(p0, p1, w)) d.line({p1, end}, color, w);
        break;
    }
}

}  // namespace engines::geometry::annotate
