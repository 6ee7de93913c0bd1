/*
 * Classifies exceptions as memory shortages and checks a computed output size against the pixel
 * and byte limits. The throwing check relies on the boolean one for its verdict, so the two cannot
 * disagree, and looks at the sides again only to choose the message.
 */
#include "raster/memory.h"

#include "raster/codec.h"

#include <opencv2/core.hpp>

#include <new>
#include <string>

namespace raster {

bool is_out_of_memory(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return true;
    const auto* cv_error = dynamic_cast<const cv::Exception*>(&e);
    return cv_error && cv_error->code == cv::Error::StsNoMem;
}

bool output_size_fits(int64_t width, int64_t height, int64_t bytes_per_pixel, int64_t working_bytes) {
    if (width < 1 || height < 1 || bytes_per_pixel < 1 || working_bytes < 0) return false;
    // Divide first: the product of two computed sides may not fit in 64 bits.
    if (width > MAX_IMAGE_PIXELS / height) return false;
    // Keeps the subtraction below from going negative.
    if (working_bytes > MAX_OUTPUT_BYTES) return false;
    // Dividing the remaining budget avoids a second product that could overflow. Rounding down
    // loses nothing: with 10 bytes left at 3 per pixel, 3 pixels pass and 4 do not.
    return width * height <= (MAX_OUTPUT_BYTES - working_bytes) / bytes_per_pixel;
}

void require_output_size(int64_t width, int64_t height, int64_t bytes_per_pixel, int64_t working_bytes) {
    if (output_size_fits(width, height, bytes_per_pixel, working_bytes)) return;
    if (width < 1 || height < 1) throw Error("결과 이미지의 크기가 0입니다. 크기 설정을 확인해 주세요.");
    throw Error("결과 이미지가 너무 큽니다 (" + std::to_string(width) + " × " + std::to_string(height) +
                " 픽셀). 한 장은 " + std::to_string(MAX_IMAGE_PIXELS / 1'000'000) +
                "백만 픽셀까지 만들 수 있습니다. 목표 크기를 줄이거나 가로세로 비율이 덜 극단적인 이미지를 사용해 주세요.");
}

}  // namespace raster
