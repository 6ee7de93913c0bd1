// Telling a shortage of memory apart from other failures: a picture too large
// for the memory at hand surfaces as std::bad_alloc from the C++ library or as
// an OpenCV error with the "no memory" code from a cv::Mat allocation.
//
// And refusing one before it happens: every operation whose output size is
// computed from its input (a scale to a height, a cover, a canvas for several
// pictures) checks that size here before allocating, so that a small picture
// of an extreme shape cannot ask for gigabytes.
#pragma once

#include <cstdint>
#include <exception>

namespace raster {

bool is_out_of_memory(const std::exception& e);

// The most memory one computed output may take: the same budget a decode has.
inline constexpr int64_t MAX_OUTPUT_BYTES = int64_t(1536) << 20;

// Throws Error (kind Input, with a Korean reason the pages show as it is) when
// a width x height output of `bytes_per_pixel` bytes a pixel would pass the
// pixel limit of a picture (MAX_IMAGE_PIXELS), or it and the `working_bytes`
// the operation holds beside it would pass MAX_OUTPUT_BYTES, or it has a side
// below 1. Sides may be any 64-bit value; nothing overflows.
void require_output_size(int64_t width, int64_t height, int64_t bytes_per_pixel, int64_t working_bytes = 0);

// Whether require_output_size would accept that output.
bool output_size_fits(int64_t width, int64_t height, int64_t bytes_per_pixel, int64_t working_bytes = 0);

}  // namespace raster
