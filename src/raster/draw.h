// Drawing shapes into an image, in place, in the manner of the common raster
// libraries: shapes are not anti-aliased, pixels are replaced (not blended) by
// the fill colour, boxes include both corners (x0, y0) and (x1, y1), and an
// outline of width w is drawn inward from the shape's edge.
#pragma once

#include "raster/image.h"

#include <optional>
#include <vector>

namespace raster {

struct Point {
    double x = 0, y = 0;
};

class Draw {
public:
    explicit Draw(Image& img) : _img(img) {}

    void point(double x, double y, Color fill);
    // A polyline of `width` pixels through the points.
    void line(const std::vector<Point>& pts, Color fill, int width = 1);
    void rectangle(double x0, double y0, double x1, double y1, std::optional<Color> fill,
                   std::optional<Color> outline = std::nullopt, int width = 1);
    void rounded_rectangle(double x0, double y0, double x1, double y1, double radius, std::optional<Color> fill,
                           std::optional<Color> outline = std::nullopt, int width = 1);
    void ellipse(double x0, double y0, double x1, double y1, std::optional<Color> fill,
                 std::optional<Color> outline = std::nullopt, int width = 1);
    void polygon(const std::vector<Point>& pts, std::optional<Color> fill, std::optional<Color> outline = std::nullopt,
                 int width = 1);
    // Angles in degrees, clockwise from 3 o'clock (the usual image-library convention).
    void arc(double x0, double y0, double x1, double y1, double start, double end, Color fill, int width = 1);
    void pieslice(double x0, double y0, double x1, double y1, double start, double end, std::optional<Color> fill,
                  std::optional<Color> outline = std::nullopt, int width = 1);

private:
    Image& _img;
};

}  // namespace raster
