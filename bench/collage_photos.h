// The nine 12-megapixel photos (4032 × 3024, "RGB") the collage benchmarks
// lay out: cuts of a real photograph (Debian's mate-backgrounds, a 5640 × 3172
// photo of a painting) at nine places when it is installed, a synthetic
// picture of the same size otherwise. `real` tells which.
#pragma once

#include "raster/codec.h"
#include "raster/image.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <random>
#include <vector>

namespace bench_collage {

struct Photos {
    std::vector<raster::Image> list;
    bool real = false;
};

inline const Photos& nine_photos() {
    static const Photos photos = [] {
        constexpr const char* kRealPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
        Photos out;
        if (std::filesystem::exists(kRealPhoto)) {
            const raster::Image whole = raster::decode_file(kRealPhoto);
            for (int i = 0; i < 9; ++i)
                out.list.emplace_back(whole.mat()(cv::Rect(i * 200, 74, 4032, 3024)).clone(), raster::Mode::RGB);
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
