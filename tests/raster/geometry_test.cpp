/*
 * Checks the raster geometry operations on images small enough to work out by hand: flips, turns,
 * crops, borders, and affine and perspective sampling. Most tests build a 3 x 2 grey pattern
 * numbered 1 to 6, pass it through one operation and compare the pixels, read out as rows of
 * integers, with a literal grid. Larger colour images serve where output size or blending matters.
 * Affine and perspective coefficients map output positions back to source positions, so a positive
 * offset moves the picture left or up.
 */
#include "raster/geometry.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace raster;
using testutil::make_image;

namespace {

// 1 2 3
// 4 5 6
Image pattern() { return make_image(3, 2, Mode::L, [](int x, int y) { return Color::grey(uint8_t(1 + x + 3 * y)); }); }

// Reads only the red channel, which carries the grey level here. The outer vector is the height,
// so comparing with a literal grid checks the dimensions as well as the values.
std::vector<std::vector<int>> values(const Image& img) {
    std::vector<std::vector<int>> rows(size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) rows[size_t(y)].push_back(img.pixel(x, y).r);
    return rows;
}

using Rows = std::vector<std::vector<int>>;

}  // namespace

TEST(Geometry, FlipsRotationsAndTransposes) {
    const Image p = pattern();
    EXPECT_EQ(values(flip_left_right(p)), (Rows{{3, 2, 1}, {6, 5, 4}}));
    EXPECT_EQ(values(flip_top_bottom(p)), (Rows{{4, 5, 6}, {1, 2, 3}}));
    EXPECT_EQ(values(rotate90(p)), (Rows{{3, 6}, {2, 5}, {1, 4}}));
    EXPECT_EQ(values(rotate180(p)), (Rows{{6, 5, 4}, {3, 2, 1}}));
    EXPECT_EQ(values(rotate270(p)), (Rows{{4, 1}, {5, 2}, {6, 3}}));
    EXPECT_EQ(values(transpose(p)), (Rows{{1, 4}, {2, 5}, {3, 6}}));
    // Transverse mirrors about the other diagonal: out(0, 0) is in(2, 1) = 6, and out(1, 0) is
    // in(2, 0) = 3.
    EXPECT_EQ(values(transverse(p)), (Rows{{6, 3}, {5, 2}, {4, 1}}));
    EXPECT_FALSE(transpose(p).same_pixels(p));

    // Through rotate(): quarter turns with expand are the exact ones.
    EXPECT_TRUE(pixels_equal(rotate(p, 90, Filter::Bicubic, true), rotate90(p)));
    EXPECT_TRUE(pixels_equal(rotate(p, -90, Filter::Bilinear, true), rotate270(p)));
    // 540 is one full turn plus a half. A half turn keeps the 3 x 2 size, so expand is not needed.
    EXPECT_TRUE(pixels_equal(rotate(p, 540), rotate180(p)));
    const Image same = rotate(p, 360);
    EXPECT_TRUE(pixels_equal(same, p));
    // Even a turn that changes nothing must return pixels of its own, or writing to the result
    // would alter the source.
    EXPECT_FALSE(same.same_pixels(p));
}

TEST(Geometry, PaletteAndMetadataAreCarried) {
    Image p = pattern();
    // The same bytes, now read as palette indices 1 to 6. Seven RGB entries cover them and index
    // 0.
    p = Image(p.mat(), Mode::P);
    p.palette().assign(7 * 3, 9);
    p.info().transparency = Transparency{.index = 4};
    p.info().exif = "II*";
    for (const Image& out : {rotate90(p), flip_left_right(p), transverse(p), crop(p, 1, 0, 3, 2),
                             rotate(p, 33, Filter::Bicubic, true), expand(p, 1, 1, 1, 1, Color::grey(0))}) {
        EXPECT_EQ(out.mode(), Mode::P);
        EXPECT_EQ(out.palette(), p.palette());
        EXPECT_EQ(out.info().exif, "II*");
        ASSERT_TRUE(out.has_transparency());
        EXPECT_EQ(out.info().transparency->index, 4);
    }
    // Palette images are always sampled by nearest: no index appears that was not there.
    const Image r = rotate(p, 33, Filter::Bicubic, true);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) EXPECT_LE(r.pixel(x, y).r, 6);
}

