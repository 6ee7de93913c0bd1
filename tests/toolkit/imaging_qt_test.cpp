/*
 * Checks the way between raster images and Qt's QImage and QPixmap: pixels, alpha, row layout,
 * icon scaling and colour profiles. The pixmap tests compare the direct conversions with a
 * reference that goes through an in-memory PNG, and the icon test compares with what QIcon itself
 * paints. pixmap_pixels() first brings pixmaps to one straight-alpha format, which lets
 * same_bytes() compare them row by row. The last tests follow a colour space from Qt into the
 * image's ICC profile and back, and through in_one_colour_space(), which settles on one profile
 * for several pictures.
 */
#include "toolkit/imaging_qt.h"
#include "raster/codec.h"
#include "raster/convert.h"

#include "support/test_util.h"

#include <QColorSpace>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QIcon>

using namespace raster;
using toolkit::imaging::icon_image;
using toolkit::imaging::icon_pixmap;
using toolkit::imaging::pil_to_qimage;
using toolkit::imaging::pil_to_qpixmap;
using toolkit::imaging::pil_to_qpixmap_fast;
using toolkit::imaging::qimage_to_pil;

namespace {

// A pixmap's own format may be premultiplied or order its channels differently, so bytes can be
// compared only after this conversion.
QImage pixmap_pixels(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_RGBA8888); }

// Expects formats of four bytes per pixel. A different format counts as unequal even when the
// colours match, so pil_to_qimage() has to deliver RGBA8888 itself to pass the comparison below.
bool same_bytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    // Rows are compared one at a time over width * 4 bytes, which leaves out padding at the end of
    // a scan line.
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
    return true;
}

// How pixmaps were made before: the picture as RGBA through an in-memory PNG.
QImage png_round_trip_image(const Image& img) {
    const std::string png = encode(convert(img, Mode::RGBA), {.format = "PNG", .compress_level = 1});
    // fromRawData does not copy, so png must stay alive while fromData decodes; the returned
    // QImage has its own pixels.
    return QImage::fromData(QByteArray::fromRawData(png.data(), qsizetype(png.size())), "PNG");
}

QPixmap png_round_trip(const Image& img) {
    // Without this flag Qt may drop the alpha channel of a picture whose pixels are all opaque.
    return QPixmap::fromImage(png_round_trip_image(img), Qt::NoOpaqueDetection);
}

std::vector<Image> every_mode() {
    Image palette = testutil::make_image(5, 3, Mode::P, [](int x, int y) { return Color::grey(uint8_t((x + y) % 3)); });
    palette.palette() = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    palette.info().transparency = Transparency{.index = 2};
    Image deep(6, 4, Mode::I16);
    // Writes the 16-bit samples straight into the matrix, row index first. The largest is 5 * 9000
    // + 3 * 1700 = 50100, so none wraps.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) deep.mat().at<uint16_t>(y, x) = uint16_t(x * 9000 + y * 1700);
    // The order matters: the pixmap test below picks the palette picture as images[4].
    return {
        testutil::make_image(7, 3, Mode::RGBA,
                             [](int x, int y) { return Color(uint8_t(x * 35), uint8_t(y * 80), 60, uint8_t(x * 40)); }),
        testutil::make_image(1, 1, Mode::RGB, [](int, int) { return Color(1, 2, 3); }),
        testutil::make_image(9, 4, Mode::L, [](int x, int y) { return Color::grey(uint8_t(x * 25 + y)); }),
        testutil::make_image(3, 3, Mode::LA,
                             [](int x, int y) { return Color(uint8_t(x * 90), 0, 0, uint8_t(y * 120)); }),
        palette,
        deep,
    };
}

}  // namespace

