#include "save/numbered.h"

#include "raster/codec.h"
#include "raster/image.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using raster::Color;
using raster::Image;
using raster::Mode;

// Each picture's finish waits until every picture's finish has begun: that
// can only end when they run side by side. The files still follow the
// pictures' order, each with its own colour.
TEST(WriteNumbered, FinishesThePicturesSideBySideAndWritesThemInOrder) {
    testutil::TempHome home;
    const std::vector<Image> pictures = {Image(8, 8, Mode::RGB, Color(255, 0, 0)), Image(8, 8, Mode::RGB, Color(0, 255, 0)),
                                         Image(8, 8, Mode::RGB, Color(0, 0, 255))};
    std::atomic<int> begun{0};
    std::atomic<bool> together{true};
    const int written = save::numbered::write_numbered(
        pictures, home.path().string(), "사진", save::formats::Format::Png, {}, [&](const Image& picture) {
            ++begun;
            int waited = 0;
            while (begun < int(pictures.size()) && waited++ < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (begun < int(pictures.size())) together = false;
            return picture;
        });
    EXPECT_EQ(written, 3);
    EXPECT_TRUE(together) << "the pictures were finished one after another";
    for (int n = 1; n <= 3; ++n) {
        const Image back = raster::decode_file(home.path() / ("사진" + std::to_string(n) + ".png"));
        EXPECT_EQ(back.pixel(0, 0), pictures[n - 1].pixel(0, 0)) << n;
    }
}

// A picture that cannot be finished ends the save with its failure.
TEST(WriteNumbered, AFailedFinishReachesTheCaller) {
    testutil::TempHome home;
    const std::vector<Image> pictures(4, Image(4, 4, Mode::RGB, Color(9, 9, 9)));
    std::atomic<int> calls{0};
    EXPECT_THROW(save::numbered::write_numbered(pictures, home.path().string(), "x", save::formats::Format::Png, {},
                                                [&](const Image& picture) -> Image {
                                                    if (++calls == 2) throw std::runtime_error("no memory left");
                                                    return picture;
                                                }),
                 std::runtime_error);
}

}  // namespace
