/*
 * Tests a 3D colour table and its application to images. Tables are built by sampling a formula on
 * a grid, so the expected colour of a pixel can be worked out from the same formula without a
 * second interpolator. The cases cover entry order, accepted sizes, interpolation accuracy,
 * clipping of extreme entries, and the overload that attaches an alpha band.
 */
#include "raster/lut3d.h"

#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace raster;

namespace {

// Needs n of at least 2, since the grid step divides by n - 1. Red is the innermost loop, so entry
// (r, g, b) starts at float 3 * (r + n * (g + n * b)); with n = 3, entry (0, 1, 2) starts at 63.
Lut3D sampled(int n, const std::function<std::array<double, 3>(double, double, double)>& f) {
    std::vector<float> v;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto c = f(r / double(n - 1), g / double(n - 1), b / double(n - 1));
                v.insert(v.end(), {float(c[0]), float(c[1]), float(c[2])});
            }
    return Lut3D(n, v);
}

// Each row takes every channel through all 256 values, because the steps 1, 7 and 3 are odd and so
// share no factor with 256.
Image colour_ramp() {
    return testutil::make_image(256, 3, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x), uint8_t((x * 7 + y * 85) % 256), uint8_t(255 - (x * 3 + y * 40) % 256));
    });
}

}  // namespace

TEST(Lut3D, EntriesAreOrderedRedFastest) {
    const Lut3D lut = sampled(3, [](double r, double g, double b) { return std::array{r, g, b}; });
    EXPECT_EQ(lut.size(), 3);
    EXPECT_EQ(lut.entry(2, 0, 0), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(lut.entry(0, 1, 2), (std::array<float, 3>{0.0f, 0.5f, 1.0f}));
    EXPECT_THROW(lut.entry(3, 0, 0), Error);
}

TEST(Lut3D, RefusesBadSizesAndCounts) {
    // Three floats are the right count for size 1, so only the size can be refused here; below,
    // size 2 needs 24 floats and gets 23.
    EXPECT_THROW(Lut3D(1, std::vector<float>(3)), Error);
    EXPECT_THROW(Lut3D(66, std::vector<float>(size_t(66) * 66 * 66 * 3)), Error);
    EXPECT_THROW(Lut3D(2, std::vector<float>(23)), Error);
    EXPECT_NO_THROW(Lut3D(65, std::vector<float>(size_t(65) * 65 * 65 * 3)));
}

TEST(Lut3D, IdentityTableKeepsEveryColour) {
    const Image img = colour_ramp();
    // With 17 points the grid step is 255 / 16, about 15.94, so most inputs fall between entries
    // and still have to come back exactly.
    for (int n : {2, 17, 33}) {
        const Lut3D id = sampled(n, [](double r, double g, double b) { return std::array{r, g, b}; });
        EXPECT_TRUE(testutil::images_near(apply_lut3d(img, id), img, 0, "lut_identity_" + std::to_string(n)));
    }
}

TEST(Lut3D, TrilinearIsExactOnMultilinearFunctions) {
    // Trilinear interpolation reproduces any function that is linear in each
    // channel separately, so a coarse table must match it everywhere.
    auto f = [](double r, double g, double b) { return std::array{0.2 + 0.5 * g, r * b, 1.0 - r * g * b}; };
    const Lut3D lut = sampled(5, f);
    const Image img = colour_ramp();
    const Image out = apply_lut3d(img, lut);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Color c = img.pixel(x, y);
            const auto e = f(c.r / 255.0, c.g / 255.0, c.b / 255.0);
            const Color o = out.pixel(x, y);
            // Rounding to a whole level costs up to 0.5; the other 0.01 leaves room for float
            // error.
            EXPECT_NEAR(o.r, e[0] * 255, 0.51) << x << "," << y;
            EXPECT_NEAR(o.g, e[1] * 255, 0.51) << x << "," << y;
            EXPECT_NEAR(o.b, e[2] * 255, 0.51) << x << "," << y;
        }
}

TEST(Lut3D, OutOfRangeEntriesClipAndOtherModesAreTakenAsRgb) {
    // Red runs from -1e9 at r = 0 to 2e9 at r = 1, so scaling by 255 leaves the range of a 32-bit
    // int and clamping has to precede any such conversion. Green clips to 0 and blue to 255.
    const Lut3D lut = sampled(2, [](double r, double, double) { return std::array{r * 3e9 - 1e9, -0.5, 1.5}; });
    const Image out = apply_lut3d(Image(2, 1, Mode::L, Color::grey(255)), lut);
    EXPECT_EQ(out.mode(), Mode::RGB);
    EXPECT_EQ(out.pixel(1, 0), Color(255, 0, 255));
    const Image rgba(1, 1, Mode::RGBA, Color(0, 10, 20, 7));
    EXPECT_EQ(apply_lut3d(rgba, lut).pixel(0, 0), Color(0, 0, 255));
}

TEST(Lut3D, WithAlphaEqualsTheColourResultWithTheBandPutBack) {
    const Lut3D lut = sampled(9, [](double r, double g, double b) {
        return std::array{g * g, 1.0 - b, r * 0.5 + 0.3};
    });
    const Image img = testutil::make_image(37, 3, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 7), uint8_t(255 - x * 5 - y), uint8_t((x * 31 + y * 90) % 256));
    });
    const Image alpha =
        testutil::make_image(37, 3, Mode::L, [](int x, int y) { return Color::grey(uint8_t(x * 6 + y)); });
    const Image colour = apply_lut3d(img, lut);
    // An empty optional still selects the RGBA result, with every pixel opaque.
    const Image with = apply_lut3d(img, lut, alpha), opaque = apply_lut3d(img, lut, std::nullopt);
    EXPECT_EQ(with.mode(), Mode::RGBA);
    EXPECT_TRUE(testutil::images_near(with, with_alpha(colour, alpha), 0, "lut_with_alpha"));
    EXPECT_TRUE(testutil::images_near(opaque, convert(colour, Mode::RGBA), 0, "lut_opaque"));
    EXPECT_THROW(apply_lut3d(img, lut, Image(36, 3, Mode::L)), Error);
}
