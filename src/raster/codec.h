// Decoding and encoding picture files.
#pragma once

#include "raster/file_io.h"
#include "raster/image.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace raster {

// The largest number of pixels a non-RAW picture may have before it is refused
// as a decompression bomb (twice 89,478,485).
constexpr int64_t MAX_IMAGE_PIXELS = 178'956'970;

// The most memory one decode may hold at a time: the picture, the decoder's
// own buffers and any copy made on the way. Every decoder checks what a file's
// header asks for against this before allocating, so that a small hostile file
// cannot take gigabytes within the pixel limit.
constexpr int64_t MAX_DECODE_BYTES = int64_t(1536) << 20;

// Qt's image readers refuse allocations above a process-wide limit of their own
// (QImageReader::setAllocationLimit, in MiB, 256 by default). Wherever Qt
// decodes, it is set to this, which holds MAX_IMAGE_PIXELS at 4 bytes a pixel
// (Qt's 32-bit formats); the decode budget decides the rest.
constexpr int QT_ALLOCATION_LIMIT_MIB = int((MAX_IMAGE_PIXELS * 4 + (1 << 20) - 1) >> 20);

// Decodes a file by its content (PNG, JPEG, WebP, GIF first frame as "P", BMP,
// TIFF, ...) into the file's own mode, with EXIF, XMP, ICC, transparency and dpi
// in info(). Throws Error for a missing, unreadable, damaged or unknown file
// or one above MAX_IMAGE_PIXELS. Orientation is NOT applied here. The content
// alone decides, never a name or a stated type: every PNG stream, on its own
// or as an icon's entry, goes through the program's own bounded PNG decoder,
// and an icon decodes its largest entry.
Image decode_file(const std::filesystem::path& path);
Image decode(const std::string& bytes);

// The pixel size a picture file's header states, read from the file's first
// bytes by the program's own reader (every format decode reads: PNG, JPEG,
// GIF, WebP, BMP, TIFF and BigTIFF, ICO by the entry the decoder picks, PNM), without
// decoding, without any other reader or plugin seeing the file, and reading at
// most one segment (64 KiB) at a time wherever the header lies. `turned` is set
// when the file says it is stored turned a quarter (EXIF orientation 5..8 in
// JPEG and TIFF). nullopt for a file it cannot read or a format it does not
// know; a size is what the header says, not a promise that the file decodes.
struct HeaderSize {
    int64_t width = 0;
    int64_t height = 0;
    bool turned = false;
    bool reducible = false;  // a JPEG: a reducing decode (below) may hand over fewer pixels
};
std::optional<HeaderSize> read_header_size(const std::filesystem::path& path);
// The same read from a picture file's bytes in memory.
std::optional<HeaderSize> header_size(const std::string& bytes);

// Asked by a reducing decode once the file's header is read, with the
// picture's full size as it stands upright (`turned` when its EXIF orientation
// turns it a quarter): the least upright width and height the pixels handed
// over must keep.
using LeastSize = std::function<cv::Size(const HeaderSize& full)>;

// decode_file and decode, except that a JPEG may come out smaller: decoded
// at the smallest of libjpeg-turbo's DCT scales (n/8, n = 1..8) whose sides
// still hold what `least` asks, a fraction of the full decode's time and
// memory. Other formats decode at full size. The decode budget counts the
// reduced picture.
Image decode_file(const std::filesystem::path& path, const LeastSize& least);
Image decode(const std::string& bytes, const LeastSize& least);
// The width and height a reducing decode hands over for a picture of `full`
// size (either way up, as long as `least` is the same way up) asked to keep
// `least`: `full` itself unless full.reducible.
cv::Size reduced_size(const HeaderSize& full, cv::Size least);

// Throws Error, as the decoders do from a file's header, when a picture of
// `width` x `height` has no pixels or more than MAX_IMAGE_PIXELS, or when
// decoding it would hold more than MAX_DECODE_BYTES at its peak
// (`peak_bytes`): for the decoders outside this codec (camera RAW).
void require_decodable(int64_t width, int64_t height, int64_t peak_bytes);