TEST(Geometry, CropOutsideTheImageIsZero) {
    const Image src(2, 2, Mode::RGBA, Color(10, 20, 30, 255));
    // The box is left, top, right, bottom with the last two exclusive: 2 - (-1) = 3 wide and 3 -
    // (-1) = 4 high. Source pixel (0, 0) lands at (1, 1).
    const Image c = crop(src, -1, -1, 2, 3);
    ASSERT_EQ(c.size(), cv::Size(3, 4));
    EXPECT_EQ(c.pixel(0, 0), Color(0, 0, 0, 0));
    EXPECT_EQ(c.pixel(1, 1), Color(10, 20, 30, 255));
    EXPECT_EQ(c.pixel(2, 2), Color(10, 20, 30, 255));
    EXPECT_EQ(c.pixel(1, 3), Color(0, 0, 0, 0));
    EXPECT_EQ(values(crop(pattern(), 1, 0, 3, 1)), (Rows{{2, 3}}));
    EXPECT_EQ(crop(src, 5, 5, 7, 6).pixel(1, 0), Color(0, 0, 0, 0));  // wholly outside
    // A box of zero width gives an empty image, whereas right before left is an error.
    EXPECT_TRUE(crop(src, 1, 1, 1, 2).empty());
    EXPECT_THROW(crop(src, 2, 0, 1, 1), Error);
}

TEST(Geometry, RotateExpandSizes) {
    const Image img(100, 50, Mode::RGB, Color(1, 2, 3));
    // Corners of the turned 100 x 50 box around its centre (50, 25), rounded outward.
    EXPECT_EQ(rotate(img, 30, Filter::Nearest, true).size(), cv::Size(112, 94));   // +-55.80, +-46.65
    // Across, 50 +- 53.03 runs from -3.03 to 103.03, rounded outward to -4 and 104: 108 pixels.
    EXPECT_EQ(rotate(img, 45, Filter::Bilinear, true).size(), cv::Size(108, 108));  // +-53.03
    EXPECT_EQ(rotate(img, 90, Filter::Nearest, true).size(), cv::Size(50, 100));
    EXPECT_EQ(rotate(img, 30).size(), cv::Size(100, 50));
    EXPECT_THROW(rotate(img, 10, Filter::Lanczos), Error);
}

TEST(Geometry, RotateIsCounterClockwiseAboutTheCentre) {
    // 4 x 2 turned a quarter without expand: the turned picture is 2 wide and
    // 4 high around the centre (2, 1), so columns 1 and 2 hold its middle rows.
    const Image src = make_image(4, 2, Mode::L, [](int x, int y) { return Color::grey(uint8_t(10 + x + 4 * y)); });
    const Image r = rotate(src, 90, Filter::Nearest, false, Color::grey(99));
    EXPECT_EQ(values(r), (Rows{{99, 12, 16, 99}, {99, 11, 15, 99}}));

    // A dot right of the centre of a square moves to above the centre.
    Image sq(9, 9, Mode::L);
    // The dot is three pixels right of the centre (4, 4), so a counter-clockwise quarter turn puts
    // it three above, at (4, 1).
    sq.set_pixel(7, 4, Color::grey(255));
    const Image t = rotate(sq, 90, Filter::Bilinear, false);
    EXPECT_EQ(t.pixel(4, 1).r, 255);
    const Image e = rotate(sq, 90.0000001, Filter::Nearest, false);  // through the general path
    EXPECT_EQ(e.pixel(4, 1).r, 255);
}

TEST(Geometry, RotatedTransparencyHasNoFringe) {
    const Image src = make_image(40, 40, Mode::RGBA, [](int x, int) {
        return x < 20 ? Color(255, 0, 0, 0) : Color(0, 0, 255, 255);
    });
    for (Filter f : {Filter::Bilinear, Filter::Bicubic}) {
        const Image r = rotate(src, 17, f, true);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                const Color c = r.pixel(x, y);
                // A fully transparent pixel shows no colour, so its channels are not checked.
                if (c.a == 0) continue;
                // Colour must be weighted by alpha when sampling. Plain averaging at the seam
                // would mix the hidden red into the blue, giving about (128, 0, 128) at the
                // midpoint.
                ASSERT_EQ(c, Color(0, 0, 255, c.a)) << x << "," << y;
            }
    }
}

