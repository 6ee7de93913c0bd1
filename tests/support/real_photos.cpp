/*
 * Loads the portrait and derives test inputs from it; the hand-measured truth stays valid for an
 * enlarged picture once it passes through scaled() with the same factor.
 */
#include "support/real_photos.h"

#include "raster/convert.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "toolkit/imaging_open.h"

#include <cmath>

namespace testutil {

raster::Image grace_hopper() {
    return raster::convert(toolkit::imaging::open_image(GRACE_HOPPER_JPG), raster::Mode::RGB);
}

PortraitTruth grace_hopper_truth() { return {23, 328, 264, {222, 202}, {305, 202}, {264, 277}}; }

PortraitTruth scaled(const PortraitTruth& t, double s) {
    const auto p = [s](raster::Point q) { return raster::Point{q.x * s, q.y * s}; };
    return {t.crown_y * s, t.chin_y * s, t.center_x * s, p(t.right_eye), p(t.left_eye), p(t.mouth)};
}

raster::Image enlarged(const raster::Image& img, int width) {
    // The height is rounded to the nearest pixel: 512 x 600 at width 1024 gives 600 * 1024 / 512 =
    // 1200.
    const int height = int(std::lround(double(img.height()) * width / img.width()));
    return raster::resize(img, width, height, raster::Filter::Lanczos);
}

// Row 340 lies 12 rows below the chin at 328.
raster::Image faceless_background() { return raster::crop(grace_hopper(), 0, 340, 150, 600); }

}  // namespace testutil
