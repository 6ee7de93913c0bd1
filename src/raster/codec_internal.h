// Shared between the per-format codec files; not part of the raster interface.
#pragma once

#include "raster/codec.h"

#include <cstdint>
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

// `least`, when set, lets the decoder reduce the picture (see raster::LeastSize).
Image decode_jpeg(const std::string& bytes, const LeastSize* least = nullptr);
Image decode_png(const std::string& bytes);
Image decode_webp(const std::string& bytes);
Image decode_gif(const std::string& bytes);
Image decode_tiff(const std::string& bytes);
// BMP and the few other formats Qt's readers know; `format` is Qt's name ("bmp", "ico", ...).
Image decode_qt(const std::string& bytes, const char* format);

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

// EXIF (TIFF structure) and XMP read by exiv2 from a whole file in memory, for
// containers whose own reader does not hand them over (TIFF).
void read_metadata_exiv2(const std::string& bytes, Info& info);

}  // namespace raster::codec_detail
