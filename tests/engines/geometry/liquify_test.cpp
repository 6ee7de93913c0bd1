/*
 * Checks brush dabs that warp an RGBA picture in place: pushing, bloating, puckering and twirling.
 * A dab works on a square of pixels around its centre, weighted by a falloff that is 1 in the
 * middle and 0 at the radius, and the result is rounded back into the picture. The tests cover
 * that square, the falloff and the write-back directly, then the dabs built on them. Because dabs
 * modify their argument, an untouched picture or clone is kept for comparison.
 */
#include "engines/geometry/liquify.h"

#include "support/test_util.h"

using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// At the default size red is 4x and green is 5y without wrapping, so each pixel has a colour of
// its own and any displacement shows. Alpha varies too, from 100 to 249.
Image photo(int w = 64, int h = 48) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x * y) % 256), uint8_t(100 + (x + y) % 150));
    });
}

}  // namespace

TEST(Liquify, ZeroStrengthAndStillPushKeepEveryPixel) {
    const Image ref = photo();
    struct Dab {
        const char* name;
        void (*fn)(Image&);
    };
    // Without captures the lambdas convert to plain function pointers. The fractional centres and
    // radii matter: a dab that does nothing must not resample the picture, even where its square
    // hangs over the edge.
    const Dab dabs[] = {
        {"push0", [](Image& i) { engines::geometry::liquify::push(i, 30.5, 20, 5, 3, 12, 0); }},
        {"push_still", [](Image& i) { engines::geometry::liquify::push(i, 30, 20, 0, 0, 12, 1); }},
        {"bloat0", [](Image& i) { engines::geometry::liquify::bloat(i, 30, 20, 12, 0); }},
        {"pucker0", [](Image& i) { engines::geometry::liquify::pucker(i, 30, 20, 12.5, 0); }},
        {"twirl0", [](Image& i) { engines::geometry::liquify::twirl(i, 30, 20, 12, 0); }},
        {"edge", [](Image& i) { engines::geometry::liquify::bloat(i, 1.5, 1.5, 20, 0); }},
    };
    for (const Dab& d : dabs) {
        Image img = ref.clone();
        d.fn(img);
        EXPECT_TRUE(raster::pixels_equal(img, ref)) << d.name;
    }
}

TEST(Liquify, RegionGeometry) {
    const Image img = photo();
    struct Case {
        double cx, r;
        int x0, size, rr;
    };
    // The radius is cut to a whole number and held at 2 or more; the square is twice that wide.
    // Its left edge is cx - r cut towards zero: 1.5 - 20 = -18.5 gives -18, where rounding down
    // would give -19.
    const Case cases[] = {{21.5, 20, 1, 40, 20}, {1.5, 20, -18, 40, 20}, {10, 0.5, 8, 4, 2}, {10, 1.9, 8, 4, 2},
                          {10, -3, 8, 4, 2},     {10, 7.9, 3, 14, 7},    {10, 1, 8, 4, 2}};
    for (const Case& c : cases) {
        const engines::geometry::liquify::Region reg = engines::geometry::liquify::detail::region(img, c.cx, 20, c.r);
        EXPECT_EQ(reg.x0, c.x0) << c.cx << " " << c.r;
        EXPECT_EQ(reg.size, c.size);
        EXPECT_EQ(reg.r, c.rr);
        EXPECT_EQ(reg.region.width(), c.size);
    }
    // Positions outside the image read as transparent black.
    const engines::geometry::liquify::Region edge = engines::geometry::liquify::detail::region(img, 1.5, 1.5, 20);
    EXPECT_EQ(edge.region.pixel(0, 0), Color(0, 0, 0, 0));
    // The square starts at (-18, -18), so its pixel (18, 18) is the picture's first.
    EXPECT_EQ(edge.region.pixel(18, 18), img.pixel(0, 0));
    const engines::geometry::liquify::Falloff f = engines::geometry::liquify::detail::fall(8, 4);
    EXPECT_DOUBLE_EQ(f.fall.at<double>(4, 4), 1.0);
    EXPECT_DOUBLE_EQ(f.fall.at<double>(4, 0), 0.0);
    // The weight is (1 - distance / r) to the power 1.5. Column 7 is 3 from the centre, so it is
    // 0.25 to the 1.5, or 0.125.
    EXPECT_NEAR(f.fall.at<double>(4, 7), std::pow(0.25, 1.5), 1e-12);
}

