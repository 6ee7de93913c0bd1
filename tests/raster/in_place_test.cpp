/*
 * Checks that flipping and cropping inside an image's own store give the same pixels as the
 * copying versions. Each case fills an image with seeded random bytes, takes the expected picture
 * from the copying call, then runs the in-place call and compares pixels and data pointer. The
 * copying call has to come first, because the in-place one overwrites its source.
 */
#include "raster/in_place.h"

#include "raster/geometry.h"
#include "raster/random.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

using raster::Image;
using raster::Mode;

TEST(InPlace, FlipMatchesTheCopyingFlip) {
    raster::random::Seeded rng(4);
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::I16, Mode::F})
        for (int w : {1, 2, 3, 17, 64, 333}) {
            Image img(w, 5, mode);
            for (int y = 0; y < 5; ++y)
                for (size_t x = 0; x < img.mat().step[0]; ++x)
                    img.mat().ptr<uint8_t>(y)[x] = uint8_t(rng.randint(0, 255));
            const Image expected = raster::flip_left_right(img);
            const uint8_t* store = img.mat().data;
            raster::flip_left_right_in_place(img);
            EXPECT_EQ(img.mat().data, store);  // no new store
            EXPECT_TRUE(raster::pixels_equal(img, expected)) << raster::mode_name(mode) << " " << w;
        }
}

TEST(InPlace, CropMatchesTheCopyingCrop) {
    raster::random::Seeded rng(5);
    struct Box {
        int x0, y0, x1, y1;
    };
    for (Mode mode : {Mode::L, Mode::RGB, Mode::RGBA, Mode::I16})
        for (const Box& b : {Box{0, 0, 40, 30}, Box{3, 2, 40, 30}, Box{0, 0, 1, 1}, Box{5, 7, 38, 9},
                             Box{39, 29, 40, 30}, Box{1, 0, 39, 30}}) {
            Image img(40, 30, mode);
            for (int y = 0; y < 30; ++y)
                for (size_t x = 0; x < img.mat().step[0]; ++x)
                    img.mat().ptr<uint8_t>(y)[x] = uint8_t(rng.randint(0, 255));
            img.info().format = "PNG";
            const Image expected = raster::crop(img, b.x0, b.y0, b.x1, b.y1);
            const uint8_t* store = img.mat().data;
            raster::crop_in_place(img, b.x0, b.y0, b.x1, b.y1);
            EXPECT_EQ(img.mat().data, store);
            // An unmoved data pointer with continuous rows means the kept pixels were shifted to
            // the front and packed: an RGB box from x 5 to 38 takes 99 bytes a row, not 120.
            EXPECT_TRUE(img.mat().isContinuous());
            EXPECT_TRUE(raster::pixels_equal(img, expected)) << raster::mode_name(mode) << " " << b.x0 << "," << b.y0;
            EXPECT_EQ(img.info().format, "PNG");
        }
    Image img(10, 10, Mode::RGB);
    // In turn: left of the image, past its right edge, zero width, bottom above top.
    for (const Box& b : {Box{-1, 0, 5, 5}, Box{0, 0, 11, 5}, Box{3, 3, 3, 5}, Box{0, 6, 5, 5}})
        EXPECT_THROW(raster::crop_in_place(img, b.x0, b.y0, b.x1, b.y1), raster::Error);
    EXPECT_EQ(img.size(), cv::Size(10, 10));
}
