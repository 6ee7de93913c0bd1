// JPEG files written by libjpeg itself, for tests that need a layout the
// program's own encoder never makes (scans, colour spaces, inverted ink).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <jpeglib.h>

namespace testutil {

// A `width` x `height` JPEG of `components` samples a pixel in `space`:
// libjpeg's defaults, then `setup` (quality, scans, stored colour space...),
// then the segments `markers` writes (jpeg_write_marker) after libjpeg's own,
// then the rows `row(y, samples)` fills in.
std::string libjpeg_encode(int width, int height, int components, J_COLOR_SPACE space,
                           const std::function<void(jpeg_compress_struct&)>& setup,
                           const std::function<void(int, JSAMPLE*)>& row,
                           const std::function<void(jpeg_compress_struct&)>& markers = {});

}  // namespace testutil