// Throws Error when what stands at `path` (links followed) is neither a regular
// file nor missing: a device or a pipe under a picture's name would never end.
void require_regular_file(const std::filesystem::path& path);

struct EncodeOptions {
    std::string format = "PNG";  // "JPEG", "PNG", "WEBP", "GIF", "BMP", "TIFF"
    int quality = 75;            // JPEG / WebP quality 0..100
    bool optimize = false;       // JPEG: optimised Huffman tables; PNG: best compression
    bool progressive = false;    // JPEG
    int subsampling = -1;        // JPEG: -1 default (4:2:0), 0 = 4:4:4, 1 = 4:2:2, 2 = 4:2:0
    int compress_level = 6;      // PNG zlib level 0..9
    bool lossless = false;       // WebP
    int method = 4;              // WebP effort 0..6
    std::optional<std::array<double, 2>> dpi;  // JPEG JFIF density / PNG pHYs, only when set
    bool write_exif = true;      // write info().exif when present (JPEG, PNG, WebP)
    bool write_icc = true;       // write info().icc when present
};

// Encodes to the bytes of a file. Modes the format cannot hold are converted
// (JPEG: "RGBA" / "LA" / "P" lose alpha as the caller decides beforehand; an
// alpha image given to JPEG is an Error). GIF quantises with quantize().
std::string encode(const Image& img, const EncodeOptions& opts);
// Encodes and writes through write_file.
void save(const Image& img, const std::filesystem::path& path, const EncodeOptions& opts,
          WriteMode mode = WriteMode::CreateNew);

// Format name for a file extension (".jpg" -> "JPEG"), empty when unknown.
std::string format_for_extension(const std::string& ext);

// EXIF helpers (exiv2): read one tag as text, bring an EXIF block in line with
// the pixels it is written with, drop the Orientation tag from an XMP packet.
std::optional<int> exif_orientation(const std::string& exif);
// The text of tag `tag` of the first image directory (271 Make, 272 Model,
// 306 DateTime, ...), as stored (trailing NULs dropped); nullopt when the
// block cannot be read or lacks the tag. Throws Error when the tag holds
// something other than text.
std::optional<std::string> exif_text(const std::string& exif, int tag);
// What an EXIF block must change to describe the pixels it is written with.
struct ExifChanges {
    bool drop_orientation = false;           // the pixels are stored upright
    std::optional<std::array<int, 2>> size;  // their width and height: the dimension tags present follow it
    bool drop_thumbnail = false;             // the embedded preview shows other pixels
    bool drop_gps = false;                   // every GPS tag: where the picture was taken
};
// The block with `changes` made; the block itself when it cannot be read or
// nothing in it changes. GPS tags that cannot be dropped take the whole block
// with them: what is left then is a block of the orientation alone, when one
// is kept and turns the pixels, or nothing.
std::string exif_changed(const std::string& exif, const ExifChanges& changes);
// Whether `exif` is a block exiv2 can read (what exif_changed can change).
bool exif_readable(const std::string& exif);
std::string xmp_without_orientation(const std::string& xmp);

// A JPEG file's markers, read and rewritten without decoding. The EXIF block
// (without its "Exif\0\0" prefix) of the file's first EXIF segment; empty
// when it has none. Throws Error for bytes that do not start as a JPEG file.
std::string jpeg_exif(const std::string& jpeg);
// The JPEG file `jpeg` with `exif` as its only EXIF block (none when empty):
// its compressed picture and every segment a decoder reads byte for byte
// (tables, frame, scans, restart interval), with the JFIF, Adobe and ICC
// profile segments; no other application segment (XMP, maker data), no
// comment and nothing after the end of the picture. The pixels it decodes to
// are the source's. Throws Error for a damaged file or a block too long for
// one segment.
std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif);

}  // namespace raster
