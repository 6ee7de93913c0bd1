/*
 * Settles which vector kernels the process runs. On first use the processor's best level, lowered
 * by PINDO_SIMD where that names a known level, goes into one process-wide atomic. simd_level
 * reads it and set_simd_level replaces it.
 */
#include "raster/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace raster {
namespace {

SimdLevel best_supported() {
#if defined(__GNUC__) && defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return SimdLevel::AVX2;
    return SimdLevel::SSE2;  // part of every x86-64 processor
#elif defined(_M_X64)
    return SimdLevel::SSE2;
#else
    return SimdLevel::Portable;
#endif
}

// Only ever lowers: with SSE2 as best, "avx2" still gives SSE2, while "portable" gives Portable.
// The comparisons rely on SimdLevel being declared narrowest first.
SimdLevel cap_from_environment(SimdLevel best) {
    const char* v = std::getenv("PINDO_SIMD");
    if (!v) return best;
    for (SimdLevel l : {SimdLevel::Portable, SimdLevel::SSE2, SimdLevel::AVX2})
        if (std::strcmp(v, simd_name(l)) == 0) return l < best ? l : best;
    return best;  // an unknown value leaves the choice to the processor
}

std::atomic<SimdLevel>& current() {
    static std::atomic<SimdLevel> level{cap_from_environment(best_supported())};
    return level;
}

}  // namespace

SimdLevel simd_level() { return current().load(std::memory_order_relaxed); }

SimdLevel set_simd_level(SimdLevel cap) {
    static const SimdLevel best = best_supported();
    // Measured against the processor, not the level in force, so a later call can raise it again,
    // even past PINDO_SIMD.
    const SimdLevel level = cap < best ? cap : best;
    current().store(level, std::memory_order_relaxed);
    return level;
}

std::vector<SimdLevel> supported_simd_levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Portable, SimdLevel::SSE2, SimdLevel::AVX2})
        if (l <= best_supported()) levels.push_back(l);
    return levels;
}

const char* simd_name(SimdLevel level) {
    switch (level) {
    case SimdLevel::Portable: return "portable";
    case SimdLevel::SSE2: return "sse2";
    case SimdLevel::AVX2: return "avx2";
    }
    return "portable";
}

}  // namespace raster
