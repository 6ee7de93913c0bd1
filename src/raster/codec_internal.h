// Shared between the per-format codec files; not part of the raster interface.
#pragma once

#include "raster/codec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace raster::codec_detail {

// An uninitialised pixel store for a decoder to fill (large ones on huge
// pages, see raster/stores.h).
cv::Mat new_pixels(int rows, int cols, int type);

// Refuses a picture whose header claims more than MAX_IMAGE_PIXELS (or no pixels).
void check_size(int64_t width, int64_t height);

// Refuses a decode that would hold more than MAX_DECODE_BYTES at once
// (`bytes` is what it needs at its peak; negative counts as too much).
void check_budget(int64_t bytes);

// The unsigned number of `bytes` bytes (1..4) at `at` in `s`, big-endian or
// little-endian, as file headers store them; `s` must hold them.
inline uint32_t be(std::string_view s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}
inline uint32_t le(std::string_view s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

// Whether a file's first bytes start a Netpbm picture ("P1".."P6" and white space).
inline bool is_pnm(std::string_view b) {
    return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
           (b[2] == ' ' || (b[2] >= '\t' && b[2] <= '\r'));
}

// A Netpbm header: the kind ('1'..'6'), width, height, largest sample (1 for
// bitmaps) and where the samples start.
struct PnmHeader {
    char kind = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t maxval = 1;
    size_t data_at = 0;
};
// Reads a header from the file's first bytes: the numbers between white
// space and "#" comments. nullopt when they do not hold one.
std::optional<PnmHeader> pnm_header(std::string_view head);

// `least`, when set, lets the decoder reduce the picture (see raster::LeastSize).
Image decode_jpeg(const std::string& bytes, const LeastSize* least = nullptr);
Image decode_png(const std::string& bytes);
Image decode_webp(const std::string& bytes);
Image decode_gif(const std::string& bytes);
Image decode_tiff(const std::string& bytes);
// BMP and the few other formats Qt's readers know; `format` is Qt's name ("bmp", "pgm", ...).
Image decode_qt(const std::string& bytes, const char* format);
Image decode_ico(const std::string& bytes);

// The bytes of a file at `offset`, at most `length` of them (fewer past its end).
using ReadAt = std::function<std::string(uint64_t offset, size_t length)>;

// The picture of an ICO file that the decoder reads: where its entry lies,
// whether it is a PNG stream (else a bitmap without its file header), and the
// size its own header states. nullopt when the file is no icon or its chosen
// entry states no size.
struct IcoPicture {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool png = false;
    int64_t width = 0;
    int64_t height = 0;
};
std::optional<IcoPicture> ico_picture(const ReadAt& read);

std::string encode_jpeg(const Image& img, const EncodeOptions& opts);
std::string encode_png(const Image& img, const EncodeOptions& opts);
std::string encode_webp(const Image& img, const EncodeOptions& opts);
std::string encode_gif(const Image& img, const EncodeOptions& opts);
std::string encode_bmp(const Image& img, const EncodeOptions& opts);
std::string encode_tiff(const Image& img, const EncodeOptions& opts);

// EXIF blocks travel with or without the "Exif\0\0" prefix depending on the
// container; inside the program they never carry it.
inline constexpr std::string_view kExifPrefix{"Exif\0\0", 6};
inline std::string strip_exif_prefix(std::string s) {
    if (s.size() >= kExifPrefix.size() && std::string_view(s).substr(0, kExifPrefix.size()) == kExifPrefix)
        s.erase(0, kExifPrefix.size());
    return s;
}

// An ICC profile travels in JPEG APP2 segments, each opening with this, its
// number (1..N) and the count N.
inline constexpr std::string_view kIccPrefix{"ICC_PROFILE\0", 12};

// What a JPEG file's segments hold for its decoder, read from its bytes in one
// pass before libjpeg reads them, so that libjpeg keeps none of them: the
// metadata of the segments before the first scan, and the work of every scan.
struct JpegSegments {
    std::string exif;       // the first EXIF block, without its prefix
    std::string xmp;        // the first XMP packet
    std::string icc;        // the ICC chunks 1..N joined; empty when one is missing
    int64_t scan_work = 0;  // jpeg_scan_work summed over the scans
};
JpegSegments read_jpeg_segments(std::string_view bytes);

// What setting up one scan costs the decoder (reading its header, building its
// Huffman tables, its state), in the time it takes to decode this many blocks:
// measured at about 25 with small tables, more with the largest ones. Tiny
// pictures of many thousands of scans count by it.
inline constexpr int64_t kJpegScanSetupWork = 512;
// The work of one scan over `blocks` blocks.
int64_t jpeg_scan_work(int64_t blocks);
// The most scan work a decode may do: as many blocks as 24 scans over one
// band of a picture at the pixel limit. A progressive photo of about ten scans
// there decodes 8 (4:2:0 colour) to 14 (4:4:4) such passes, a four-band one
// of libjpeg's standard script 24; a few hundred scans over a large flat
// picture, minutes of work in a few hundred kilobytes, are refused.
inline constexpr int64_t MAX_JPEG_SCAN_WORK = 24 * (MAX_IMAGE_PIXELS / 64);

// EXIF (TIFF structure) and XMP read by exiv2 from a whole file in memory, for
// containers whose own reader does not hand them over (TIFF).
void read_metadata_exiv2(const std::string& bytes, Info& info);

}  // namespace raster::codec_detail
