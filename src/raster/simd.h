// Which vector kernels the pixel operations use. Every operation that has
// SSE2 or AVX2 kernels asks here before it picks one, so one setting decides
// for the whole process: the best the processor offers, capped by the
// environment variable PINDO_SIMD ("portable", "sse2" or "avx2", read once on
// first use) and by set_simd_level. Tests use the cap to run the narrower
// kernels on a machine that would otherwise always take the widest.
#pragma once

#include <vector>

namespace raster {

enum class SimdLevel { Portable, SSE2, AVX2 };

// The level the kernels use now.
SimdLevel simd_level();

// Caps the level for the whole process (never above what the processor offers)
// and returns the level now in force. Meant for tests and benchmarks; set it
// while no pixel operation runs.
SimdLevel set_simd_level(SimdLevel cap);

// Every level this processor can run, narrowest first.
std::vector<SimdLevel> supported_simd_levels();

// "portable", "sse2" or "avx2".
const char* simd_name(SimdLevel level);

inline bool use_sse2() { return simd_level() >= SimdLevel::SSE2; }
inline bool use_avx2() { return simd_level() >= SimdLevel::AVX2; }

}  // namespace raster
