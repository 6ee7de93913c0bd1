// The studio's liquify brushes. One call is one dab: the pixels of the square
// of side 2r around the centre are resampled bilinearly from a copy of that
// square and written back in place (outside the square nothing changes; parts
// of it beyond the image read as transparent black and are not written).
// Colour and alpha are interpolated independently (straight alpha).
#pragma once

#include "raster/image.h"

#include <opencv2/core.hpp>

namespace engines::geometry::liquify {

// The brush square: its RGBA copy, its top-left image pixel and side, and the
// integer radius (at least 2) it was made with.
struct Region {
    raster::Image region;
    int x0 = 0, y0 = 0, size = 0, r = 0;
};

// Grids over the square: column, row, distance from the centre (r, r) and the
// falloff (clamp(1 - dist / r, 0, 1))^power; CV_64F, size x size.
struct Falloff {
    cv::Mat xx, yy, dist, fall;
};

// 드래그 방향으로 픽셀 밀기(포워드 워프).
void push(raster::Image& img, double cx, double cy, double dx, double dy, double r, double strength = 0.5);
// 중심을 부풀리기(확대).
void bloat(raster::Image& img, double cx, double cy, double r, double strength = 0.5);
// 중심으로 오목(축소).
void pucker(raster::Image& img, double cx, double cy, double r, double strength = 0.5);
// 소용돌이(회전).
void twirl(raster::Image& img, double cx, double cy, double r, double strength = 0.5, bool cw = true);

// Internals of this folder, for its own code and its tests.
namespace detail {

Region region(const raster::Image& img, double cx, double cy, double r);
Falloff fall(int size, int r, double power = 1.5);
// `arr` (CV_32FC4) sampled bilinearly at (sx, sy), clamped to its edges; CV_64FC4.
cv::Mat sample(const cv::Mat& arr, const cv::Mat& sx, const cv::Mat& sy);
// Rounds `out` (halves to even), clamps it to 0..255 and pastes it at (x0, y0).
void apply(raster::Image& img, int x0, int y0, const cv::Mat& out);

}  // namespace detail

}  // namespace engines::geometry::liquify
