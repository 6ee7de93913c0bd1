#include "raster/stores.h"

#include "raster/convert.h"
#include "raster/image.h"
#include "raster/memory.h"
#include "support/memory_cap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(Stores, LargeStoresAreAlignedForHugePages) {
    raster::Image big(4032, 3024, raster::Mode::RGB);  // 36 MiB
    EXPECT_EQ(cv::Mat::getDefaultAllocator(), raster::detail::large_store_allocator());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.mat().data) % (uintptr_t(2) << 20), 0u);
    big.set_pixel(4031, 3023, raster::Color(1, 2, 3));
    const raster::Image rgba = raster::convert(big, raster::Mode::RGBA);  // stores made inside OpenCV too
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rgba.mat().data) % (uintptr_t(2) << 20), 0u);
    EXPECT_EQ(rgba.pixel(4031, 3023), raster::Color(1, 2, 3, 255));
    // Small stores and wrapped memory are OpenCV's own.
    const raster::Image small(100, 100, raster::Mode::RGBA);
    EXPECT_EQ(small.mat().u->currAllocator, cv::Mat::getStdAllocator());
    std::vector<uint8_t> mine(64 * 64 * 3, 7);
    const cv::Mat wrapped(64, 64, CV_8UC3, mine.data());
    EXPECT_EQ(wrapped.clone().at<cv::Vec3b>(5, 5), cv::Vec3b(7, 7, 7));
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Stores, ALargeStoreThatCannotBeHadIsAShortageOfMemory) {
    bool shortage = false;
    {
        testutil::MemoryCap cap(32u << 20);
        ASSERT_TRUE(cap.ok());
        try {
            raster::Image big(8192, 4096, raster::Mode::RGBA);  // 128 MiB
        } catch (const std::exception& e) {
            shortage = raster::is_out_of_memory(e);
        }
    }
    EXPECT_TRUE(shortage);
}
#endif
