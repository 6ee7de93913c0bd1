// The real background-removal model on a real portrait, directly and as the
// stand-in of portrait mode.
#include "engines/cutout/bg_remove.h"
#include "engines/cutout/portrait_bg.h"

#include "core/paths.h"
#include "raster/convert.h"
#include "support/real_models.h"

#include <gtest/gtest.h>

namespace {

std::string model() { return core::paths::to_utf8(*testutil::real_isnet_model()); }

TEST(RealBgRemove, CutsThePersonOutOfAPortrait) {
    PINDO_REQUIRE_REAL_ISNET();
    const raster::Image photo = testutil::grace_hopper();
    const raster::Image out = engines::cutout::bg_remove::remove_background(photo, model());
    ASSERT_EQ(out.mode(), raster::Mode::RGBA);
    testutil::expect_person_matte(out);
    // The colour is the picture's own.
    EXPECT_TRUE(raster::pixels_equal(raster::convert(out, raster::Mode::RGB), photo));
}

TEST(RealBgRemove, StandsInForThePortraitModel) {
    PINDO_REQUIRE_REAL_ISNET();
    const raster::Image matte = engines::cutout::portrait_bg::matte_from(engines::cutout::portrait_bg::Source::General,
                                                                         testutil::grace_hopper(), model());
    ASSERT_EQ(matte.mode(), raster::Mode::L);
    testutil::expect_person_matte(matte);
}

}  // namespace
