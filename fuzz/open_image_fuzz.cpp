// open_image on a file of one format (PINDO_FUZZ_EXT names it): a clean
// raster::Error or a picture, never a crash, a leak of bounds or a memory blow-up.
#include "fuzz_util.h"

#include "raster/image.h"
#include "toolkit/imaging_open.h"

#include <algorithm>

#ifdef PINDO_FUZZ_RAW
#include <libraw/libraw.h>
#endif

namespace {

#ifdef PINDO_FUZZ_RAW
// A RAW file is developed by LibRaw, whose demosaicing (on several threads)
// takes two and a half seconds of the processor for four million pixels
// here and five for sixteen: far fewer fit into a run than of a picture the
// codecs decode.
constexpr int64_t kMostPixels = int64_t(1) << 22;

// Whether LibRaw, reading the header of these bytes as open_image will, finds
// a picture within the program's limits but of more pixels than a run takes.
bool beyond_run(const uint8_t* data, size_t size) {
    libraw_data_t* raw = libraw_init(0);
    if (!raw) return false;
    bool beyond = false;
    if (libraw_open_buffer(raw, const_cast<uint8_t*>(data), size) == LIBRAW_SUCCESS) {
        const libraw_image_sizes_t& z = raw->sizes;
        const int64_t developed = std::max(int64_t(z.raw_width) * z.raw_height, int64_t(z.width) * z.height);
        beyond = developed > kMostPixels && int64_t(z.width) * z.height <= raster::MAX_IMAGE_PIXELS;
    }
    libraw_close(raw);
    return beyond;
}
#else
// The slowest of the codecs here (GIF) takes about 1.3 s for this many
// pixels instrumented (12 s for the most a picture may have), the others a
// third of that.
constexpr int64_t kMostPixels = int64_t(1) << 24;

bool beyond_run(const uint8_t* data, size_t size) { return fuzz::beyond_run(data, size, kMostPixels); }
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (beyond_run(data, size)) return 0;
    const auto path = fuzz::write_input(std::string("input") + PINDO_FUZZ_EXT, data, size);
    try {
        const raster::Image img = toolkit::imaging::open_image(path);
        // A picture that opens is whole: its last row is readable.
        if (img.width() <= 0 || img.height() <= 0) __builtin_trap();
        volatile uint8_t last = img.row(img.height() - 1)[0];
        (void)last;
    } catch (const raster::Error&) {
    }
    return 0;
}
