// Windows icons. The directory is read here, so that the picture chosen is
// the one the header reader sizes and so that a PNG entry goes to the
// program's own PNG decoder, with its bounds on text and image data; a bitmap
// entry, checked against its own header first, goes to Qt's icon reader alone.
#include "raster/codec_internal.h"

#include <algorithm>
#include <cstring>

namespace raster::codec_detail {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr size_t kEntryBytes = 16;

struct DibHeader {
    uint32_t header_bytes = 0;
    int64_t width = 0, height = 0;  // height of the picture: the stored one holds the mask too
    uint32_t bits = 0, compression = 0, colours = 0;
};

DibHeader dib_header(std::string_view h) {
    DibHeader d;
    d.header_bytes = le(h, 0, 4);
    d.width = int32_t(le(h, 4, 4));
    d.height = int32_t(le(h, 8, 4)) / 2;
    d.bits = le(h, 14, 2);
    d.compression = le(h, 16, 4);
    d.colours = h.size() >= 36 ? le(h, 32, 4) : 0;
    return d;
}

}  // namespace

std::optional<IcoPicture> ico_picture(const ReadAt& read) {
    const std::string head = read(0, 6);
    if (head.size() < 6 || le(head, 0, 2) != 0 || le(head, 2, 2) != 1) return std::nullopt;
    const uint32_t count = le(head, 4, 2);
    // The largest picture by the sizes the directory states (0 stands for
    // 256), the deeper colour among equals, the first of those: the one an
    // editor wants, read the same way by the decoder and the header reader.
    std::optional<IcoPicture> best;
    int64_t best_area = -1;
    uint32_t best_bits = 0;
    constexpr uint32_t kPerPiece = 4096;  // one piece of 64 KiB of entries at a time
    for (uint32_t first = 0; first < count; first += kPerPiece) {
        const uint32_t n = std::min(kPerPiece, count - first);
        const std::string entries = read(6 + uint64_t(first) * kEntryBytes, size_t(n) * kEntryBytes);
        for (size_t e = 0; e + kEntryBytes <= entries.size(); e += kEntryBytes) {
            const int64_t w = uint8_t(entries[e]) ? uint8_t(entries[e]) : 256;
            const int64_t h = uint8_t(entries[e + 1]) ? uint8_t(entries[e + 1]) : 256;
            const uint32_t bits = le(entries, e + 6, 2);
            if (w * h > best_area || (w * h == best_area && bits > best_bits)) {
                best = IcoPicture{.offset = le(entries, e + 12, 4), .length = le(entries, e + 8, 4)};
                best_area = w * h;
                best_bits = bits;
            }
        }
        if (entries.size() < size_t(n) * kEntryBytes) break;
    }
    if (!best) return std::nullopt;
    // The entry's own header states the size it decodes to, whatever the directory says.
    const std::string start = read(best->offset, 40);
    best->png = start.size() >= 8 && std::string_view(start).substr(0, 8) == kPngSignature;
    if (best->png) {
        if (start.size() < 24 || start.compare(12, 4, "IHDR") != 0) return std::nullopt;
        best->width = be(start, 16, 4);
        best->height = be(start, 20, 4);
    } else {
        if (start.size() < 20) return std::nullopt;
        const DibHeader d = dib_header(start);
        best->width = d.width;
        best->height = d.height;
    }
    if (best->width <= 0 || best->height <= 0) return std::nullopt;
    return best;
}

Image decode_ico(const std::string& bytes) {
    const ReadAt read = [&](uint64_t at, size_t length) {
        return at >= bytes.size() ? std::string() : bytes.substr(size_t(at), length);
    };
    const std::optional<IcoPicture> pic = ico_picture(read);
    if (!pic) throw Error("damaged ICO file: no readable picture in its directory");
    check_size(pic->width, pic->height);
    if (pic->offset >= bytes.size()) throw Error("damaged ICO file: image file is truncated");
    const std::string entry = bytes.substr(size_t(pic->offset), size_t(pic->length));

    if (pic->png) {
        Image out = decode_png(entry);
        // What the icon reader always gave: the picture, its transparency and its profile.
        Info& info = out.info();
        info.exif.clear();
        info.xmp.clear();
        info.dpi.reset();
        info.format = "ICO";
        return out;
    }

    // A bitmap entry: its colour rows must lie within the entry before Qt's
    // reader allocates for them (the mask after them may be missing).
    if (entry.size() < 40) throw Error("damaged ICO file: image file is truncated");
    const DibHeader d = dib_header(entry);
    if (d.header_bytes < 40 || d.header_bytes > entry.size()) throw Error("damaged ICO file: unknown bitmap header");
    if (d.compression != 0 && d.compression != 3) throw Error("damaged ICO file: unsupported bitmap compression");
    if (d.bits == 0 || d.bits > 32) throw Error("damaged ICO file: unsupported bit depth");
    const int64_t table = d.bits <= 8 ? int64_t(d.colours ? std::min<uint32_t>(d.colours, 1u << d.bits) : 1u << d.bits) * 4 : 0;
    const int64_t stride = (d.width * d.bits + 31) / 32 * 4;
    if (int64_t(d.header_bytes) + table + stride * d.height > int64_t(entry.size()))
        throw Error("damaged ICO file: image file is truncated");
    // Qt's 32-bit store, our copy in the picture's mode, and Qt's conversion between.
    check_budget(d.width * d.height * 7);
    // The entry alone, as a one-picture icon: Qt's reader sees nothing else of the file.
    std::string one;
    one.reserve(6 + kEntryBytes + entry.size());
    one.append("\0\0\1\0\1\0", 6);
    const auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) one += char((v >> (8 * i)) & 0xff);
    };
    put(uint32_t(std::min<int64_t>(d.width, 256) & 0xff), 1);
    put(uint32_t(std::min<int64_t>(d.height, 256) & 0xff), 1);
    put(0, 2);
    put(1, 2);
    put(d.bits, 2);
    put(uint32_t(entry.size()), 4);
    put(6 + kEntryBytes, 4);
    one += entry;
    return decode_qt(one, "ico");
}

}  // namespace raster::codec_detail
