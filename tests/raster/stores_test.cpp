#include "raster/stores.h"
#include "raster/pixel_ops.h"

#include "raster/convert.h"
#include "raster/image.h"
#include "raster/memory.h"
#include "support/memory_cap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
    EXPECT_EQ(raster::detail::pixels(small).u->currAllocator, cv::Mat::getStdAllocator());
    std::vector<uint8_t> mine(64 * 64 * 3, 7);
    const cv::Mat wrapped(64, 64, CV_8UC3, mine.data());
    EXPECT_EQ(wrapped.clone().at<cv::Vec3b>(5, 5), cv::Vec3b(7, 7, 7));
}

TEST(Stores, AFreedStoreServesTheNextStoreOfItsSize) {
    const uchar* freed = nullptr;
    {
        raster::Image a(1920, 1080, raster::Mode::RGB, raster::Color(1, 2, 3));  // 6 MB
        freed = a.mat().data;
    }
    raster::Image b(1920, 1080, raster::Mode::RGB, raster::Color(4, 5, 6));
    EXPECT_EQ(b.mat().data, freed);
    const raster::Image c(1920, 1080, raster::Mode::RGB);
    EXPECT_NE(c.mat().data, b.mat().data);
    EXPECT_EQ(b.pixel(1919, 1079), raster::Color(4, 5, 6));
    EXPECT_EQ(c.pixel(1919, 1079), raster::Color(0, 0, 0));
    const raster::Image plane(1920, 1080, raster::Mode::L);  // 2 MB, one band of that picture
    EXPECT_EQ(raster::detail::pixels(plane).u->currAllocator, raster::detail::large_store_allocator());
    // Stores of many sizes freed in turn, far more than are ever kept.
    for (int k = 0; k < 24; ++k) {
        raster::Image img(1100, 1024 + k * 64, raster::Mode::RGBA, raster::Color(uint8_t(k), 0, 0));
        ASSERT_EQ(img.pixel(1099, img.height() - 1).r, k);
    }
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

TEST(Stores, KeepStoresHoldsMoreFreedStoresWhileItLives) {
    // Four 24 MiB stores freed together: beyond the usual amount kept, so
    // only while a KeepStores lives do all four serve the next four again
    // (a store served again still holds what was written into it; fresh
    // pages are zero). What the scope adds is shared with the stores in use:
    // beside a 64 MiB store still held, a 128 MiB scope keeps only the usual
    // amount, two of them.
    const auto reused = [](size_t scope, size_t held) {
        std::optional<raster::detail::KeepStores> keep;
        if (scope) keep.emplace(scope);
        const cv::Mat in_use(int(held >> 20), 1 << 20, CV_8UC1);
        {
            std::vector<cv::Mat> first;
            for (int i = 0; i < 4; ++i) {
                first.emplace_back(2048, 4096, CV_8UC3);
                first.back().at<cv::Vec3b>(1000, 1000) = cv::Vec3b(9, 8, 7);
            }
        }
        std::vector<cv::Mat> again;
        int hits = 0;
        for (int i = 0; i < 4; ++i) {
            again.emplace_back(2048, 4096, CV_8UC3);
            hits += again.back().at<cv::Vec3b>(1000, 1000) == cv::Vec3b(9, 8, 7) ? 1 : 0;
        }
        return hits;
    };
    EXPECT_EQ(reused(size_t(256) << 20, 0), 4);
    EXPECT_EQ(reused(size_t(128) << 20, 0), 4);
    EXPECT_LT(reused(0, 0), 4);
    EXPECT_EQ(reused(size_t(128) << 20, size_t(64) << 20), 2);
}
