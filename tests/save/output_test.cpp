#include "save/output.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "support/camera_exif.h"
#include "support/grey_key_png.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace {

using raster::Color;
using raster::Image;
using raster::Mode;
using save::formats::Format;
using save::output::Options;
using save::output::UnderAlpha;

// Left half fully transparent over a stored dark red, right half opaque blue.
Image half_clear() {
    return testutil::make_image(32, 16, Mode::RGBA,
                                [](int x, int) { return x < 16 ? Color(120, 10, 10, 0) : Color(0, 0, 255, 255); });
}

bool near(Color a, Color b, int tol = 8) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// What shows under transparency follows the options, in every format that drops the alpha.
TEST(OutputEncode, TransparencyFollowsTheOptions) {
    struct Case {
        const char* what;
        Format format;
        Options options;
        Mode mode;    // of the decoded file
        Color clear;  // what the transparent half decodes to
        int alpha;    // its alpha
    };
    const Color white(255, 255, 255), stored(120, 10, 10);
    for (const Case& c : std::vector<Case>{
             {"jpeg on white", Format::Jpeg, {}, Mode::RGB, white, 255},
             {"jpeg stored", Format::Jpeg, {.under_alpha = UnderAlpha::StoredColour}, Mode::RGB, stored, 255},
             {"lossy webp, alpha kept", Format::Webp, {.quality = 100}, Mode::RGBA, stored, 0},
             {"lossy webp on white", Format::Webp, {.quality = 100, .webp_alpha = false}, Mode::RGB, white, 255},
             {"lossy webp stored",
              Format::Webp,
              {.quality = 100, .under_alpha = UnderAlpha::StoredColour, .webp_alpha = false},
              Mode::RGB,
              stored,
              255},
             {"lossless webp", Format::Webp, {.webp_lossless = true, .webp_alpha = false}, Mode::RGBA, stored, 0},
             {"png", Format::Png, {}, Mode::RGBA, stored, 0},
         }) {
        const Image back = raster::decode(save::output::encode(half_clear(), c.format, c.options));
        EXPECT_EQ(back.mode(), c.mode) << c.what;
        const Color p = back.pixel(4, 8);
        if (c.alpha > 0) {
            EXPECT_TRUE(near(p, c.clear)) << c.what << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
        }
        if (back.mode() == Mode::RGBA) {
            EXPECT_EQ(p.a, c.alpha) << c.what;
        }
        EXPECT_TRUE(near(back.pixel(26, 8), Color(0, 0, 255))) << c.what;
    }
    // PNG gives back every pixel, the colour under the transparency included.
    EXPECT_TRUE(
        raster::pixels_equal(raster::decode(save::output::encode(half_clear(), Format::Png, {})), half_clear()));
}

// A grey picture whose one transparent grey is a key (1, 2, 4 and 8 bits, as
// libpng writes them) keeps every transparent pixel as PNG, in its own layout
// and in colour; where the output has no alpha, the key's pixels show what the
// rule says, and a WebP asked for no alpha gets none.
TEST(OutputEncode, AGreyKeyStaysTransparent) {
    for (const int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit grey");
        const Image src = raster::decode(testutil::grey_key_png(depth, 18, 12));
        for (const bool colour : {false, true}) {
            const testutil::GreyKeyCheck c = testutil::check_grey_key(
                raster::decode(save::output::encode(src, Format::Png, {.png_colour = colour})), depth);
            EXPECT_EQ(c.transparent, 72) << "in colour: " << colour;
            EXPECT_EQ(c.kept, c.transparent) << "in colour: " << colour;
            EXPECT_EQ(c.wrong_opaque, 0) << "in colour: " << colour;
        }
        const Image on_white = raster::decode(save::output::encode(src, Format::Jpeg, {.quality = 100}));
        EXPECT_TRUE(near(on_white.pixel(0, 0), Color(255, 255, 255), 12));  // (0, 0) is of the key
        const Image stored = raster::decode(save::output::encode(
            src, Format::Webp, {.quality = 100, .under_alpha = UnderAlpha::StoredColour, .webp_alpha = false}));
        EXPECT_EQ(stored.mode(), Mode::RGB);
        const int key_grey = testutil::grey_key(depth) * (255 / ((1 << depth) - 1));
        EXPECT_TRUE(near(stored.pixel(0, 0), Color::grey(uint8_t(key_grey)), 12));
    }
}

// PNG keeps the picture's own layout unless colour is asked for; EXIF and dpi only when asked.
TEST(OutputEncode, LayoutAndMetadataFollowTheOptions) {
    struct Case {
        Mode source;
        bool colour;
        Mode written;
    };
    for (const Case& c : std::vector<Case>{{Mode::L, false, Mode::L},
                                           {Mode::L, true, Mode::RGB},
                                           {Mode::LA, false, Mode::LA},
                                           {Mode::LA, true, Mode::RGBA},
                                           {Mode::RGBA, true, Mode::RGBA}}) {
        const Image img(6, 4, c.source, Color(90, 90, 90, 200));
        EXPECT_EQ(raster::decode(save::output::encode(img, Format::Png, {.png_colour = c.colour})).mode(), c.written)
            << int(c.source) << " " << c.colour;
    }

    Image tagged(8, 8, Mode::RGB, Color(10, 20, 30));
    tagged.info().exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x01\0\0\0\0\0\0", 26);
    for (const Format f : {Format::Jpeg, Format::Png, Format::Webp}) {
        EXPECT_TRUE(raster::decode(save::output::encode(tagged, f, {})).info().exif.empty()) << int(f);
        EXPECT_FALSE(raster::decode(save::output::encode(tagged, f, {.keep_exif = true})).info().exif.empty())
            << int(f);
        const auto dpi = raster::decode(save::output::encode(tagged, f, {.dpi = 300})).info().dpi;
        EXPECT_EQ(dpi.has_value(), f != Format::Webp) << int(f);
    }
}

