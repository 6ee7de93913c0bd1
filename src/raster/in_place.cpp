#include "raster/in_place.h"

#include "raster/pixel_ops.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <string>
#include <utility>

namespace raster {

void flip_left_right_in_place(Image& img) {
    require_nonempty(img, "flip_left_right_in_place");
    if (!img.is_detached()) {
        // The pixels are shared: flipping into a new store costs what a copy
        // would, and leaves the other holders untouched.
        cv::Mat flipped;
        cv::flip(std::as_const(img).mat(), flipped, 1);
        img = detail::derived(img, std::move(flipped));
        return;
    }
    // OpenCV's horizontal flip swaps each pair of mirrored pixels, so it may
    // write into the store it reads.
    cv::flip(img.mat(), img.mat(), 1);
}

void crop_in_place(Image& img, int x0, int y0, int x1, int y1) {
    require_nonempty(img, "crop_in_place");
    if (x0 < 0 || y0 < 0 || x1 > img.width() || y1 > img.height() || x1 <= x0 || y1 <= y0)
        throw Error("crop_in_place: box (" + std::to_string(x0) + ", " + std::to_string(y0) + ", " +
                    std::to_string(x1) + ", " + std::to_string(y1) + ") is not inside the image");
    if (!img.is_detached()) {
        // Shared pixels: copy just the box instead of the whole picture.
        img = detail::derived(img, std::as_const(img).mat()(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone());
        return;
    }
    cv::Mat& m = img.mat();
    const size_t esz = m.elemSize();
    const size_t row = size_t(x1 - x0) * esz;
    // Every row moves toward the start of the store (never past a row still to
    // be read), so going from the top keeps the rows that are still needed.
    for (int y = y0; y < y1; ++y) std::memmove(m.data + size_t(y - y0) * row, m.ptr(y) + size_t(x0) * esz, row);
    const cv::Mat flat = m.reshape(0, 1).colRange(0, (x1 - x0) * (y1 - y0));
    m = flat.reshape(0, y1 - y0);
}

}  // namespace raster
