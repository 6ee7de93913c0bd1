#include "raster/filter.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include <functional>
#include <vector>

using namespace raster;

namespace {

Image impulse(int size, uint8_t bg, uint8_t peak) {
    return testutil::make_image(size, size, Mode::L,
                                [&](int x, int y) { return Color::grey(x == size / 2 && y == size / 2 ? peak : bg); });
}

// Row y of an "L" image from column x0 on, n values.
std::vector<int> run(const Image& img, int y, int x0, int n) {
    std::vector<int> v;
    for (int x = x0; x < x0 + n; ++x) v.push_back(img.pixel(x, y).r);
    return v;
}

}  // namespace

TEST(GaussianBlur, ExactKernelWithSigmaEqualToRadius) {
    // Kernel weights for sigma 1 over -3..3 (normalised): 0.0044 0.0540 0.2420 0.3991 ...
    // An impulse of 255 gives 255 * 0.3991^2 = 40.6 at the centre, 24.6 beside it,
    // 5.5 two away, 14.9 diagonally.
    const Image out = gaussian_blur(impulse(9, 0, 255), 1.0);
    EXPECT_EQ(run(out, 4, 4, 5), (std::vector<int>{41, 25, 5, 0, 0}));
    EXPECT_EQ(out.pixel(5, 5).r, 15);
    EXPECT_EQ(out.pixel(4, 2).r, 5);  // symmetric

    const Image flat(7, 5, Mode::RGBA, Color(10, 200, 30, 40));
    EXPECT_TRUE(pixels_equal(gaussian_blur(flat, 10.0), flat));  // repeated edges keep a flat image flat
    const Image copy = gaussian_blur(flat, 0);
    EXPECT_TRUE(pixels_equal(copy, flat));
    EXPECT_FALSE(copy.same_pixels(flat));
}

TEST(GaussianBlur, LargeImageInBandsEqualsSmallOne) {
    // The band-parallel path must see across band edges: a pattern blurred as
    // a big image matches the same pattern blurred on its own.
    auto pattern = [](int x, int y) { return Color(uint8_t((x * 7 + y * 13) % 256), uint8_t(x ^ y), uint8_t(y * 3)); };
    const Image big = testutil::make_image(700, 700, Mode::RGB, pattern);
    const Image small = testutil::make_image(700, 60, Mode::RGB, pattern);
    const Image a = gaussian_blur(big, 4.0), b = gaussian_blur(small, 4.0);
    for (int y = 0; y < 30; ++y)  // rows whose kernel stays inside the small image
        for (int x = 0; x < 700; x += 7) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
}

TEST(GaussianBlur, WideRadiiStayCloseToTheExactKernel) {
    // Hard edges, a checkerboard and fine texture, with every border in play.
    const Image in = testutil::make_image(300, 200, Mode::RGB, [](int x, int y) {
        return Color(x < 150 ? 0 : 255, uint8_t((x * y) % 256), ((x / 37 + y / 23) % 2) * 255);
    });
    for (double sigma : {16.0, 23.5, 40.0}) {
        const int half = int(std::ceil(3 * sigma));
        const cv::Mat k = cv::getGaussianKernel(2 * half + 1, sigma, CV_32F);
        cv::Mat exact;
        cv::sepFilter2D(in.mat(), exact, -1, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        const Image out = gaussian_blur(in, sigma);
        cv::Mat diff;
        cv::absdiff(out.mat(), exact, diff);
        double worst = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 8) << sigma;
        const cv::Scalar mean = cv::mean(diff);
        EXPECT_LT((mean[0] + mean[1] + mean[2]) / 3, 1.0) << sigma;
    }
    // Flat stays flat, an impulse keeps its mass, and absurd radii neither crash nor hang.
    const Image flat(9, 7, Mode::RGBA, Color(10, 200, 30, 40));
    EXPECT_TRUE(pixels_equal(gaussian_blur(flat, 40.0), flat));
    EXPECT_TRUE(pixels_equal(gaussian_blur(flat, 1e12), flat));
    const Image block = testutil::make_image(161, 161, Mode::L, [](int x, int y) {
        return Color::grey(std::abs(x - 80) <= 10 && std::abs(y - 80) <= 10 ? 255 : 0);
    });
    const Image spread = gaussian_blur(block, 20.0);
    EXPECT_NEAR(cv::sum(spread.mat())[0], 441 * 255.0, 441 * 255.0 * 0.01);
    EXPECT_EQ(spread.pixel(60, 80), spread.pixel(100, 80));  // symmetric
    EXPECT_EQ(spread.pixel(80, 60), spread.pixel(80, 100));
    EXPECT_THROW(gaussian_blur(flat, std::nan("")), Error);
}

TEST(BoxBlur, WholeAndFractionalRadius) {
    // Radius 1: a 3 x 3 block of 90 / 9.
    const Image r1 = box_blur(impulse(5, 0, 90), 1.0);
    EXPECT_EQ(run(r1, 2, 0, 5), (std::vector<int>{0, 10, 10, 10, 0}));
    EXPECT_EQ(r1.pixel(1, 1).r, 10);
    // Radius 0.5: weights 0.25 0.5 0.25 each way: 80 -> 20 centre, 10 beside, 5 diagonally.
    const Image r05 = box_blur(impulse(5, 0, 80), 0.5);
    EXPECT_EQ(run(r05, 2, 0, 5), (std::vector<int>{0, 10, 20, 10, 0}));
    EXPECT_EQ(r05.pixel(1, 1).r, 5);
    EXPECT_EQ(r05.pixel(0, 0).r, 0);
}