// An opaque picture is written without its alpha band in every PNG route,
// with the same pixels; one pixel short of opaque keeps the band.
TEST(OutputEncode, OpaquePngDropsItsAlphaBand) {
    const auto speckled = [](Mode mode) {
        return testutil::make_image(40, 30, mode, [](int x, int y) {
            return Color(uint8_t(x * 6), uint8_t(y * 8), uint8_t((x * y) % 256), 255);
        });
    };
    struct Case {
        Mode source;
        bool colour;
        Mode opaque;       // written for the opaque picture
        Mode translucent;  // written when one pixel has alpha 254
    };
    for (const Case& c : std::vector<Case>{{Mode::RGBA, false, Mode::RGB, Mode::RGBA},
                                           {Mode::RGBA, true, Mode::RGB, Mode::RGBA},
                                           {Mode::LA, false, Mode::L, Mode::LA},
                                           {Mode::LA, true, Mode::RGB, Mode::RGBA}}) {
        for (const bool optimize : {false, true}) {
            SCOPED_TRACE(std::to_string(int(c.source)) + " colour " + std::to_string(c.colour) + " optimize " +
                         std::to_string(optimize));
            const Options options{.optimize = optimize, .png_colour = c.colour};
            Image img = speckled(c.source);
            const Image back = raster::decode(save::output::encode(img, Format::Png, options));
            EXPECT_EQ(back.mode(), c.opaque);
            EXPECT_TRUE(raster::pixels_equal(raster::convert(back, Mode::RGBA), raster::convert(img, Mode::RGBA)));
            img.mat().ptr<uint8_t>(29)[39 * img.channels() + img.channels() - 1] = 254;
            const Image kept = raster::decode(save::output::encode(img, Format::Png, options));
            EXPECT_EQ(kept.mode(), c.translucent);
            EXPECT_TRUE(raster::pixels_equal(raster::convert(kept, Mode::RGBA), raster::convert(img, Mode::RGBA)));
        }
    }
}

// A higher JPEG quality keeps more of the picture and costs more bytes, in
// the order of the qualities asked for.
TEST(OutputEncode, JpegQualityOrdersSizeAndFidelity) {
    const Image photo = testutil::make_image(160, 120, Mode::RGB, [](int x, int y) {
        const int n = int((x * 7919u + y * 104729u) % 23u);
        return Color(uint8_t(100 + 80 * std::sin(x * 0.11) + n), uint8_t(120 + 60 * std::cos(y * 0.07) - n),
                     uint8_t((x * y) % 200 + n));
    });
    size_t last_size = 0;
    double last_psnr = 0;
    for (const int quality : {10, 40, 70, 90, 98}) {
        SCOPED_TRACE(quality);
        const std::string jpeg = save::output::encode(photo, Format::Jpeg, {.quality = quality});
        const double psnr = cv::PSNR(raster::decode(jpeg).mat(), photo.mat());
        EXPECT_GT(jpeg.size(), last_size);
        EXPECT_GT(psnr, last_psnr);
        last_size = jpeg.size();
        last_psnr = psnr;
    }
}

// Which EXIF an output keeps, in every format that holds one: the camera's
// entries without any location, and sizes that state the pixels written; a
// block that cannot be read is not kept at all.
TEST(Output, KeptExifNeverSaysWhereThePictureWasTaken) {
    const std::string camera = testutil::camera_exif(64, 48, 6);
    const auto kept = testutil::exif_tags(save::output::kept_exif(camera, {32, 24}, {.drop_thumbnail = true}));
    EXPECT_EQ(kept.at("Exif.Image.Make"), "Pindo");
    EXPECT_EQ(kept.at("Exif.Image.Orientation"), "6");
    EXPECT_EQ(kept.at("Exif.Photo.PixelXDimension"), "32");
    EXPECT_EQ(kept.at("Exif.Image.ImageLength"), "24");
    EXPECT_FALSE(kept.count("Exif.Thumbnail.JPEGInterchangeFormat"));
    for (const auto& [key, value] : kept)
        EXPECT_TRUE(key.rfind("Exif.GPSInfo.", 0) != 0 && key != "Exif.Image.GPSTag") << key;
    EXPECT_EQ(save::output::kept_exif("", {1, 1}), "");
    EXPECT_EQ(save::output::kept_exif("not a TIFF structure", {1, 1}), "");

    Image photo(40, 30, Mode::RGB, Color(10, 20, 30));
    photo.info().exif = camera;
    for (const Format f : {Format::Jpeg, Format::Png, Format::Webp}) {
        SCOPED_TRACE(int(f));
        const auto tags =
            testutil::exif_tags(raster::decode(save::output::encode(photo, f, {.keep_exif = true})).info().exif);
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Pindo");
        EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), "40");
        EXPECT_FALSE(tags.count("Exif.GPSInfo.GPSLatitude"));
        EXPECT_FALSE(tags.count("Exif.Image.GPSTag"));
    }
}

}  // namespace
