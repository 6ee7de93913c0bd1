// The PNG optimiser on any bytes: an error or a PNG, and whatever it returns
// decodes to the same samples (the optimiser checks this itself before returning).
#include "features/optimize/png_optimizer.h"
#include "raster/image.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string png(reinterpret_cast<const char*>(data), size);
    try {
        const std::string out = features::optimize::png_optimizer::optimize_from_memory(png, features::optimize::png_optimizer::LEVEL_FAST);
        if (out.empty()) __builtin_trap();
    } catch (const raster::Error&) {
    }
    return 0;
}
