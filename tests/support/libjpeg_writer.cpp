/*
 * Compresses rows supplied by a callback into a JPEG held in memory and returns its bytes as a
 * string.
 */
#include "support/libjpeg_writer.h"

#include <cstdlib>
#include <vector>

namespace testutil {

std::string libjpeg_encode(int width, int height, int components, J_COLOR_SPACE space,
                           const std::function<void(jpeg_compress_struct&)>& setup,
                           const std::function<void(int, JSAMPLE*)>& row,
                           const std::function<void(jpeg_compress_struct&)>& markers) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    // Runs after jpeg_set_defaults, which would overwrite its choices and itself needs
    // in_color_space to be set.
    setup(c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    if (markers) markers(c);
    std::vector<JSAMPLE> samples(size_t(width) * size_t(components));
    for (int y = 0; y < height; ++y) {
        row(y, samples.data());
        JSAMPROW p = samples.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer and size are final only after jpeg_finish_compress; jpeg_destroy_compress does
    // not free the buffer, so it is copied and freed here.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace testutil
