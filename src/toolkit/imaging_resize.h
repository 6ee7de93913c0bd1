// The toolkit's size helpers and free file names.
//
// Geometry: fit a picture to a target height or width, fill a box and cut the
// overflow evenly, or take the centre square. Every size change is one Lanczos
// resampling (premultiplied alpha; palette and bilevel pictures by nearest
// neighbour); the argument is never changed. The two resize helpers hand back
// their argument itself (the same pixels, not a copy) when they decide not to
// resize: a caller that changes the result in place copies it first. Sizes are
// rounded to the nearest integer with ties to even.
//
// File names: `sanitize` turns a keyword into a safe file-name stem and
// `available_path` finds a name in a folder that is not taken yet.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace toolkit::imaging {

// Every computed size is checked against the output budget (raster/memory.h)
// first: a size it refuses is an Error with a Korean reason.

// Scales to `target_height` (any size, up or down), keeping the aspect ratio.
// Returns `pil` itself when target_height <= 0 or the height already matches.
raster::Image resize_to_height(const raster::Image& pil, int target_height);
// The width resize_to_height gives a `width` x `height` picture (at least 1;
// checked against the output budget, an Error beyond it).
int width_at_height(int width, int height, int target_height);

// Scales to `target_width`. Returns `pil` itself when target_width <= 0, or when
// the picture is not wider than the target and `allow_upscale` is false.
raster::Image resize_to_width(const raster::Image& pil, int target_width, bool allow_upscale = false);

// The w x h window at (left, top) of the picture scaled to nw x nh, the same
// pixels as scaling and cutting, without making the whole scaled picture (an
// extreme shape covering a box would need gigabytes for it).
raster::Image resize_window(const raster::Image& pil, int nw, int nh, int left, int top, int w, int h);

// Scales so the picture covers tw x th, then cuts the overflow evenly (an odd
// extra pixel goes on the right or at the bottom). Always a new image of tw x th.
raster::Image cover_crop(const raster::Image& pil, int tw, int th);

// The geometry of cover_crop for a w x h picture: the scaled size and the
// top-left corner of the tw x th box cut from it.
struct CoverFit {
    int nw = 0, nh = 0, left = 0, top = 0;
};
CoverFit cover_fit(int w, int h, int tw, int th);

// Cuts the centre square and scales it to size x size. Always a new image.
raster::Image square_crop(const raster::Image& pil, int size);

// Replaces every run of the characters Windows forbids in file names
// (\ / : * ? " < > |) with one "_", trims white space at both ends (Unicode
// white space and U+001C..U+001F) and gives "이미지" for an empty result.
// Text is UTF-8.
std::string sanitize(const std::string& name);

// The most names a search for a free file name tries before it gives up.
inline constexpr int MAX_NAME_TRIES = 100000;

// `folder`/`base` + `mark` + `ext` (UTF-8 names), or with "_2", "_3", ...
// after the mark, the first at which nothing exists yet (no file, folder or
// link). The base is shortened where the whole name would pass the file
// system's limit (core::paths::name_within_limit); the mark and the counter
// stay. A path whose existence cannot be found out counts as free. Nothing is
// created. Throws raster::Error when none of the first MAX_NAME_TRIES names is
// free.
std::filesystem::path available_path(const std::filesystem::path& folder, std::string_view base, std::string_view ext,
                                     std::string_view mark = {});

}  // namespace toolkit::imaging
