#include "toolkit/imaging_qt.h"
#include "raster/convert.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace raster;
using features::imaging::pil_to_qpixmap;
using features::imaging::pil_to_qpixmap_fast;
using features::imaging::qimage_to_pil;

namespace {

QImage pixmap_pixels(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_RGBA8888); }

bool same_bytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) return false;
    return true;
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
    EXPECT_EQ(c.a, 128);
    EXPECT_NEAR(c.r, 200, 1);
    EXPECT_NEAR(c.g, 100, 1);
    EXPECT_NEAR(c.b, 50, 1);
    EXPECT_EQ(img.pixel(2, 1), Color(10, 250, 90, 255));
    EXPECT_EQ(img.pixel(1, 0).a, 0);
}

TEST(QImageToPil, OddWidthsAndTinyImagesHaveNoShear) {
    for (QSize size : {QSize(1, 1), QSize(3, 2), QSize(7, 5), QSize(13, 1)}) {
        for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_Grayscale8}) {
            QImage q(size, f);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) q.setPixelColor(x, y, QColor(x * 19, y * 40, (x + y) * 10));
            const Image img = qimage_to_pil(q);
            ASSERT_EQ(img.size(), cv::Size(size.width(), size.height()));
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QColor e = q.pixelColor(x, y);
                    EXPECT_EQ(img.pixel(x, y), Color(uint8_t(e.red()), uint8_t(e.green()), uint8_t(e.blue()), 255))
                        << x << "," << y << " format " << int(f);
                }
        }
    }
}

TEST(PilToQPixmap, BothPathsGiveTheSamePixelsForEveryMode) {
    Image palette = testutil::make_image(5, 3, Mode::P, [](int x, int y) { return Color::grey(uint8_t((x + y) % 3)); });
    palette.palette() = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    palette.info().transparency = Transparency{.index = 2};
    const Image images[] = {
        testutil::make_image(7, 3, Mode::RGBA, [](int x, int y) { return Color(uint8_t(x * 35), uint8_t(y * 80), 60, uint8_t(x * 40)); }),
        testutil::make_image(1, 1, Mode::RGB, [](int, int) { return Color(1, 2, 3); }),
        testutil::make_image(9, 4, Mode::L, [](int x, int y) { return Color::grey(uint8_t(x * 25 + y)); }),
        testutil::make_image(3, 3, Mode::LA, [](int x, int y) { return Color(uint8_t(x * 90), 0, 0, uint8_t(y * 120)); }),
        palette,
    };
    for (const Image& img : images) {
        SCOPED_TRACE(std::string(img.mode_name()));
        const QPixmap slow = pil_to_qpixmap(img), fast = pil_to_qpixmap_fast(img);
        EXPECT_TRUE(slow.hasAlphaChannel());
        EXPECT_TRUE(fast.hasAlphaChannel());
        EXPECT_EQ(slow.size(), QSize(img.width(), img.height()));
        EXPECT_TRUE(same_bytes(pixmap_pixels(slow), pixmap_pixels(fast)));
    }
    // The palette's transparent index shows as transparent.
    const QImage seen = pixmap_pixels(pil_to_qpixmap(palette));
    EXPECT_EQ(seen.pixelColor(2, 0).alpha(), 0);
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(255, 0, 0, 255));
}

TEST(PilToQPixmap, LaterChangesToTheImageDoNotReachThePixmap) {
    Image img(4, 4, Mode::RGBA, Color(10, 20, 30, 255));
    const QPixmap slow = pil_to_qpixmap(img), fast = pil_to_qpixmap_fast(img);
    img.set_pixel(0, 0, Color(255, 255, 255, 255));
    EXPECT_EQ(pixmap_pixels(slow).pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(pixmap_pixels(fast).pixelColor(0, 0), QColor(10, 20, 30));
}

TEST(PilToQPixmap, PicturesBeyondQtsDefaultReaderLimitStillConvert) {
    // 8300 x 8100 RGBA is about 257 MiB, just over Qt's default reader limit of 256 MiB.
    Image big(8300, 8100, Mode::RGBA, Color(1, 2, 3, 255));
    const QPixmap pm = pil_to_qpixmap(big);
    EXPECT_EQ(pm.size(), QSize(8300, 8100));
}
