/*
 * Chooses the decoder or encoder for a picture and holds the size and memory limits for decoding.
 * Decoding matches the leading bytes against known signatures and hands the whole buffer to one
 * decoder; the file variants first check and read the path. Encoding resolves a format name
 * instead, and saving writes the bytes it returns. Refusals are thrown as Error.
 */
#include "raster/codec.h"

#include "raster/codec_internal.h"
#include "raster/formats.h"

#include <algorithm>
#include <cstring>

namespace raster {

namespace codec_detail {

// The default allocator gives large stores huge pages (raster/stores.h).
cv::Mat new_pixels(int rows, int cols, int type) { return cv::Mat(rows, cols, type); }

// The sign test comes first because the division needs a non-zero height. The limit itself passes:
// at height 10,000 the quotient is 17,895, so that width is accepted and 17,896 is refused.
void check_size(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) throw Error("image file has no pixels");
    // Header fields reach 2^32 each: their product may not fit, so divide first.
    if (width > MAX_IMAGE_PIXELS / height)
        throw Error("image size (" + std::to_string(uint64_t(width) * uint64_t(height)) +
                    " pixels) exceeds limit of " +
                    std::to_string(MAX_IMAGE_PIXELS) + " pixels, could be decompression bomb DOS attack");
}

// A negative count is refused like one that is too large; exactly MAX_DECODE_BYTES passes.
void check_budget(int64_t bytes) {
    if (bytes < 0 || bytes > MAX_DECODE_BYTES)
        throw Error("image needs more memory to decode than the limit of " + std::to_string(MAX_DECODE_BYTES >> 20) +
                    " MiB, could be decompression bomb DOS attack");
}

}  // namespace codec_detail

using namespace codec_detail;

namespace {

// The length test keeps memcmp from reading past the end of a short file.
bool starts_with(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// The Qt reader name for the rarer formats recognised by their first bytes.
const char* qt_format(const std::string& b) {
    if (starts_with(b, "BM")) return "bmp";
    if (is_pnm(b))
        return b[1] == '1' || b[1] == '4' ? "pbm" : b[1] == '2' || b[1] == '5' ? "pgm" : "ppm";
    return nullptr;
}

}  // namespace

Image decode(const std::string& bytes) {
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return decode_gif(bytes);
    // RIFF is a container shared with other media, so the type at bytes 8..11 decides; the size
    // test ensures those bytes exist.
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.compare(8, 4, "WEBP") == 0)
        return decode_webp(bytes);
    // Classic TIFF (*) and BigTIFF (+) in both byte orders. The explicit length 4 matters, here
    // and for icons below: a plain literal would end at its first NUL, and "MM" alone would match.
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)) ||
        starts_with(bytes, std::string_view("II+\0", 4)) || starts_with(bytes, std::string_view("MM\0+", 4)))
        return decode_tiff(bytes);
    if (starts_with(bytes, std::string_view("\0\0\1\0", 4))) return decode_ico(bytes);
    if (const char* fmt = qt_format(bytes)) return decode_qt(bytes, fmt);
    throw Error("cannot identify image file");
}

void require_decodable(int64_t width, int64_t height, int64_t peak_bytes) {
    check_size(width, height);
    check_budget(peak_bytes);
}

void require_regular_file(const std::filesystem::path& path) {
    // A folder is left to read_file, which names the problem.
    std::error_code ec;
    // This overload reports failure through `ec` without throwing. A missing path or a failed
    // query passes, so returning does not mean the file can be read.
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
        !std::filesystem::is_directory(st))
        throw Error("not a regular file '" + path.string() + "'");
}

// An empty `least` means full size, and formats other than JPEG ignore it.
Image decode(const std::string& bytes, const LeastSize& least) {
    if (least && starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, &least);
    return decode(bytes);
}

Image decode_file(const std::filesystem::path& path, const LeastSize& least) {
    require_regular_file(path);
    const std::string bytes = read_file(path);
    // Only decoding is wrapped: it sees bytes alone, so the path is added here, while the check
    // above already names it. The error's kind is carried over.
    try {
        return decode(bytes, least);
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + " '" + path.string() + "'", e.kind());
    }
}

Image decode_file(const std::filesystem::path& path) { return decode_file(path, LeastSize{}); }

std::string encode(const Image& img, const EncodeOptions& opts) {
    require_nonempty(img, "encode");
    const std::optional<formats::Format> format = formats::named(opts.format);
    if (!format) throw Error("unknown file format '" + opts.format + "'");
    // There is no default case; a value outside the enumerators falls through to the throw below.
    switch (*format) {
    case formats::Format::Jpeg: return encode_jpeg(img, opts);
    case formats::Format::Png: return encode_png(img, opts);
    case formats::Format::Webp: return encode_webp(img, opts);
    case formats::Format::Gif: return encode_gif(img, opts);
    case formats::Format::Bmp: return encode_bmp(img, opts);
    case formats::Format::Tiff: return encode_tiff(img, opts);
    }
    throw Error("unknown file format '" + opts.format + "'");
}

void save(const Image& img, const std::filesystem::path& path, const EncodeOptions& opts, WriteMode mode) {
    // Encoding finishes before write_file is entered, so a failed encode leaves the target path
    // untouched.
    write_file(path, encode(img, opts), mode);
}

std::string format_for_extension(const std::string& ext) {
    const std::optional<formats::Format> format = formats::of_extension(ext);
    return format ? formats::codec(*format) : std::string();
}

}  // namespace raster
