// Real faces for the face-detection tests: a second real portrait beside
// grace_hopper() (support/real_photos.h), the shipped face model as
// scripts/fetch-blazeface.sh leaves it, group pictures composed from the
// portraits, and Debian's landscape wallpapers, which hold no face.
#pragma once

#include "support/real_photos.h"
#include "toolkit/detect.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

inline constexpr const char* ASTRONAUT_PNG = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Eileen Collins in her flight suit, 512 x 512, as RGB (python3-skimage).
raster::Image astronaut();
// Measured by eye on the picture: the crown at the top of the hair, the chin
// at the jaw's lowest point, the pupils and the middle of the mouth.
PortraitTruth astronaut_truth();

// The model in the source tree's assets folder when it is there with its digest.
std::optional<std::filesystem::path> real_blazeface_model();

#define PINDO_REQUIRE_REAL_BLAZEFACE()                                                                       \
    if (!testutil::real_blazeface_model())                                                                   \
    GTEST_SKIP() << "the face-detection model is not in assets/models (bash scripts/fetch-blazeface.sh puts " \
                    "it there)"

// A detector over the real model, with the cascade behind it and no YuNet.
toolkit::detect::DetectorCache real_blazeface_cache();
// A detector with the cascade alone.
toolkit::detect::DetectorCache cascade_only_cache();

// Several people in one picture: the portraits scaled, turned and set on a
// real landscape, with where each face's features came to lie.
struct GroupPicture {
    raster::Image picture;
    std::vector<PortraitTruth> faces;  // crown, chin and centre along the face's own upright axis
};
GroupPicture group_picture();
// Six small faces on a large picture of `ground` (2048 x 1280): shrunk for the
// detector, each face is about 22 pixels, which only its finest tiles see.
GroupPicture distant_group_picture(const std::filesystem::path& ground);

// The largest JPEG of every landscape wallpaper Debian's
// plasma-workspace-wallpapers ships (forest, moss, leaves, water, sand, cups).
std::vector<std::filesystem::path> wallpaper_photos();

}  // namespace testutil
