// .cube colour lookup tables: reading them and applying a table to an image.
#pragma once

#include "raster/image.h"
#include "raster/lut3d.h"

#include <filesystem>
#include <string_view>

namespace toolkit::imaging {

using Lut3D = raster::Lut3D;

// The message shown when a file is not a usable 3D table.
inline constexpr std::string_view kInvalidCubeMessage = "유효한 .cube 3D LUT 파일이 아닙니다.";

// Reads a .cube file. Comment ("#...") and blank lines are skipped; LUT_3D_SIZE
// gives the lattice size (the last such line counts); TITLE, DOMAIN_*, LUT_1D*
// and LUT_3D_INPUT* lines are ignored; every other line of exactly three
// numbers is one entry, red index fastest. Throws raster::Error with
// kInvalidCubeMessage when no size was read or the number of values does not
// match; raster::Error for a size that is not an integer or outside 2..65;
// std::filesystem::filesystem_error when the file cannot be read. A size line
// outside 2..65, or more entries than a 65-point table holds, is refused as
// soon as it is read, without reading the rest of the file.
Lut3D load_cube_lut(const std::filesystem::path& path);

// The image mapped through the table by trilinear interpolation, as a new
// "RGBA" image that keeps the input's alpha (opaque when it had none).
raster::Image apply_cube_lut(const raster::Image& image, const Lut3D& lut);

}  // namespace toolkit::imaging
