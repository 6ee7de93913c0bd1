// The PNG optimiser on any bytes: an error or a PNG, and whatever it returns
// decodes to the same samples (the optimiser checks this itself before returning).
#include "fuzz_util.h"

#include "features/optimize/png_optimizer.h"
#include "raster/image.h"

#include <cstdint>

// A deflated stream of a few kilobytes holds millions of pixels, and the
// optimiser's trials take six to eight seconds of the processor for a
// million of many colours instrumented: a quarter of a million stays under two.
constexpr int64_t kMostPixels = int64_t(1) << 18;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::beyond_run(data, size, kMostPixels)) return 0;
    const std::string png(reinterpret_cast<const char*>(data), size);
    try {
        const std::string out = features::optimize::png_optimizer::optimize_from_memory(png, features::optimize::png_optimizer::LEVEL_FAST);
        if (out.empty()) __builtin_trap();
    } catch (const raster::Error&) {
    }
    return 0;
}