TEST(UnsharpMask, RadiusPercentThreshold) {
    // 200 on 100, radius 1: the blur reads 116 at the centre, 110 beside, 106 diagonally, 102 two away.
    const Image in = impulse(9, 100, 200);
    const Image t3 = unsharp_mask(in, 1.0, 150, 3);
    EXPECT_EQ(run(t3, 4, 4, 4),
              (std::vector<int>{255, 85, 100, 100}));  // 200 + 84 * 1.5 clips; 100 - 15; below threshold
    EXPECT_EQ(t3.pixel(5, 5).r, 91);                   // 100 - 6 * 1.5
    const Image t2 = unsharp_mask(in, 1.0, 150, 2);
    EXPECT_EQ(t2.pixel(6, 4).r, 97);  // 100 - 2 * 1.5
    EXPECT_EQ(t2.pixel(8, 4).r, 100);
}

TEST(RankFilters, ThreeByThreeAndLarger) {
    const Image ramp =
        testutil::make_image(3, 3, Mode::L, [](int x, int y) { return Color::grey(uint8_t(1 + x + 3 * y)); });
    // Corner (0, 0) sees 1 1 2 / 1 1 2 / 4 4 5 with repeated edges.
    const struct {
        const char* name;
        std::function<Image(const Image&, int)> op;
        int size, corner, centre;
    } cases[] = {
        {"median", median_filter, 3, 2, 5},   {"min", min_filter, 3, 1, 1},   {"max", max_filter, 3, 5, 9},
        {"median 5", median_filter, 5, 3, 5}, {"max 5", max_filter, 5, 9, 9},
    };
    for (const auto& c : cases) {
        const Image out = c.op(ramp, c.size);
        EXPECT_EQ(out.pixel(0, 0).r, c.corner) << c.name;
        EXPECT_EQ(out.pixel(1, 1).r, c.centre) << c.name;
    }
    // A salt pixel vanishes under the median; bands (two of them here) are filtered apart.
    const Image la = testutil::make_image(
        5, 5, Mode::LA, [](int x, int y) { return x == 2 && y == 2 ? Color(255, 0, 0, 0) : Color(50, 0, 0, 200); });
    EXPECT_EQ(median_filter(la, 3).pixel(2, 2), Color(50, 50, 50, 200));
    EXPECT_EQ(min_filter(la, 3).pixel(3, 3), Color(50, 50, 50, 0));
    EXPECT_THROW(median_filter(ramp, 4), Error);
    EXPECT_TRUE(pixels_equal(max_filter(ramp, 1), ramp));
}

TEST(KernelFilter, ReadingOrderBorderAndAlpha) {
    // An impulse of 10 under kernel 1..9: the pixel above-left of it weighs it with
    // the kernel's lower-right entry (9), the one above-right with the lower-left (7).
    static constexpr double k[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Image out = kernel_filter(impulse(5, 0, 10), 3, k, 1);
    EXPECT_EQ(run(out, 1, 1, 3), (std::vector<int>{90, 80, 70}));
    EXPECT_EQ(run(out, 2, 1, 3), (std::vector<int>{60, 50, 40}));
    EXPECT_EQ(run(out, 3, 1, 3), (std::vector<int>{30, 20, 10}));

    // Find edges: a flat interior becomes 0, the outermost ring keeps its values; alpha is untouched.
    const Image flat =
        testutil::make_image(4, 4, Mode::RGBA, [](int x, int y) { return Color(120, 60, 30, uint8_t(10 * x + y)); });
    const Image edges = named_filter(flat, NamedFilter::FindEdges);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inner = x > 0 && x < 3 && y > 0 && y < 3;
            EXPECT_EQ(edges.pixel(x, y), inner ? Color(0, 0, 0, flat.pixel(x, y).a) : flat.pixel(x, y))
                << x << "," << y;
        }
    // Scale, offset and rounding: smooth is (8 * 10 + 5 * 100) / 13 = 44.6; emboss adds 128; detail 0.5 rounds up.
    EXPECT_EQ(named_filter(impulse(3, 10, 100), NamedFilter::Smooth).pixel(1, 1).r, 45);
    EXPECT_EQ(named_filter(impulse(3, 10, 100), NamedFilter::Emboss).pixel(1, 1).r, 218);
    static constexpr double detail[9] = {0, -1, 0, -1, 10, -1, 0, -1, 0};
    EXPECT_EQ(kernel_filter(impulse(3, 0, 1), 3, detail, 12).pixel(1, 1).r, 1);  // 10 / 12 = 0.83
    EXPECT_EQ(kernel_filter(impulse(3, 2, 1), 3, detail, 4).pixel(1, 1).r, 1);   // (10 - 8) / 4 = 0.5
    EXPECT_EQ(kernel_filter(impulse(3, 2, 1), 3, detail, 4, -1).pixel(1, 1).r, 0);
    // Too small to have an interior: unchanged.
    const Image tiny = impulse(2, 3, 9);
    EXPECT_TRUE(pixels_equal(named_filter(tiny, NamedFilter::Sharpen), tiny));
    EXPECT_THROW(kernel_filter(tiny, 4, k, 1), Error);
}
