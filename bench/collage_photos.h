// The nine 12-megapixel photos (4032 × 3024, "RGB") the collage benchmarks
// lay out: cuts of a real photograph (Debian's mate-backgrounds, a 5640 × 3172
// photo of a painting) at nine places when it is installed, a synthetic
// picture of the same size otherwise. `real` tells which.
#pragma once

#include "raster/geometry.h"
#include "raster/image.h"
#include "real_photo.h"

#include <opencv2/core.hpp>

#include <random>
#include <vector>

namespace bench_collage {

struct Photos {
    std::vector<raster::Image> list;
    bool real = false;
};

inline const Photos& nine_photos() {
    static const Photos photos = [] {
        Photos out;
        if (const auto& whole = bench_photos::real_photo()) {
            for (int i = 0; i < 9; ++i)
                out.list.push_back(raster::crop(*whole, i * 200, 74, i * 200 + 4032, 74 + 3024));
            out.real = true;
            return out;
        }
        std::mt19937 gen(3);
        for (int i = 0; i < 9; ++i) {
            raster::Image img(4032, 3024, raster::Mode::RGB);
            for (int y = 0; y < img.height(); ++y) {
                uint8_t* p = img.row(y);
                for (int x = 0; x < img.width() * 3; ++x) p[x] = uint8_t((x / 3 + y + i * 40) ^ (gen() & 15));
            }
            out.list.push_back(img);
        }
        return out;
    }();
    return photos;
}

}  // namespace bench_collage
