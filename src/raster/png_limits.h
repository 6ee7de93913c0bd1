// The bounds every libpng reader of the program applies to outside PNG streams
// (the PNG decoder and the PNG optimiser).
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace raster {

// The most libpng allocates for one chunk (text, profile, palette, ...) or for
// the inflated content of a compressed one.
inline constexpr int64_t kMaxPngChunkBytes = int64_t(32) << 20;

// The most a PNG decode holds for metadata besides its pixels: the ICC
// profile's chunk and its inflated profile, and the two texts the decoder
// inflates (the XMP packet and the EXIF text).
inline constexpr int64_t kMaxPngMetadataBytes = 4 * kMaxPngChunkBytes;

// What decoding the PNG file at `path` may hold for its metadata, from its
// chunk headers (a few bytes each): at most kMaxPngMetadataBytes.
int64_t png_metadata_bytes(const std::filesystem::path& path);

// Sets the chunk size, chunk count and picture size limits on a read struct.
void limit_png_reader(png_structp png);

// An upper bound on the bytes the image data (IDAT) of the PNG stream `png`
// can inflate to: deflate expands at most 1032 to 1. A header that claims more
// raw bytes than this belongs to a damaged or hostile file. -1 when a chunk
// other than IDAT claims more bytes than follow it: libpng allocates such a
// chunk whole before it finds the stream too short.
int64_t png_inflate_bound(const std::string& png);

}  // namespace raster
