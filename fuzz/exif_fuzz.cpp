// The EXIF helpers on any block (as a decoder hands it over), and the XMP
// orientation filter on any packet.
#include "raster/codec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);
    (void)raster::exif_orientation(block);
    try {
        (void)raster::exif_text(block, 271);
    } catch (const raster::Error&) {
    }
    (void)raster::exif_changed(block, {.drop_orientation = true, .size = std::array<int, 2>{640, 480},
                                       .drop_thumbnail = true, .drop_gps = true});
    (void)raster::xmp_without_orientation(block);
    return 0;
}
