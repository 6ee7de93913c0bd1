// Files of the promotions' caches (the catalogue copy, product pictures, the
// challenge picture) appear at their final names only when complete: each
// write goes to a part file of its own and is then renamed over the target,
// so two downloads of one address never share a part file and a reader sees
// the old file, the new one, or none.
#pragma once

#include "raster/codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace promotions {

// Writes `data` to `dst` through a unique "<dst>.<random>.part"; false when
// anything failed (the part file is then removed and `dst` left as it was).
bool write_replacing(const std::filesystem::path& dst, const std::string& data);

// The largest picture the caches keep (a product or challenge picture is a
// photo for a small card, not a poster).
inline constexpr int64_t MAX_PICTURE_PIXELS = int64_t(64) << 20;

// Whether a header's size (raster::read_header_size, raster::header_size) is
// one the caches keep: false when there is none.
bool within_picture_size(const std::optional<raster::HeaderSize>& header);

// The picture `data` holds when it is one of at most MAX_PICTURE_PIXELS (its
// format taken from the bytes), decoded by the program's own bounded decoder
// after its header has stated a size within that bound; nothing otherwise.
std::optional<raster::Image> cache_picture(const std::string& data);

// Whether `data` decodes as such a picture (cache_picture).
bool decodes_as_picture(const std::string& data);

}  // namespace promotions
