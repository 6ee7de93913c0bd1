// Writes 8-bit grey TIFF files for the tests with libtiff: any size, stored
// orientation and compression, classic or BigTIFF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace testutil {

// A w x h grey TIFF stored with `orientation` (TIFFTAG_ORIENTATION) and
// `compression`, its sample at (x, y) fn(x, y); BigTIFF when `big`. Fails the
// test when the file cannot be made.
void write_grey_tiff(const std::filesystem::path& path, uint32_t w, uint32_t h, int orientation, int compression,
                     const std::function<uint8_t(uint32_t x, uint32_t y)>& fn, bool big = false);

}  // namespace testutil
