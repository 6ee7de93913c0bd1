// Opening picture files for every page: camera RAW through LibRaw, everything
// else through the raster codecs, always returned upright and independent of
// the file.
#pragma once

#include "core/image_kinds.h"
#include "raster/codec.h"
#include "raster/image.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace toolkit::imaging {

// File-name extensions of camera RAW files, lower case with the dot.
extern const core::image_kinds::ExtensionSet& RAW_EXT;

// True when the file name's extension (see core::paths::extension_of) is a RAW extension.
// Only the name counts; the file is not opened.
bool is_raw(const std::filesystem::path& path);

// Opens a picture file in its own mode ("RGB" for RAW files) with the EXIF
// orientation applied to the pixels and removed from EXIF and XMP; a turned
// picture's EXIF then states its new width and height and loses its embedded
// thumbnail, which still shows the pixels as they were stored. Throws
// raster::Error for missing, unreadable, damaged or unknown files, pictures
// above raster::MAX_IMAGE_PIXELS or whose decode would pass
// raster::MAX_DECODE_BYTES (RAW files too, from the sizes LibRaw reads from
// the file's header before unpacking, the file never read whole for that)
// and RAW files LibRaw cannot decode.
raster::Image open_image(const std::filesystem::path& path);

// The same without LibRaw: any file the raster codecs decode, whatever its
// name, upright by its EXIF orientation. Throws raster::Error like open_image.
raster::Image open_upright(const std::filesystem::path& path);
// The same, where a JPEG may come out reduced to what `least` asks for its
// upright full size (raster::decode_file with a LeastSize).
raster::Image open_upright(const std::filesystem::path& path, const raster::LeastSize& least);
// The same, also giving where the full picture lies in the pixels handed over,
// in their own coordinates: a JPEG decoded at n/8 of its sides holds its full
// size times n/8 exactly, its last stored column and row only part-covered,
// and the turn may bring those to any side. The whole picture when it was not
// reduced.
raster::Image open_upright(const std::filesystem::path& path, const raster::LeastSize& least, cv::Rect2d& content);
// The bytes of a picture file (not RAW; its format told by its content), upright
// as open_upright makes a file. Throws raster::Error like open_image.
raster::Image decode_upright(const std::string& bytes);

}  // namespace toolkit::imaging
