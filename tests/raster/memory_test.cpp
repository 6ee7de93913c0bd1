// The output size checks, each limit reached alone at its boundary.
#include "raster/codec.h"
#include "raster/memory.h"

#include <gtest/gtest.h>

using raster::MAX_IMAGE_PIXELS;
using raster::MAX_OUTPUT_BYTES;
using raster::output_size_fits;

TEST(OutputSize, EachLimitHoldsAloneToThePixel) {
    // One byte a pixel: the pixel limit binds long before the byte limit.
    ASSERT_LT(MAX_IMAGE_PIXELS, MAX_OUTPUT_BYTES);
    EXPECT_TRUE(output_size_fits(MAX_IMAGE_PIXELS, 1, 1));
    EXPECT_FALSE(output_size_fits(MAX_IMAGE_PIXELS + 1, 1, 1));
    EXPECT_TRUE(output_size_fits(1, MAX_IMAGE_PIXELS, 1));
    EXPECT_FALSE(output_size_fits(1, MAX_IMAGE_PIXELS + 1, 1));

    // Sixteen bytes a pixel: the byte limit binds well inside the pixel limit.
    const int64_t most = MAX_OUTPUT_BYTES / 16;
    ASSERT_LT(most, MAX_IMAGE_PIXELS);
    EXPECT_TRUE(output_size_fits(most, 1, 16));
    EXPECT_FALSE(output_size_fits(most + 1, 1, 16));
    ASSERT_EQ(most % 8192, 0);
    EXPECT_TRUE(output_size_fits(most / 8192, 8192, 16));
    EXPECT_FALSE(output_size_fits(most / 8192 + 1, 8192, 16));

    // What an operation holds beside its output takes its share of the bytes.
    EXPECT_TRUE(output_size_fits(1000, 1000, 4, MAX_OUTPUT_BYTES - 4'000'000));
    EXPECT_FALSE(output_size_fits(1000, 1000, 4, MAX_OUTPUT_BYTES - 4'000'000 + 1));
    EXPECT_FALSE(output_size_fits(1, 1, 1, MAX_OUTPUT_BYTES));
    EXPECT_FALSE(output_size_fits(1, 1, 1, -1));

    // Sides beyond any product's range, or below one.
    EXPECT_FALSE(output_size_fits(int64_t(1) << 40, int64_t(1) << 40, 4));
    EXPECT_FALSE(output_size_fits(0, 10, 1));
    EXPECT_FALSE(output_size_fits(10, -1, 1));
}

TEST(OutputSize, RefusalsGiveTheKoreanReason) {
    EXPECT_NO_THROW(raster::require_output_size(MAX_IMAGE_PIXELS, 1, 1));
    try {
        raster::require_output_size(MAX_IMAGE_PIXELS + 1, 1, 1);
        ADD_FAILURE() << "accepted";
    } catch (const raster::Error& e) {
        EXPECT_NE(std::string(e.what()).find("픽셀"), std::string::npos) << e.what();
    }
    try {
        raster::require_output_size(0, 5, 1);
        ADD_FAILURE() << "accepted";
    } catch (const raster::Error& e) {
        EXPECT_NE(std::string(e.what()).find("0입니다"), std::string::npos) << e.what();
    }
}
