#include "raster/image.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

using namespace raster;

namespace {

bool huge_page_aligned(const cv::Mat& m) { return reinterpret_cast<uintptr_t>(m.data) % (uintptr_t(2) << 20) == 0; }

}  // namespace

TEST(Image, LargeStoresStayIndependentWhenFreedAndMadeAgain) {
    // 6 MB stores, the size of a full-HD picture, made, freed and made again in turns.
    std::vector<Image> alive;
    for (int round = 0; round < 6; ++round) {
        Image img(2000, 1000, Mode::RGB, Color(uint8_t(round), 7, 9));
        for (const Image& other : alive) EXPECT_FALSE(img.same_pixels(other));
        alive.push_back(img);
        if (round % 2 == 1) alive.erase(alive.begin());  // frees one for the next round to reuse
        for (const Image& im : alive) {
            const Color c = im.pixel(1999, 999);
            EXPECT_EQ(c.g, 7);
            EXPECT_EQ(im.pixel(0, 0), c);
        }
    }
    const Image copy = alive.back().clone();
    EXPECT_TRUE(pixels_equal(copy, alive.back()));
    EXPECT_FALSE(copy.same_pixels(alive.back()));

    // Stores of many sizes, more than are ever kept, and ones OpenCV makes for itself.
    for (int k = 0; k < 16; ++k) {
        cv::Mat m(1024 + k * 64, 1100, CV_8UC4, cv::Scalar(k, 1, 2, 3));
        cv::Mat grey;
        cv::cvtColor(m, grey, cv::COLOR_RGBA2GRAY);
        ASSERT_EQ(m.at<cv::Vec4b>(m.rows - 1, m.cols - 1)[0], k);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(huge_page_aligned(m)) << k;
#endif
    }
    // A Mat over memory of its own is still only wrapped.
    std::vector<uint8_t> own(size_t(1500) * 1500 * 3, 5);
    const Image wrapped(cv::Mat(1500, 1500, CV_8UC3, own.data()), Mode::RGB);
    EXPECT_EQ(wrapped.mat().data, own.data());
    EXPECT_EQ(wrapped.clone().pixel(1499, 1499), Color(5, 5, 5));
}