TEST(Liquify, PushMovesTheCentreByStrengthTimesMotion) {
    Image img = photo();
    const Image ref = img.clone();
    engines::geometry::liquify::push(img, 30, 24, 3, 0, 10, 1.0);
    // Square x0 = 20, centre pixel (30, 24) now holds what was 3 pixels left.
    EXPECT_EQ(img.pixel(30, 24), ref.pixel(27, 24));
    // Outside the square nothing changed; at distance >= r inside it neither.
    EXPECT_EQ(img.pixel(19, 24), ref.pixel(19, 24));
    // This pixel and the next lie exactly 10 from the centre, where the weight has dropped to 0.
    EXPECT_EQ(img.pixel(20, 24), ref.pixel(20, 24));
    EXPECT_EQ(img.pixel(30, 14), ref.pixel(30, 14));
    // A motion larger than the square takes its edge pixel, never pixels beyond it.
    Image far = photo();
    // The source position 30 - 100 is held at the square's first column, 20.
    engines::geometry::liquify::push(far, 30, 24, 100, 0, 10, 1.0);
    EXPECT_EQ(far.pixel(30, 24), ref.pixel(20, 24));
}

TEST(Liquify, CentreKeptAndRimKeptForRadialWarps) {
    const Image ref = photo();
    for (int k = 0; k < 4; ++k) {
        // Each warp starts from a fresh clone, as a dab would otherwise build on the one before.
        Image img = ref.clone();
        if (k == 0) engines::geometry::liquify::bloat(img, 30, 24, 10, 1);
        if (k == 1) engines::geometry::liquify::pucker(img, 30, 24, 10, 1);
        if (k == 2) engines::geometry::liquify::twirl(img, 30, 24, 10, 1);
        if (k == 3) engines::geometry::liquify::twirl(img, 30, 24, 10, 1, false);
        EXPECT_EQ(img.pixel(30, 24), ref.pixel(30, 24)) << k;
        EXPECT_EQ(img.pixel(20, 24), ref.pixel(20, 24)) << k;
        EXPECT_EQ(img.pixel(23, 17), ref.pixel(23, 17)) << k;  // dist > r in the square's corner
        // Guards against a warp that passes the checks above by doing nothing.
        EXPECT_FALSE(raster::pixels_equal(img, ref)) << k;
    }
    // Clockwise by default, and the two directions differ.
    Image a = ref.clone(), b = ref.clone(), c = ref.clone();
    engines::geometry::liquify::twirl(a, 30, 24, 10, 0.7);
    engines::geometry::liquify::twirl(b, 30, 24, 10, 0.7, true);
    engines::geometry::liquify::twirl(c, 30, 24, 10, 0.7, false);
    EXPECT_TRUE(raster::pixels_equal(a, b));
    EXPECT_FALSE(raster::pixels_equal(a, c));
}

TEST(Liquify, EdgesTransparencyAndRounding) {
    // A push away from the left edge pulls transparent black into the image.
    Image img(20, 20, Mode::RGBA, Color(200, 200, 200, 255));
    // The pixel at x = 1 reads from about x = -3, outside the picture.
    engines::geometry::liquify::push(img, 1, 10, 4, 0, 6, 1);
    EXPECT_LT(img.pixel(1, 10).a, 255);
    // A square wholly outside changes nothing.
    Image out(20, 20, Mode::RGBA, Color(200, 200, 200, 255));
    const Image before = out.clone();
    engines::geometry::liquify::pucker(out, -50, -50, 8, 1);
    EXPECT_TRUE(raster::pixels_equal(out, before));
    // Halves go to the even neighbour: 100.5 -> 100, 101.5 -> 102.
    Image dst(4, 1, Mode::RGBA, Color(0, 0, 0, 0));
    cv::Mat vals(1, 2, CV_64FC4);
    // Values beyond the byte range are clamped, so -3 becomes 0 and 300 becomes 255. The two
    // results land at x = 1 and 2, leaving x = 0 untouched.
    vals.at<cv::Vec4d>(0, 0) = {100.5, 101.5, -3, 300};
    vals.at<cv::Vec4d>(0, 1) = {0.5, 1.5, 2.5, 254.5};
    engines::geometry::liquify::detail::apply(dst, 1, 0, vals);
    EXPECT_EQ(dst.pixel(1, 0), Color(100, 102, 0, 255));
    EXPECT_EQ(dst.pixel(2, 0), Color(0, 2, 2, 254));
    EXPECT_EQ(dst.pixel(0, 0), Color(0, 0, 0, 0));
    Image rgb(8, 8, Mode::RGB);
    // Dabs need the alpha channel, so an RGB picture is refused instead of converted.
    EXPECT_THROW(engines::geometry::liquify::bloat(rgb, 4, 4, 3), raster::Error);
}
