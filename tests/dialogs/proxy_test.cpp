/*
 * Covers the shrunken copy used for previews and the gate that limits how often previews are
 * rendered. The size rule is checked alone, then through the image made from it. The gate runs a
 * request at once when idle; while one is running it keeps just the newest and runs that
 * afterwards.
 */
#include "dialogs/proxy.h"

#include "raster/convert.h"
#include "raster/resample.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using dialogs::ProxySize;

TEST(Proxy, SizesTruncateInDoublePrecisionAndKeepOnePixel) {
    struct Case {
        int w, h, side;
        ProxySize want;
    };
    // The longer side is brought down to the limit and smaller images are never enlarged. For
    // 10000 x 10 the height would be 0.72, which truncates to 0 and is raised to 1.
    const Case cases[] = {
        {4000, 3000, 720, {720, 540}}, {3000, 4000, 720, {540, 720}}, {1920, 1080, 720, {720, 405}},
        {500, 300, 720, {500, 300}},   {10000, 10, 720, {720, 1}},    {5000, 3, 720, {720, 1}},
        {1142, 500, 720, {719, 315}},  // 1142 * (720 / 1142) is 719.999...
        {4000, 3000, 760, {760, 570}}, {1, 1, 720, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::proxy_size(c.w, c.h, c.side), c.want) << c.w << "x" << c.h << " side " << c.side;
    EXPECT_THROW(dialogs::proxy_size(0, 10, 720), raster::Error);
}

TEST(Proxy, IsTheRasterBilinearOfAnRgbaCopy) {
    const raster::Image rgb = testutil::noise_image(1442, 1080);
    const raster::Image p = dialogs::make_proxy(rgb, 720);
    EXPECT_EQ(p.mode(), raster::Mode::RGBA);
    // Conversion comes before resizing, and the height truncates: 1080 x 720 / 1442 is 539.25, so
    // 539.
    const raster::Image want =
        raster::resize(raster::convert(rgb, raster::Mode::RGBA), 720, 539, raster::Filter::Bilinear);
    EXPECT_TRUE(raster::pixels_equal(p, want));

    // An image that fits keeps its size and its pixels.
    const raster::Image small = testutil::noise_image(300, 200);
    const raster::Image same = dialogs::make_proxy(small, 720);
    EXPECT_TRUE(raster::pixels_equal(same, raster::convert(small, raster::Mode::RGBA)));
}

TEST(Proxy, PreviewBoxLeavesFourPixelsEachSide) {
    EXPECT_EQ(dialogs::preview_box(460, 400), (ProxySize{452, 392}));
    // 5 - 8 and 0 - 8 are negative; each side is raised to 1.
    EXPECT_EQ(dialogs::preview_box(5, 0), (ProxySize{1, 1}));
}

TEST(LatestOnly, RequestsDuringARenderCollapseIntoOneLaterRender) {
    dialogs::LatestOnly gate;
    std::vector<int> ran;
    gate.request([&] {
        ran.push_back(1);
        // A nested event loop delivers newer requests while this one runs.
        gate.request([&] { ran.push_back(2); });
        // Replaces the waiting request 2, which therefore never runs.
        gate.request([&] { ran.push_back(3); });
        EXPECT_EQ(ran, std::vector<int>{1});
    });
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_FALSE(gate.busy());

    // A render that throws leaves the gate usable and drops what waited.
    EXPECT_THROW(gate.request([&] {
        // Request 4 is waiting when the exception leaves the render, and it must not run later
        // along with 5.
        gate.request([&] { ran.push_back(4); });
        throw std::runtime_error("x");
    }),
                 std::runtime_error);
    EXPECT_FALSE(gate.busy());
    gate.request([&] { ran.push_back(5); });
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 5}));
}

}  // namespace
