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
    // Made as high as the page allows, into every output: each stage's size
    // stays in range, however thin the picture.
    using save::formats::Output;
    for (const Output output : {Output::Keep, Output::Jpeg, Output::Png, Output::Webp}) {
        const int64_t enlarged = features::batch::detail::estimated_bytes(
            path, {.target_height = 6000, .flip_horizontal = true, .random_crop = true}, output);
        if (enlarged <= 0 || (!header && enlarged != features::batch::kBatchMemoryBudget)) __builtin_trap();
    }
    return 0;
}
