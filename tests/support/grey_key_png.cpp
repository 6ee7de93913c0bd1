/*
 * Writes a greyscale PNG in which one grey level is declared transparent, and counts how well a
 * processed copy kept that. Writer and checker both take their pixels from grey_key_level, so the
 * expected picture is recomputed, never stored.
 */
#include "support/grey_key_png.h"

#include "raster/convert.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <vector>

namespace testutil {

namespace {

void append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Nothing is buffered, but a function must be given: with none, libpng would flush the string as
// if it were a C file.
void flush(png_structp) {}

// Everything with a destructor lives with the caller, outside the jump.
bool write(png_structp png, png_infop info, int depth, int w, int h, std::vector<png_byte>& row) {
    // libpng reports an error by jumping back here, which turns it into a false result.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 key{};
    key.gray = png_uint_16(grey_key(depth));
    png_set_tRNS(png, info, nullptr, 0, &key);
    // Stored, not deflated: an optimiser always finds a smaller file to write.
    png_set_compression_level(png, 0);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);  // one level a byte in, packed by libpng
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[size_t(x)] = png_byte(grey_key_level(depth, x, y));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

int grey_key(int depth) { return depth == 1 ? 1 : depth == 2 ? 2 : depth == 4 ? 9 : 200; }

// Blocks of 2 x 2 pixels hold the key on every third diagonal. Elsewhere a level that hits the key
// moves on by one: at depth 2, (2, 0) gives 10 % 4 = 2, the key, so it becomes 3.
int grey_key_level(int depth, int x, int y) {
    const int levels = 1 << depth, key = grey_key(depth);
    if ((x / 2 + y / 2) % 3 == 0) return key;
    const int v = (x * 5 + y * 3) % levels;
    return v == key ? (v + 1) % levels : v;
}

std::string grey_key_png(int depth, int w, int h) {
    std::string out;
    std::vector<png_byte> row(static_cast<size_t>(w));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info) png_set_write_fn(png, &out, append, flush);
    const bool ok = info && write(png, info, depth, w, h, row);
    // Runs on success and failure alike, and accepts null pointers, so the throw below leaks
    // nothing.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("libpng could not write the grey-key picture");
    return out;
}

GreyKeyCheck check_grey_key(const raster::Image& out, int depth) {
    const raster::Image rgba = raster::convert(out, raster::Mode::RGBA);
    // Spreads the levels over 0 to 255: the step is 255, 85, 17 or 1 for depth 1, 2, 4 or 8.
    const int step = 255 / ((1 << depth) - 1);
    GreyKeyCheck c;
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x) {
            const int level = grey_key_level(depth, x, y);
            const raster::Color p = rgba.pixel(x, y);
            if (level == grey_key(depth)) {
                ++c.transparent;
                if (p.a == 0) ++c.kept;
            } else if (p != raster::Color::grey(uint8_t(level * step))) {
                ++c.wrong_opaque;
            }
        }
    return c;
}

}  // namespace testutil
