// open_image on a file of one format (PINDO_FUZZ_EXT names it): a clean
// raster::Error or a picture, never a crash, a leak of bounds or a memory blow-up.
#include "fuzz_util.h"

#include "raster/image.h"
#include "toolkit/imaging_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
