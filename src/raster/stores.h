// Pixel stores. A store of 1 MiB or more (a full-HD picture is 6 MiB in RGB
// and 2 MiB as one band, a 12-megapixel photo 36 MiB in RGB) comes from a
// page-aligned mapping advised for transparent huge pages. Where the system
// grants huge pages only on request, as it commonly does, a fresh full-size
// store then costs a few dozen page faults instead of thousands, which
// otherwise outweigh the work of most operations on a camera photo. Up to
// 64 MiB of freed stores are kept and handed out again for stores of the same
// size in whole huge pages, which costs no faults and no zeroing at all.
// Smaller stores are left to OpenCV's own allocator.
//
// The raster layer makes this cv::Mat's default allocator for the whole
// process when it is loaded, so every store of the program benefits.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace raster::detail {

cv::MatAllocator* large_store_allocator();

// Makes large_store_allocator() cv::Mat's default allocator (idempotent).
void use_large_stores();

// While one of these lives, freed stores are kept for reuse up to what the
// stores in use leave of `bytes` (and at least the usual 64 MiB), so that kept
// and used stores together stay within it: work that runs many same-sized
// pictures side by side, such as a batch, then takes its stores from the ones
// the files before it freed instead of having fresh pages zeroed. When the
// last one ends, what is kept beyond the usual amount is given back. Scopes
// nest.
class KeepStores {
public:
    explicit KeepStores(size_t bytes);
    ~KeepStores();
    KeepStores(const KeepStores&) = delete;
    KeepStores& operator=(const KeepStores&) = delete;

private:
    size_t _bytes;
};

}  // namespace raster::detail
