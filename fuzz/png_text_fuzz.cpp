// The PNG decoder's text chunks: the input is the text of chunks around a
// 1x1 picture (plain, or deflated here so that the inflating path is reached
// at all, since random bytes are almost never a zlib stream), under the
// keywords the decoder reads and one it skips, repeated up to 255 times. A
// clean Error or the picture, with no text past the chunk limit.
#include "raster/codec.h"
#include "raster/png_limits.h"

#include <zlib.h>

#include <string>

namespace {

void put_be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string c;
    put_be32(c, uint32_t(data.size()));
    const std::string body = type + data;
    c += body;
    put_be32(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c;
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    out.resize(size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First byte: the chunk type (bits 0-1), the keyword (2-3), whether the
    // harness deflates the text (4) and whether the chunk follows the picture (5).
    // Second byte: how many times the chunk stands.
    const uint8_t how = data[0], times = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    static const char* const kKeys[] = {"XML:com.adobe.xmp", "Raw profile type exif", "Comment", ""};
    const std::string key = kKeys[(how >> 2) & 3];
    const bool deflate = how & 16;
    std::string body;
    switch (how & 3) {
    case 0: body = chunk("tEXt", key + '\0' + text); break;
    case 1: body = chunk("zTXt", key + std::string("\0\0", 2) + (deflate ? deflated(text) : text)); break;
    default:
        body = chunk("iTXt", key + '\0' + char(deflate ? 1 : 0) + std::string("\0ko\0\0", 5) + (deflate ? deflated(text) : text));
        break;
    }
    std::string ihdr;
    put_be32(ihdr, 1), put_be32(ihdr, 1);
    ihdr += std::string("\x08\x02\0\0\0", 5);
    std::string texts;
    for (int i = 0; i < std::max(1, int(times)); ++i) texts += body;
    const std::string idat = chunk("IDAT", deflated(std::string("\0\x10\x20\x30", 4)));
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + (how & 32 ? idat + texts : texts + idat) +
                            chunk("IEND", "");
    try {
        const raster::Image img = raster::decode(png);
        if (img.width() != 1 || img.height() != 1) __builtin_trap();
        if (int64_t(img.info().xmp.size()) > raster::kMaxPngChunkBytes) __builtin_trap();
        if (int64_t(img.info().exif.size()) > raster::kMaxPngChunkBytes) __builtin_trap();
        (void)raster::exif_orientation(img.info().exif);
    } catch (const raster::Error&) {
    }
    return 0;
}