TEST(QImageToPil, PremultipliedSourcesComeOutStraight) {
    QImage q(3, 2, QImage::Format_ARGB32_Premultiplied);
    q.fill(Qt::transparent);
    q.setPixelColor(0, 0, QColor(200, 100, 50, 128));
    q.setPixelColor(2, 1, QColor(10, 250, 90, 255));
    const Image img = qimage_to_pil(q);
    ASSERT_EQ(img.mode(), Mode::RGBA);
    const Color c = img.pixel(0, 0);
    // At alpha 128 a red of 200 is stored as about 100 and comes back as about 199, hence the
    // tolerance of 1 for the colours. Alpha itself must be exact, and so must the opaque pixel.
    EXPECT_EQ(c.a, 128);
    EXPECT_NEAR(c.r, 200, 1);
    EXPECT_NEAR(c.g, 100, 1);
    EXPECT_NEAR(c.b, 50, 1);
    EXPECT_EQ(img.pixel(2, 1), Color(10, 250, 90, 255));
    // A fully transparent pixel keeps no colour when premultiplied, so only its alpha is checked.
    EXPECT_EQ(img.pixel(1, 0).a, 0);
}

TEST(QImageToPil, OddWidthsAndTinyImagesHaveNoShear) {
    for (QSize size : {QSize(1, 1), QSize(3, 2), QSize(7, 5), QSize(13, 1)}) {
        for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_Grayscale8}) {
            // QImage pads scan lines to four bytes: three RGB888 pixels take 9 bytes but the next
            // row starts at 12. Reading the rows as tightly packed would shift each one further.
            QImage q(size, f);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) q.setPixelColor(x, y, QColor(x * 19, y * 40, (x + y) * 10));
            const Image img = qimage_to_pil(q);
            ASSERT_EQ(img.size(), cv::Size(size.width(), size.height()));
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    // Read back from q instead of recomputed, because Grayscale8 has already
                    // turned the colour into a grey.
                    const QColor e = q.pixelColor(x, y);
                    EXPECT_EQ(img.pixel(x, y), Color(uint8_t(e.red()), uint8_t(e.green()), uint8_t(e.blue()), 255))
                        << x << "," << y << " format " << int(f);
                }
        }
    }
}

TEST(PilToQPixmap, SamePixelsAsThePngRoundTripForEveryMode) {
    const std::vector<Image> images = every_mode();
    for (const Image& img : images) {
        SCOPED_TRACE(std::string(img.mode_name()));
        const QPixmap old = png_round_trip(img), direct = pil_to_qpixmap(img), fast = pil_to_qpixmap_fast(img);
        // Holds for opaque pictures too, such as the RGB and L ones.
        EXPECT_TRUE(direct.hasAlphaChannel());
        EXPECT_EQ(direct.size(), QSize(img.width(), img.height()));
        EXPECT_TRUE(same_bytes(pixmap_pixels(old), pixmap_pixels(direct)));
        EXPECT_TRUE(same_bytes(pixmap_pixels(old), pixmap_pixels(fast)));
        // The QImage is the straight-alpha picture the PNG held, before any premultiplying.
        EXPECT_TRUE(same_bytes(png_round_trip_image(img).convertToFormat(QImage::Format_RGBA8888), pil_to_qimage(img)));
    }
    const Image& palette = images[4];
    // The palette's transparent index shows as transparent.
    const QImage seen = pixmap_pixels(pil_to_qpixmap(palette));
    // The index is (x + y) % 3, so (2, 0) shows the transparent entry 2 and (0, 0) the red entry
    // 0.
    EXPECT_EQ(seen.pixelColor(2, 0).alpha(), 0);
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(255, 0, 0, 255));
}

