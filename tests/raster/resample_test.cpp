#include "raster/resample.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace raster;
using testutil::make_image;

namespace {

Image grey_ramp(int w, int h) {
    return make_image(w, h, Mode::L, [w](int x, int y) { return Color::grey(uint8_t(y * w + x)); });
}

}  // namespace

TEST(Resample, NearestTakesThePixelUnderEachCentre) {
    const Image src = grey_ramp(4, 4);
    const Image down = resize(src, 2, 2, Filter::Nearest);
    // Centres 0.5 and 1.5 of the output land at 1.0 and 3.0 of the source.
    EXPECT_EQ(down.pixel(0, 0).r, 5);
    EXPECT_EQ(down.pixel(1, 0).r, 7);
    EXPECT_EQ(down.pixel(0, 1).r, 13);
    EXPECT_EQ(down.pixel(1, 1).r, 15);

    const Image up = resize(grey_ramp(2, 1), 5, 1, Filter::Nearest);
    const int expect[5] = {0, 0, 1, 1, 1};  // centres at 0.2, 0.6, 1.0, 1.4, 1.8
    for (int x = 0; x < 5; ++x) EXPECT_EQ(up.pixel(x, 0).r, expect[x]) << x;
}

TEST(Resample, BoxShrinkByWholeFactorsIsTheRoundedMean) {
    const Image src = make_image(4, 2, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 10 + y), uint8_t(200 - x), uint8_t((x + y) % 2 ? 255 : 0));
    });
    const Image two = resize(src, 2, 1, Filter::Box);
    // Left block: x 0..1, y 0..1. R = (0 + 1 + 10 + 11) / 4 = 5.5 -> 6; G = 199.5 -> 200; B = 127.5 -> 128.
    EXPECT_EQ(two.pixel(0, 0), Color(6, 200, 128));
    // Right block: R = (20 + 21 + 30 + 31) / 4 = 25.5 -> 26; G = (198 * 2 + 197 * 2) / 4 = 197.5 -> 198.
    EXPECT_EQ(two.pixel(1, 0), Color(26, 198, 128));

    const Image big = grey_ramp(8, 8);
    const Image four = resize(big, 2, 2, Filter::Box);
    // Mean of a 4 x 4 block of the ramp y*8+x starting at (bx, by): 8*by + bx + 13.5 -> rounded half up.
    EXPECT_EQ(four.pixel(0, 0).r, 14);
    EXPECT_EQ(four.pixel(1, 0).r, 18);
    EXPECT_EQ(four.pixel(0, 1).r, 46);
    EXPECT_EQ(four.pixel(1, 1).r, 50);
}

TEST(Resample, FlatImagesStayFlat) {
    const Filter filters[] = {Filter::Box, Filter::Bilinear, Filter::Hamming, Filter::Bicubic, Filter::Lanczos};
    const cv::Size sizes[] = {{37, 23}, {3, 100}, {200, 7}, {1, 1}, {41, 41}};
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA}) {
        const Image flat(41, 41, mode, Color(3, 128, 254, 77));
        for (Filter f : filters)
            for (cv::Size s : sizes) {
                const Image out = resize(flat, s.width, s.height, f);
                ASSERT_EQ(out.size(), s);
                ASSERT_EQ(out.mode(), mode);
                EXPECT_TRUE(pixels_equal(out, Image(s.width, s.height, mode, Color(3, 128, 254, 77))))
                    << mode_name(mode) << " filter " << int(f) << " to " << s;
            }
    }
    const Image deep(20, 20, Mode::I16, Color::grey(200));
    const Image out = resize(deep, 7, 33);
    EXPECT_EQ(out.mode(), Mode::I16);
    EXPECT_TRUE(pixels_equal(out, Image(7, 33, Mode::I16, Color::grey(200))));
    // 32-bit samples beyond float's 24-bit mantissa survive.
    const Image wide(cv::Mat(20, 20, CV_32SC1, cv::Scalar(100000007)), Mode::I);
    EXPECT_EQ(resize(wide, 9, 31).samples(4, 30)[0], 100000007.0);
}

TEST(Resample, TransparentPixelsDoNotBleed) {
    // Fully transparent red on the left, opaque blue on the right.
    const Image src = make_image(64, 16, Mode::RGBA, [](int x, int) {
        return x < 32 ? Color(255, 0, 0, 0) : Color(0, 0, 255, 255);
    });
    for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos})
        for (cv::Size s : {cv::Size(13, 5), cv::Size(150, 30), cv::Size(40, 3)}) {
            const Image out = resize(src, s.width, s.height, f);
            int partial = 0;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const Color c = out.pixel(x, y);
                    if (c.a == 0) continue;
                    partial += c.a < 255;
                    ASSERT_EQ(c, Color(0, 0, 255, c.a)) << "at " << x << "," << y << " filter " << int(f);
                }
            EXPECT_GT(partial, 0);  // the edge really was blended
        }
    const Image la = make_image(20, 4, Mode::LA, [](int x, int) {
        return x < 10 ? Color(255, 0, 0, 0) : Color(40, 0, 0, 255);
    });
    const Image out = resize(la, 7, 4);
    for (int x = 0; x < 7; ++x)
        if (out.pixel(x, 0).a > 0) {
            EXPECT_EQ(out.pixel(x, 0).r, 40) << x;
        }
}

