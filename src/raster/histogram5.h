// The 5-bit-per-channel colour histogram both palette builders work on: bin
// index r5 << 10 | g5 << 5 | b5, 32,768 bins.
#pragma once

#include <cstdint>

namespace raster::hist5 {

inline constexpr int kBits = 5;
inline constexpr int kShift = 8 - kBits;
inline constexpr int kLevels = 1 << kBits;
inline constexpr int kBins = kLevels * kLevels * kLevels;

inline constexpr int index(int r5, int g5, int b5) { return r5 << (2 * kBits) | g5 << kBits | b5; }
inline int bin_of(const uint8_t* rgb) { return index(rgb[0] >> kShift, rgb[1] >> kShift, rgb[2] >> kShift); }

}  // namespace raster::hist5
