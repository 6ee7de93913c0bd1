/*
 * Runs compute() on a small gradient and requires the same pixels as the matching engine function
 * called directly with the values the parameters stand for. An empty pick must give back the
 * source, while an effect, a frame and a loaded table are each sent to their own engine. The
 * comparison is exact, so a wrongly scaled strength or a lost colour shows up as a pixel
 * difference.
 */
#include "dialogs/fx/fx_tools.h"

#include "engines/frames/frames.h"
#include "engines/fx/fx.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace dialogs::fx;

raster::Image photo() {
    // No channel wraps at this size: the largest values are 63 * 4 = 252, 47 * 5 = 235 and (63 +
    // 47) * 2 = 220.
    return testutil::make_image(64, 48, raster::Mode::RGBA, [](int x, int y) {
        return raster::Color(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2), 255);
    });
}

TEST(FxCompute, NothingPickedGivesTheSourceItself) {
    const raster::Image src = photo();
    const raster::Image out = compute(src, FxParams{});
    EXPECT_TRUE(raster::pixels_equal(out, src));
}

TEST(FxCompute, EachKindCallsItsEngineWithTheDialogValues) {
    const raster::Image src = photo();
    for (int slider : {10, 60, 100}) {
        FxParams p;
        p.pick = engines::fx::Fx::Sepia;
        p.strength = slider;
        EXPECT_TRUE(
            raster::pixels_equal(compute(src, p), engines::fx::apply_fx(src, engines::fx::Fx::Sepia, slider / 100.0)))
            << slider;
        p.pick = engines::fx::Fx::Hdr;
        EXPECT_TRUE(
            raster::pixels_equal(compute(src, p), engines::fx::apply_fx(src, engines::fx::Fx::Hdr, slider / 100.0)))
            << slider;
    }
    EXPECT_DOUBLE_EQ(effect_strength(10), 0.1);
    EXPECT_DOUBLE_EQ(effect_strength(100), 1.0);

    FxParams f;
    f.pick = engines::frames::Frame::GoldMat;
    f.width = 7;
    f.frame_color = opaque(10, 20, 30);
    EXPECT_EQ(f.frame_color, raster::Color(10, 20, 30, 255));
    EXPECT_TRUE(raster::pixels_equal(compute(src, f), engines::frames::apply_frame(src, engines::frames::Frame::GoldMat,
                                                                                   7, raster::Color(10, 20, 30))));

    testutil::TempHome home;
    {
        // The inner scope closes the stream, so the whole table is on disk before load_cube_lut
        // reads it.
        std::ofstream cube(home.file("inv.cube"));
        // Red varies fastest in a .cube table, and each row holds one minus its input corner.
        // Black therefore maps to 1 1 1, which is why pixel (0, 0) comes out white below.
        cube << "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
    }
    FxParams l;
    l.pick = LoadedLut{};
    EXPECT_THROW(compute(src, l), raster::Error);  // a table pick needs a table
    l.lut = std::make_shared<const toolkit::imaging::Lut3D>(toolkit::imaging::load_cube_lut(home.file("inv.cube")));
    const raster::Image inv = compute(src, l);
    EXPECT_TRUE(raster::pixels_equal(inv, toolkit::imaging::apply_cube_lut(src, *l.lut)));
    EXPECT_EQ(inv.pixel(0, 0), raster::Color(255, 255, 255, 255));
}

}  // namespace