TEST(Resample, PaletteAndBilevelUseNearest) {
    Image p = make_image(6, 4, Mode::P, [](int x, int y) { return Color::grey(uint8_t((x + y) % 3)); });
    p.palette() = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    p.info().transparency = Transparency{.index = 2};
    const Image out = resize(p, 3, 2, Filter::Lanczos);
    EXPECT_EQ(out.mode(), Mode::P);
    EXPECT_EQ(out.palette(), p.palette());
    ASSERT_TRUE(out.has_transparency());
    EXPECT_EQ(out.info().transparency->index, 2);
    EXPECT_TRUE(pixels_equal(out, resize(p, 3, 2, Filter::Nearest)));
    EXPECT_EQ(out.pixel(1, 0).r, (3 + 1) % 3);  // source pixel (3, 1)
    EXPECT_EQ(out.pixel(2, 1).r, (5 + 3) % 3);  // source pixel (5, 3)

    const Image one = make_image(4, 4, Mode::One, [](int x, int) { return Color::grey(x % 2 ? 255 : 0); });
    const Image half = resize(one, 2, 2, Filter::Lanczos);
    EXPECT_EQ(half.mode(), Mode::One);
    EXPECT_EQ(half.pixel(0, 0).r, 255);  // source column 1
}

TEST(Resample, KeepsMetadataAndCopiesAtTheSameSize) {
    Image src = grey_ramp(5, 3);
    src.info().exif = "MM\0*";
    src.info().dpi = std::array<double, 2>{72, 72};
    const Image same = resize(src, 5, 3);
    EXPECT_FALSE(same.same_pixels(src));
    EXPECT_TRUE(pixels_equal(same, src));
    const Image half = resize(src, 2, 2);
    EXPECT_EQ(half.info().exif, src.info().exif);
    EXPECT_EQ(half.info().dpi, src.info().dpi);
    EXPECT_THROW(resize(src, 0, 3), Error);
    EXPECT_THROW(resize(Image(), 3, 3), Error);
    EXPECT_THROW(resize_box(src, 2, 2, -1, 0, 3, 3), Error);
    EXPECT_THROW(resize_box(src, 2, 2, 0, 0, 6, 3), Error);
}

TEST(Resample, BoxOfTheSourceSelectsThatRegion) {
    const Image src = grey_ramp(8, 2);
    const Image right = resize_box(src, 4, 2, 4, 0, 8, 2, Filter::Nearest);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(right.pixel(x, 1).r, 8 + 4 + x);
    // Half a pixel of the box: the box filter over [1, 3) averages columns 1 and 2.
    const Image mid = resize_box(src, 1, 1, 1, 0, 3, 1, Filter::Box);
    EXPECT_EQ(mid.pixel(0, 0).r, 2);  // (1 + 2) / 2 = 1.5 -> 2
}

// The fixed-point path agrees with the same filter evaluated in floating point
// (the float path of the "F" mode), band by band, on noise of awkward sizes.
TEST(Resample, FixedPointMatchesFloatingPoint) {
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::CMYK}) {
        cv::Mat noise(53, 71, mode_cv_type(mode));
        cv::randu(noise, 0, 256);
        if (mode_has_alpha(mode)) {
            // Opaque, so premultiplication is exact and the float reference needs none.
            std::vector<cv::Mat> planes;
            cv::split(noise, planes);
            planes.back().setTo(255);
            cv::merge(planes, noise);
        }
        const Image src(noise, mode);
        for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos})
            for (cv::Size s : {cv::Size(17, 11), cv::Size(150, 97), cv::Size(71, 20), cv::Size(33, 53)}) {
                const Image out = resize(src, s.width, s.height, f);
                std::vector<cv::Mat> planes;
                cv::split(noise, planes);
                for (int b = 0; b < int(planes.size()); ++b) {
                    cv::Mat fl;
                    planes[size_t(b)].convertTo(fl, CV_32F);
                    const Image ref = resize(Image(fl, Mode::F), s.width, s.height, f);
                    cv::Mat ref8, got;
                    ref.mat().convertTo(ref8, CV_8U);
                    cv::extractChannel(out.mat(), got, b);
                    cv::Mat d;
                    cv::absdiff(ref8, got, d);
                    double mx = 0;
                    cv::minMaxLoc(d, nullptr, &mx);
                    EXPECT_LE(mx, 1) << mode_name(mode) << " band " << b << " filter " << int(f) << " " << s;
                }
            }
    }
}
