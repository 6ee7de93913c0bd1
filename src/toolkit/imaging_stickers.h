// Stickers shipped with the program, and the placement of a tile (a sticker
// or a rendered text) onto a picture.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <string>
#include <vector>

namespace toolkit::imaging {

struct Sticker {
    std::string name;  // the file name without its extension
    std::string path;  // the full path (UTF-8)
    bool operator==(const Sticker&) const = default;
};

// The PNG files of assets/stickers, by path in code order; empty without the folder.
std::vector<Sticker> available_stickers();

// The sticker at `path` as "RGBA", scaled to `px` pixels high (Lanczos).
// A missing or unreadable file raises raster::Error.
raster::Image sticker_tile(const std::filesystem::path& path, int px);

// `base` as "RGBA" with the "RGBA" `tile` composited over it once (straight
// alpha), its centre on (cx, cy) and turned by `angle` degrees counter-clockwise;
// parts beyond the picture are dropped.
raster::Image paste_tile(const raster::Image& base, const raster::Image& tile, double cx, double cy,
                         double angle = 0);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The same for any folder.
std::vector<Sticker> stickers_in(const std::filesystem::path& folder);

}  // namespace detail

}  // namespace toolkit::imaging
