// The header reader: a picture's stated size from a few bytes of its file.
#include "raster/codec.h"
#include "raster/codec_internal.h"
#include "raster/png_limits.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace raster {

namespace {

using codec_detail::be;
using codec_detail::le;

// Reads pieces of a file (or of bytes in memory) at given offsets; a piece
// past the end is short.
class Pieces {
public:
    // Leaves _bytes null, which is what sends at() to the stream instead of to memory.
    explicit Pieces(const std::filesystem::path& path) : _in(path, std::ios::binary) {}
    // Only the address is kept, so the string must outlive this object.
    explicit Pieces(const std::string& bytes) : _bytes(&bytes) {}
    bool ok() const { return _bytes || bool(_in.is_open()); }
    // Returns fewer bytes than asked for near the end and none past it, so callers check the size
    // of what they get before indexing it.
    std::string at(uint64_t offset, size_t length) {
        if (_bytes) return offset < _bytes->size() ? _bytes->substr(size_t(offset), length) : std::string();
        std::string out(length, '\0');
        // An earlier read that ran past the end leaves the stream failed, and seekg would then do
        // nothing; clearing first lets a short piece be followed by another.
        _in.clear();
        _in.seekg(std::streamoff(offset));
        if (!_in) return {};
        _in.read(out.data(), std::streamsize(length));
        out.resize(size_t(_in.gcount()));
        return out;
    }

private:
    std::ifstream _in;
    const std::string* _bytes = nullptr;
};

// The string_view carries its own length, so a prefix holding zero bytes must be passed with an
// explicit count or it would end at the first zero.
bool starts(const std::string& s, std::string_view p) {
    return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

// The readers below pass their numbers through here, so a missing or zero dimension ends as
// nullopt and not as an empty size.
std::optional<HeaderSize> sized(int64_t w, int64_t h, bool turned = false) {
    if (w <= 0 || h <= 0) return std::nullopt;
    return HeaderSize{w, h, turned};
}

// EXIF orientations 5 to 8 swap width and height; 1 to 4 only mirror or rotate by 180 degrees.
bool turned_orientation(uint32_t o) { return o >= 5 && o <= 8; }

std::optional<HeaderSize> jpeg(Pieces& f) {
    // Markers follow one another from byte 2; a file with thousands of
    // segments before its frame is not worth reading further.
    uint64_t at = 2;
    // Both are set by an EXIF segment met before the frame header, since the walk returns at the
    // frame.
    bool turned = false, exif_seen = false;
    for (int n = 0; n < 4096; ++n) {
        const std::string m = f.at(at, 4);
        if (m.size() < 4 || uint8_t(m[0]) != 0xFF) return std::nullopt;
        const uint8_t code = uint8_t(m[1]);
        if (code == 0xFF) {  // fill byte
            // Moves one byte only, as the second 0xFF may itself be the start of the marker.
            ++at;
            continue;
        }
        // These markers stand alone, with no length field after them.
        if (code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) return std::nullopt;  // no frame before the scan
        const uint32_t length = be(m, 2, 2);
        // The length counts its own two bytes; a smaller one would make length - 2 below wrap
        // round to a huge read.
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie in the frame range but are no frames: Huffman tables, a reserved code
        // and arithmetic conditioning.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // One byte of precision, then height before width: 08 04 38 07 80 is 1920 wide and
            // 1080 high.
            const std::string sof = f.at(at + 4, 5);
            if (sof.size() < 5) return std::nullopt;
            std::optional<HeaderSize> size = sized(be(sof, 3, 2), be(sof, 1, 2), turned);
            if (size) size->reducible = true;
            return size;
        }
        if (code == 0xE1 && !exif_seen) {
            // The whole first EXIF segment (at most 64 KiB), read as the decoder reads it.
            const std::string app = f.at(at + 4, length - 2);
            // APP1 also carries XMP, so a segment without the prefix leaves the flag unset and the
            // search goes on.
            exif_seen = starts(app, std::string_view("Exif\0\0", 6));
            if (exif_seen) turned = turned_orientation(uint32_t(exif_orientation(app.substr(6)).value_or(1)));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<HeaderSize> webp(const std::string& head) {
    const std::string kind = head.substr(12, 4);
    // The canvas is stored less one in three bytes each, so 1919 means 1920.
    if (kind == "VP8X" && head.size() >= 30) return sized(int64_t(le(head, 24, 3)) + 1, int64_t(le(head, 27, 3)) + 1);
    if (kind == "VP8L" && head.size() >= 25 && uint8_t(head[20]) == 0x2F) {
        // Two 14-bit fields, each less one, width lowest: 100 by 50 is stored as 99 + (49 << 14) =
        // 802915.
        const uint32_t bits = le(head, 21, 4);
        return sized(int64_t(bits & 0x3FFF) + 1, int64_t((bits >> 14) & 0x3FFF) + 1);
    }
    // The lossy key frame's start code comes before the size; the top two bits of each 16-bit
    // field are a scaling hint and are masked off.
    if (kind == "VP8 " && head.size() >= 30 && be(head, 23, 3) == 0x9D012A)
        return sized(le(head, 26, 2) & 0x3FFF, le(head, 28, 2) & 0x3FFF);
    return std::nullopt;
}

std::optional<HeaderSize> tiff(Pieces& f, const std::string& head) {
    const bool little = head[0] == 'I';
    const auto get = [&](const std::string& s, size_t at, int bytes) { return little ? le(s, at, bytes) : be(s, at, bytes); };
    const auto get64 = [&](const std::string& s, size_t at) {
        const uint64_t a = get(s, at, 4), b = get(s, at + 4, 4);
        return little ? b << 32 | a : a << 32 | b;
    };
    // Classic TIFF: 4-byte offsets, 2-byte counts, 12-byte entries; BigTIFF:
    // 8-byte offsets and counts, 20-byte entries.
    const uint32_t version = get(head, 2, 2);
    if (version != 42 && version != 43) return std::nullopt;
    const bool big = version == 43;
    if (big && (head.size() < 16 || get(head, 4, 2) != 8)) return std::nullopt;
    const uint64_t ifd = big ? get64(head, 8) : get(head, 4, 4);
    // The value follows tag, type and count: 2 + 2 + 4 bytes in classic files, 2 + 2 + 8 in
    // BigTIFF.
    const size_t count_size = big ? 8 : 2, entry_size = big ? 20 : 12, value_at = big ? 12 : 8;
    const std::string count_bytes = f.at(ifd, count_size);
    if (count_bytes.size() < count_size) return std::nullopt;
    // A directory of more entries than any real one has is read in part.
    const uint64_t count = std::min<uint64_t>(big ? get64(count_bytes, 0) : get(count_bytes, 0, 2), 512);
    const std::string entries = f.at(ifd + count_size, size_t(count) * entry_size);
    int64_t w = 0, h = 0;
    uint32_t orientation = 1;
    for (size_t e = 0; e + entry_size <= entries.size(); e += entry_size) {
        const uint32_t tag = get(entries, e, 2), type = get(entries, e + 2, 2);
        // A 16-bit value (type 3) sits in the first bytes of its field. Read as four bytes in a
        // big-endian file, a width of 640 (02 80 00 00) would come out as 41943040.
        const uint64_t value = type == 3 ? get(entries, e + value_at, 2)
                               : type == 16 && big ? get64(entries, e + value_at)
                                                   : get(entries, e + value_at, 4);
        const int64_t v = int64_t(std::min<uint64_t>(value, uint64_t(INT64_MAX)));
        if (tag == 256) w = v;
        if (tag == 257) h = v;
        // Capped before narrowing, so that a huge 64-bit value cannot wrap into the 5 to 8 range.
        if (tag == 274) orientation = uint32_t(std::min<uint64_t>(value, 0xFFFF));
    }
    return sized(w, h, turned_orientation(orientation));
}

// Uses the same choice of entry as decode_ico, so the size stated here is that of the picture
// decoded.
std::optional<HeaderSize> ico(Pieces& f) {
    const std::optional<codec_detail::IcoPicture> pic =
        codec_detail::ico_picture([&](uint64_t at, size_t length) { return f.at(at, length); });
    if (!pic) return std::nullopt;
    return sized(pic->width, pic->height);
}

// Tells the format by its first bytes, never by a file name. The head may be shorter than 32
// bytes, so each branch makes sure of the bytes it reads or leaves that to its reader.
std::optional<HeaderSize> header_of(Pieces& f) {
    if (!f.ok()) return std::nullopt;
    const std::string head = f.at(0, 32);
    if (starts(head, "\x89PNG\r\n\x1a\n") && head.size() >= 24 && head.compare(12, 4, "IHDR") == 0)
        return sized(be(head, 16, 4), be(head, 20, 4));
    if (starts(head, "\xFF\xD8")) return jpeg(f);
    if ((starts(head, "GIF87a") || starts(head, "GIF89a")) && head.size() >= 10)
        return sized(le(head, 6, 2), le(head, 8, 2));
    if (head.size() >= 16 && starts(head, "RIFF") && head.compare(8, 4, "WEBP") == 0) return webp(head);
    if (starts(head, "BM") && head.size() >= 26) {
        // The 12-byte core header stores 16-bit dimensions; the later ones store signed 32-bit
        // numbers.
        if (le(head, 14, 4) == 12) return sized(le(head, 18, 2), le(head, 20, 2));
        const int32_t w = int32_t(le(head, 18, 4)), h = int32_t(le(head, 22, 4));
        // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32
        // bits.
        return sized(w, std::abs(int64_t(h)));  // negative: stored top down
    }
    if ((starts(head, "II") || starts(head, "MM")) && head.size() >= 8) return tiff(f, head);
    if (starts(head, std::string_view("\0\0\1\0", 4))) return ico(f);
    if (codec_detail::is_pnm(head)) {
        const std::optional<codec_detail::PnmHeader> pnm = codec_detail::pnm_header(f.at(0, 4096));
        return pnm ? sized(pnm->width, pnm->height) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<HeaderSize> read_header_size(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form reports failure without throwing; a directory, a pipe or a missing path
    // gives nullopt before anything is opened.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    Pieces f(path);
    return header_of(f);
}

std::optional<HeaderSize> header_size(const std::string& bytes) {
    Pieces f(bytes);
    return header_of(f);
}

// Estimates from chunk headers and keywords, without inflating anything, how many bytes the
// profile, XMP and EXIF text may take. A file that cannot be opened or is no PNG counts as 0.
int64_t png_metadata_bytes(const std::filesystem::path& path) {
    Pieces f(path);
    if (!f.ok() || !starts(f.at(0, 8), "\x89PNG\r\n\x1a\n")) return 0;
    // A chunk inflates to no more than the chunk limit, nor past deflate's 1032 to 1.
    const auto inflated = [](int64_t length) { return std::min(kMaxPngChunkBytes, length * 1032 + 1024); };
    // -1 means not met yet, which keeps a later duplicate from replacing the first; it is raised
    // to 0 when summed.
    int64_t icc = -1, xmp = -1, exif = -1;
    uint64_t at = 8;
    // The chunks' headers only; a file of more chunks than any real one is counted at the most.
    for (int n = 0; n < 100'000; ++n) {
        const std::string head = f.at(at, 8);
        if (head.size() < 8 || head.compare(4, 4, "IEND") == 0) return std::max<int64_t>(0, icc) + std::max<int64_t>(0, xmp) + std::max<int64_t>(0, exif);
        const int64_t length = be(head, 0, 4);
        const std::string type = head.substr(4);
        // Counts the compressed bytes as well as the inflated profile.
        if (type == "iCCP" && icc < 0) icc = std::min(kMaxPngChunkBytes, length) + inflated(length);
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && (xmp < 0 || exif < 0)) {
            // A PNG keyword has at most 79 bytes and a closing zero, so 80 bytes are enough to
            // hold it.
            const std::string start = f.at(at + 8, size_t(std::min<int64_t>(length, 80)));
            const std::string key = start.substr(0, start.find('\0'));
            // Plain text is copied as it stands; compressed text is inflated.
            const int64_t bytes = type == "tEXt" ? std::min(kMaxPngChunkBytes, length) : inflated(length);
            if (key == "XML:com.adobe.xmp" && xmp < 0) xmp = bytes;
            if (key == "Raw profile type exif" && exif < 0) exif = bytes;
        }
        // Length, type and checksum take 4 bytes each around the data, so even an empty chunk
        // moves the walk on.
        at += 12 + uint64_t(length);
    }
    return kMaxPngMetadataBytes;
}

}  // namespace raster
