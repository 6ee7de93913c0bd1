#include "raster/memory.h"

#include <opencv2/core.hpp>

#include <new>

namespace raster {

bool is_out_of_memory(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return true;
    const auto* cv_error = dynamic_cast<const cv::Exception*>(&e);
    return cv_error && cv_error->code == cv::Error::StsNoMem;
}

}  // namespace raster
