// Icon bytes as the program meets them, in a file or handed over in memory:
// a clean raster::Error or a picture, and a picture is never larger than the
// size the header reader states for the same bytes (every check made before
// decoding rests on that size).
#include "fuzz_util.h"

#include "raster/codec.h"
#include "raster/image.h"

#include <optional>
#include <string>

// An entry may be a PNG of any size: the pixels the codecs decode in well
// under two seconds instrumented, as for the picture files.
constexpr int64_t kMostPixels = int64_t(1) << 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<raster::HeaderSize> header = raster::read_header_size(fuzz::write_input("input.ico", data, size));
    if (fuzz::beyond_run(header, kMostPixels)) return 0;
    try {
        const raster::Image img = raster::decode(bytes);
        if (img.width() <= 0 || img.height() <= 0) __builtin_trap();
        volatile uint8_t last = img.row(img.height() - 1)[0];
        (void)last;
        if (!header || img.width() > header->width || img.height() > header->height) __builtin_trap();
    } catch (const raster::Error&) {
    }
    return 0;
}
