#include "raster/depth.h"

#include "raster/convert.h"

namespace raster {

Image to_8_bits(const Image& img) {
    if (img.mode() != Mode::I16) return img;
    Image grey = convert(img, Mode::L);
    const auto& tr = img.info().transparency;
    if (!tr || !tr->key) {
        grey.info() = img.info();
        return grey;
    }
    // A grey key picks one 16-bit value; after the scaling its 8-bit value
    // would be shared by up to 257 others, so it becomes alpha here.
    const int k = (*tr->key)[0];
    cv::Mat la(img.height(), img.width(), CV_8UC2);
    for (int y = 0; y < img.height(); ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(img.row(y));
        const uint8_t* g = grey.row(y);
        uint8_t* d = la.ptr<uint8_t>(y);
        for (int x = 0; x < img.width(); ++x, d += 2) d[0] = g[x], d[1] = s[x] == k ? 0 : 255;
    }
    Image out(std::move(la), Mode::LA);
    out.info() = img.info();
    out.info().transparency.reset();
    return out;
}

}  // namespace raster