TEST(Geometry, AffineUsesPixelCentres) {
    const Image p = pattern();
    for (Filter f : {Filter::Nearest, Filter::Bilinear, Filter::Bicubic})
        EXPECT_TRUE(pixels_equal(affine(p, 3, 2, {1, 0, 0, 0, 1, 0}, f), p)) << int(f);

    // out(x, y) = in(x + 2, y + 1); what falls outside gets the fill.
    const Image shifted = affine(p, 3, 2, {1, 0, 2, 0, 1, 1}, Filter::Bilinear, Color::grey(50));
    // Only out(0, 0) still falls inside the source, at in(2, 1) = 6.
    EXPECT_EQ(values(shifted), (Rows{{6, 50, 50}, {50, 50, 50}}));
    EXPECT_EQ(values(affine(p, 3, 2, {1, 0, -1, 0, 1, 0}, Filter::Nearest)), (Rows{{0, 1, 2}, {0, 4, 5}}));

    // Doubling: output centres 0.5, 1.5, 2.5, 3.5 sample the source at 0.25, 0.75, 1.25, 1.75.
    const Image two = make_image(2, 1, Mode::L, [](int x, int) { return Color::grey(uint8_t(x * 100)); });
    EXPECT_EQ(values(affine(two, 4, 1, {0.5, 0, 0, 0, 1, 0}, Filter::Nearest)), (Rows{{0, 0, 100, 100}}));
    // Source centres lie at 0.5 and 1.5. Position 0.75 is a quarter of the way between them,
    // giving 25; 0.25 and 1.75 lie beyond the centres and take the edge values.
    EXPECT_EQ(values(affine(two, 4, 1, {0.5, 0, 0, 0, 1, 0}, Filter::Bilinear)), (Rows{{0, 25, 75, 100}}));
}

TEST(Geometry, PerspectiveIdentityAndCoefficients) {
    const Image src =
        make_image(7, 5, Mode::RGB, [](int x, int y) { return Color(uint8_t(x * 30), uint8_t(y * 50), 7); });
    EXPECT_TRUE(pixels_equal(perspective(src, 7, 5, {1, 0, 0, 0, 1, 0, 0, 0}, Filter::Bicubic), src));

    const std::array<std::array<double, 2>, 4> box = {{{0, 0}, {7, 0}, {7, 5}, {0, 5}}};
    const auto same = perspective_coeffs(box, box);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(same[size_t(i)], i == 0 || i == 4 ? 1.0 : 0.0, 1e-12) << i;

    // A keystone: every output corner lands on its source point.
    const std::array<std::array<double, 2>, 4> quad = {{{1, 0.5}, {6, 0}, {7, 5}, {0, 4}}};
    // The first argument holds output corners and the second their source points, in the same
    // order.
    const auto c = perspective_coeffs(box, quad);
    for (int i = 0; i < 4; ++i) {
        const double x = box[size_t(i)][0], y = box[size_t(i)][1];
        // The ninth coefficient is fixed at 1. At corner (0, 0) q is therefore 1, and c[2] and
        // c[5] alone give the source point (1, 0.5).
        const double q = c[6] * x + c[7] * y + 1;
        EXPECT_NEAR((c[0] * x + c[1] * y + c[2]) / q, quad[size_t(i)][0], 1e-9);
        EXPECT_NEAR((c[3] * x + c[4] * y + c[5]) / q, quad[size_t(i)][1], 1e-9);
    }
    // Four coinciding source points leave the equations without a unique solution.
    EXPECT_THROW(perspective_coeffs(box, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}), Error);
}

TEST(Geometry, ExpandAddsBorders) {
    // Borders go left, top, right, bottom: 1 + 3 + 2 = 6 wide and 0 + 2 + 1 = 3 high.
    const Image e = expand(pattern(), 1, 0, 2, 1, Color::grey(9));
    EXPECT_EQ(values(e), (Rows{{9, 1, 2, 3, 9, 9}, {9, 4, 5, 6, 9, 9}, {9, 9, 9, 9, 9, 9}}));
    EXPECT_THROW(expand(pattern(), -1, 0, 0, 0, Color()), Error);
}
