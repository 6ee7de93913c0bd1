// EXIF blocks as cameras write them, built with exiv2, and the tags of a block
// or a file read back with exiv2, for tests of what metadata says about pixels.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testutil {

// A block describing a picture of `width` x `height` stored pixels: Make,
// Orientation when given, the size in the first directory (ImageWidth,
// ImageLength, as SHORT) and in the Exif directory (PixelXDimension,
// PixelYDimension, as LONG), an embedded JPEG thumbnail of that shape, and a
// GPS position.
std::string camera_exif(int width, int height, std::optional<int> orientation);

// Every tag of a raw block ("II"/"MM" first) or of a picture file: key -> value as text.
std::map<std::string, std::string> exif_tags(const std::string& exif);
std::map<std::string, std::string> exif_tags_of_file(const std::filesystem::path& path);

}  // namespace testutil
