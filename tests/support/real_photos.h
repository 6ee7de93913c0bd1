// Photographs that Debian packages ship (scripts/packages.txt installs them),
// for tests that need real faces and real backgrounds rather than drawn ones.
#pragma once

#include "raster/draw.h"
#include "raster/image.h"

namespace testutil {

inline constexpr const char* GRACE_HOPPER_JPG = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// Where the head of a portrait lies, measured by eye in its own pixels: the
// crown at the top of the headwear or hair, the chin at the jaw's lowest point.
struct PortraitTruth {
    double crown_y = 0, chin_y = 0, center_x = 0;
    raster::Point right_eye, left_eye, mouth;
};

// Grace Hopper's portrait, 512 x 600, as RGB; throws when the file is missing.
raster::Image grace_hopper();
PortraitTruth grace_hopper_truth();
// The truth of a picture enlarged by `scale`.
PortraitTruth scaled(const PortraitTruth& truth, double scale);
// `img` enlarged to `width` pixels wide, its height in proportion (Lanczos).
raster::Image enlarged(const raster::Image& img, int width);
// A part of the portrait without a face: flag and jacket at its lower left.
raster::Image faceless_background();

}  // namespace testutil
