/*
 * Builds an EXIF block in memory with exiv2 and reads tags back into a plain map. Both readers,
 * for a raw block and for a picture file, end in the same conversion, so their results can be
 * compared key by key.
 */
#include "support/camera_exif.h"

#include "raster/codec.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>

namespace testutil {

namespace {

// A key that occurs twice keeps its last value.
std::map<std::string, std::string> tags_of(const Exiv2::ExifData& data) {
    std::map<std::string, std::string> out;
    for (const auto& d : data) out[d.key()] = d.toString();
    return out;
}

}  // namespace

std::string camera_exif(int width, int height, std::optional<int> orientation) {
    Exiv2::ExifData d;
    d["Exif.Image.Make"] = "Pindo";
    // The integer type picks the tag's type: uint16_t is stored as SHORT, uint32_t below as LONG.
    if (orientation) d["Exif.Image.Orientation"] = uint16_t(*orientation);
    d["Exif.Image.ImageWidth"] = uint16_t(width);
    d["Exif.Image.ImageLength"] = uint16_t(height);
    d["Exif.Photo.PixelXDimension"] = uint32_t(width);
    d["Exif.Photo.PixelYDimension"] = uint32_t(height);
    d["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    d["Exif.GPSInfo.GPSLatitude"] = "37/1 33/1 59/1";
    d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    d["Exif.GPSInfo.GPSLongitude"] = "126/1 58/1 41/1";
    // Brings the longer side to about 16: 4000 x 3000 gives scale 250 and a 16 x 12 thumbnail. The
    // lower bounds of 1 prevent a division by zero and an empty side.
    const int scale = std::max(1, std::max(width, height) / 16);
    const std::string thumb = raster::encode(
        raster::Image(std::max(1, width / scale), std::max(1, height / scale), raster::Mode::RGB, raster::Color(200, 40, 40)),
        {.format = "JPEG"});
    Exiv2::ExifThumb(d).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.data()), long(thumb.size()));
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, d);
    return std::string(blob.begin(), blob.end());
}

std::map<std::string, std::string> exif_tags(const std::string& exif) {
    Exiv2::ExifData d;
    Exiv2::ExifParser::decode(d, reinterpret_cast<const Exiv2::byte*>(exif.data()), uint32_t(exif.size()));
    return tags_of(d);
}

std::map<std::string, std::string> exif_tags_of_file(const std::filesystem::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    return tags_of(image->exifData());
}

}  // namespace testutil
