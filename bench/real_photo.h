// The real photograph the benchmarks measure on beside their generated
// pictures, whose drawn residuals understate some costs: Debian's
// mate-backgrounds ships a 5640 x 3172 JPEG photo of a painting.
#pragma once

#include "raster/codec.h"
#include "raster/geometry.h"  // the benchmarks cut it with raster::crop
#include "raster/image.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

namespace bench_photos {

inline constexpr const char* REAL_PHOTO = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The photograph, "RGB", decoded once; none when the package is not installed.
inline const std::optional<raster::Image>& real_photo() {
    static const std::optional<raster::Image> photo = []() -> std::optional<raster::Image> {
        if (!std::filesystem::exists(REAL_PHOTO)) return std::nullopt;
        return raster::decode_file(REAL_PHOTO);
    }();
    return photo;
}

// The photograph, or nullptr with `state` skipped and the reason given.
inline const raster::Image* real_photo_or_skip(benchmark::State& state) {
    if (!real_photo()) state.SkipWithError("mate-backgrounds is not installed");
    return real_photo() ? &*real_photo() : nullptr;
}

}  // namespace bench_photos
