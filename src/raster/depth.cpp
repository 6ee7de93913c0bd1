#include "raster/depth.h"

namespace raster {

Image to_8_bits(const Image& img) {
    if (img.mode() != Mode::I16) return img;
    cv::Mat grey;
    img.mat().convertTo(grey, CV_8U, 1.0 / 257.0);
    Image out(grey, Mode::L);
    out.info() = img.info();
    if (auto& tr = out.info().transparency; tr && tr->key) (*tr->key)[0] = ((*tr->key)[0] + 128) / 257;
    return out;
}

}  // namespace raster
