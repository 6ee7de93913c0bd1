/*
 * Writes one-colour Display P3 JPEGs with camera EXIF and checks, through gtest expectations, what
 * another file kept of the profile, the colour and the location. display_p3_profile() supplies
 * both the embedded profile and the expected one, and the two must match byte for byte.
 */
#include "support/phone_photo.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "support/camera_exif.h"

#include <gtest/gtest.h>
#include <QColorSpace>

namespace testutil {

std::string display_p3_profile() { return QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString(); }

std::filesystem::path write_phone_photo(const std::filesystem::path& path, int width, int height,
                                        raster::Color colour) {
    raster::Image photo(width, height, raster::Mode::RGB, colour);
    photo.info().icc = display_p3_profile();
    photo.info().exif = camera_exif(width, height, std::nullopt);
    raster::save(photo, path, {.format = "JPEG", .quality = 95}, raster::WriteMode::Replace);
    return path;
}

void expect_keeps_p3(const std::filesystem::path& path, std::optional<raster::Color> colour, int tolerance) {
    SCOPED_TRACE(path.string());
    const raster::Image got = raster::decode_file(path);
    EXPECT_EQ(got.info().icc, display_p3_profile());
    if (!colour) return;
    // Converted to RGB so that a file decoded in another mode can be compared too; the centre of a
    // 96 x 64 picture is pixel (48, 32).
    const raster::Color c = raster::convert(got, raster::Mode::RGB).pixel(got.width() / 2, got.height() / 2);
    EXPECT_NEAR(c.r, colour->r, tolerance);
    EXPECT_NEAR(c.g, colour->g, tolerance);
    EXPECT_NEAR(c.b, colour->b, tolerance);
}

void expect_no_location(const std::filesystem::path& path, bool exif_kept) {
    SCOPED_TRACE(path.string());
    const auto tags = exif_tags_of_file(path);
    // rfind from position 0 can match only a prefix, so a key in the GPSInfo group fails, and so
    // does the GPSTag entry.
    for (const auto& [key, value] : tags)
        EXPECT_TRUE(key.rfind("Exif.GPSInfo.", 0) != 0 && key != "Exif.Image.GPSTag") << key;
    if (exif_kept) {
        // ASSERT leaves the function here, before at() could throw on a missing key.
        ASSERT_TRUE(tags.count("Exif.Image.Make"));
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Pindo");
    } else {
        EXPECT_TRUE(tags.empty());
    }
}

}  // namespace testutil