TEST(PilToQPixmap, LaterChangesToTheImageDoNotReachThePixmap) {
    Image img(4, 4, Mode::RGBA, Color(10, 20, 30, 255));
    // Both are made before the pixel changes; a pixmap that still used the image's buffer would
    // turn white at (0, 0).
    const QPixmap slow = pil_to_qpixmap(img), fast = pil_to_qpixmap_fast(img);
    img.set_pixel(0, 0, Color(255, 255, 255, 255));
    EXPECT_EQ(pixmap_pixels(slow).pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(pixmap_pixels(fast).pixelColor(0, 0), QColor(10, 20, 30));
}

TEST(PilToQPixmap, PicturesBeyondQtsDefaultReaderLimitStillConvert) {
    // 8300 x 8100 RGBA is about 257 MiB, just over Qt's default reader limit of 256 MiB.
    Image big(8300, 8100, Mode::RGBA, Color(1, 2, 3, 255));
    const QPixmap pm = pil_to_qpixmap(big);
    // The size is enough to tell: a picture the reader refuses would end as a null pixmap of size
    // 0 x 0.
    EXPECT_EQ(pm.size(), QSize(8300, 8100));
}

TEST(IconImage, ShowsWhatQIconPaintsOfTheFullPixmap) {
    // Opaque and translucent pictures, wider and taller than the box, and one
    // that fits and stays as it is.
    const Image images[] = {
        testutil::noise_image(900, 500),
        convert(testutil::noise_image(301, 777), Mode::L),
        testutil::make_image(
            640, 480, Mode::RGBA,
            [](int x, int y) { return Color(uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(x + y)); }),
        testutil::noise_image(90, 60),
    };
    // The proportions are kept inside the box, so 640 x 480 becomes 140 x 105, while 90 x 60
    // already fits and is not enlarged.
    const QSize box(140, 140);
    for (const Image& img : images) {
        SCOPED_TRACE(std::to_string(img.width()) + "x" + std::to_string(img.height()));
        // The reference: QIcon gets the full-size pixmap and does the scaling itself.
        // icon_pixmap() must reach the same bytes from the image.
        const QPixmap painted = QIcon(pil_to_qpixmap(img)).pixmap(box);
        const QPixmap held = icon_pixmap(img, box);
        EXPECT_LE(held.width(), box.width());
        EXPECT_LE(held.height(), box.height());
        EXPECT_TRUE(held.hasAlphaChannel());
        EXPECT_TRUE(same_bytes(pixmap_pixels(painted), pixmap_pixels(held)));
        // Handing QIcon the small pixmap shows the same again.
        EXPECT_TRUE(same_bytes(pixmap_pixels(painted), pixmap_pixels(QIcon(held).pixmap(box))));
    }
    EXPECT_EQ(icon_image(testutil::noise_image(90, 60), box).size(), QSize(90, 60));
}

// What the screen is given is sRGB: a Display P3 red is converted to the sRGB
// red a colour-managed viewer shows (saturated beyond what the numbers say in
// sRGB); pictures without a profile or in sRGB keep their numbers.
TEST(PilToQImage, ProfiledPicturesAreShownInSrgb) {
    struct Case {
        QColorSpace space;  // invalid: no profile
        QColor expected;
    };
    const Case cases[] = {
        {QColorSpace(), QColor(219, 60, 30)},
        {QColorSpace(QColorSpace::SRgb), QColor(219, 60, 30)},
        {QColorSpace(QColorSpace::DisplayP3), QColor(239, 35, 0)},
    };
    for (const Case& c : cases) {
        raster::Image pic(64, 48, raster::Mode::RGB, raster::Color(219, 60, 30));
        // The first case leaves the profile unset, which must give the same numbers as an explicit
        // sRGB profile.
        if (c.space.isValid()) pic.info().icc = c.space.iccProfile().toStdString();
        // The two boxes cover both ways through icon_image: 32 shrinks the 64 x 48 picture to 32 x
        // 24, and 100 leaves its size alone. The colour has to be converted in either case.
        const std::vector<QImage> shown = {toolkit::imaging::pil_to_qimage(pic),
                                           toolkit::imaging::pil_to_qpixmap(pic).toImage(),
                                           toolkit::imaging::icon_image(pic, QSize(32, 32)),
                                           toolkit::imaging::icon_image(pic, QSize(100, 100))};
        for (const QImage& img : shown) {
            SCOPED_TRACE(c.space.description().toStdString() + " " + std::to_string(img.width()));
            const QColor got = img.pixelColor(img.width() / 2, img.height() / 2);
            // In the Display P3 case blue comes out slightly negative in sRGB and is cut to 0,
            // while red rises from 219 to 239. The tolerance of 4 leaves room for rounding.
            EXPECT_NEAR(got.red(), c.expected.red(), 4);
            EXPECT_NEAR(got.green(), c.expected.green(), 4);
            EXPECT_NEAR(got.blue(), c.expected.blue(), 4);
        }
    }
}

// A picture that comes in through Qt in another colour space keeps it as its
// profile; sRGB, or none, adds nothing.
TEST(QImageToPil, AColourSpaceOtherThanSrgbBecomesTheProfile) {
    QImage q(4, 4, QImage::Format_RGB32);
    q.fill(qRgb(200, 100, 50));
    EXPECT_TRUE(qimage_to_pil(q).info().icc.empty());
    q.setColorSpace(QColorSpace::SRgb);
    EXPECT_TRUE(qimage_to_pil(q).info().icc.empty());
    // setColorSpace only labels the picture and converts nothing, which is why the pixel below
    // still reads (200, 100, 50).
    q.setColorSpace(QColorSpace::DisplayP3);
    const Image p3 = qimage_to_pil(q);
    // The profile is parsed back and compared as a colour space, so its exact bytes do not matter.
    EXPECT_EQ(QColorSpace::fromIccProfile(QByteArray::fromStdString(p3.info().icc)),
              QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(p3.pixel(1, 1), Color(200, 100, 50, 255));
}

// Pictures to combine keep a profile they share; of different spaces, they are
// brought to sRGB and the result says sRGB.
TEST(InOneColourSpace, SharedProfilesStayAndMixedOnesBecomeSrgb) {
    const std::string p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString();
    const std::string srgb = QColorSpace(QColorSpace::SRgb).iccProfile().toStdString();
    Image wide(3, 3, Mode::RGB, Color(200, 100, 50));
    wide.info().icc = p3;
    // Has no profile, so its numbers are taken as sRGB when it meets a picture in another space.
    const Image plain(3, 3, Mode::RGB, Color(10, 200, 10));

    const auto same = toolkit::imaging::in_one_colour_space({wide, wide});
    EXPECT_EQ(same.icc, p3);
    // With a shared profile the pixels are not converted, and pictures keep the order they were
    // passed in.
    EXPECT_TRUE(pixels_equal(same.pictures[1], wide));
    EXPECT_EQ(toolkit::imaging::in_one_colour_space({plain, plain}).icc, "");
    // An empty list is valid input and gives an empty list back.
    EXPECT_TRUE(toolkit::imaging::in_one_colour_space({}).pictures.empty());

    const auto mixed = toolkit::imaging::in_one_colour_space({wide, plain});
    EXPECT_EQ(mixed.icc, srgb);
    // The expected colour comes from Qt's own transform between the two spaces; a difference of 2
    // per channel is allowed.
    const QRgb want =
        QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(qRgb(200, 100, 50));
    const Color c = mixed.pictures[0].pixel(1, 1);
    EXPECT_NEAR(c.r, qRed(want), 2);
    EXPECT_NEAR(c.g, qGreen(want), 2);
    EXPECT_NEAR(c.b, qBlue(want), 2);
    // Already in sRGB terms, so the numbers must stay exact while its neighbour's change.
    EXPECT_EQ(mixed.pictures[1].pixel(1, 1), Color(10, 200, 10, 255));
    // The profile is set on each picture as well as on the result, so a picture used by itself is
    // still read correctly.
    for (const Image& p : mixed.pictures) EXPECT_EQ(p.info().icc, srgb);
}
