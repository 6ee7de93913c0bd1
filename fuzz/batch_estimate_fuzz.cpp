// The batch's memory estimate on any file: the program's own header reader
// and the estimate over it, which must end at once with a size in range.
#include "fuzz_util.h"

#include "features/batch/batch.h"
#include "raster/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("input.img", data, size);
    const std::optional<raster::HeaderSize> header = raster::read_header_size(path);
    if (header && (header->width <= 0 || header->height <= 0)) __builtin_trap();
    const int64_t bytes = features::batch::detail::estimated_bytes(path);
    if (bytes <= 0) __builtin_trap();
    // A header it cannot read runs alone.
    if (!header && bytes != features::batch::kBatchMemoryBudget) __builtin_trap();
    return 0;
}
