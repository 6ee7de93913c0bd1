// A phone photo as the pages get one: a JPEG in Display P3 (its ICC profile
// embedded) whose EXIF says where it was taken, and the checks of what a
// page's output kept of it.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <optional>
#include <string>

namespace testutil {

// Display P3, as Qt writes the profile.
std::string display_p3_profile();

// Writes a `width` x `height` JPEG of one colour, `colour` in Display P3
// numbers, with the P3 profile and testutil::camera_exif's block (Make
// "Pindo", sizes, thumbnail and a GPS position). Returns `path`.
std::filesystem::path write_phone_photo(const std::filesystem::path& path, int width = 96, int height = 64,
                                        raster::Color colour = raster::Color(200, 100, 50));

// Expects the picture file at `path` to carry the Display P3 profile and, at
// its centre, the numbers `colour` (when given) within `tolerance`: a
// colour-managed viewer shows what the photo showed.
void expect_keeps_p3(const std::filesystem::path& path,
                     std::optional<raster::Color> colour = raster::Color(200, 100, 50), int tolerance = 6);

// Expects the picture file at `path` to say nothing of where it was taken;
// with `exif_kept`, to keep the photo's other EXIF entries (its Make).
void expect_no_location(const std::filesystem::path& path, bool exif_kept);

}  // namespace testutil
