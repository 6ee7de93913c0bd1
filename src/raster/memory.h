// Telling a shortage of memory apart from other failures: a picture too large
// for the memory at hand surfaces as std::bad_alloc from the C++ library or as
// an OpenCV error with the "no memory" code from a cv::Mat allocation.
#pragma once

#include <exception>

namespace raster {

bool is_out_of_memory(const std::exception& e);

}  // namespace raster
