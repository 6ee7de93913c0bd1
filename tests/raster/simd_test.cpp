// Every vector kernel gives what the portable code gives. The level is forced
// for the process, so the SSE2 kernels run here even on a processor with AVX2.
#include "raster/simd.h"
#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/lut3d.h"
#include "raster/resample.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <string>

using namespace raster;

namespace {

// Noise with every alpha from clear to opaque, of an awkward size so that
// every kernel also runs its leftover columns.
Image noise(int w, int h, Mode mode) {
    cv::Mat m(h, w, mode_cv_type(mode));
    cv::RNG rng(1234);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return Image(m, mode);
}

Lut3D warm_table() {
    const int n = 17;
    std::vector<float> v;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double R = r / double(n - 1), G = g / double(n - 1), B = b / double(n - 1);
                v.insert(v.end(), {float(std::sqrt(R) * 0.9 + 0.1 * B), float(G * G), float(0.5 * B + 0.3 * R * G)});
            }
    return Lut3D(n, v);
}

struct Case {
    std::string name;
    std::function<Image()> run;
    int tolerance = 0;  // what the kernels promise against the portable code, per channel
};

std::vector<Case> cases() {
    std::vector<Case> list;
    for (Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA}) {
        const Image src = noise(203, 61, mode);
        const std::string tag = "_" + std::string(mode_name(mode));
        for (Filter f : {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos}) {
            list.push_back({std::string("shrink") + tag, [=] { return resize(src, 67, 23, f); }});
            list.push_back({std::string("enlarge") + tag, [=] { return resize(src, 411, 130, f); }});
        }
        // The vector sampler weighs in single precision, the portable one in
        // double: a sample may round the other way.
        list.push_back(
            {std::string("rotate_bicubic") + tag, [=] { return rotate(src, 17.5, Filter::Bicubic, true); }, 1});
        list.push_back(
            {std::string("perspective_bilinear") + tag,
             [=] {
                 return perspective(src, 150, 90, {1.1, 0.2, -3, 0.05, 0.9, 4, 0.0004, 0.0002}, Filter::Bilinear);
             },
             1});
    }
    const Image rgb = noise(203, 61, Mode::RGB), rgba = noise(203, 61, Mode::RGBA);
    const Image grey = noise(203, 61, Mode::L);
    list.push_back({"sharpness_rgb", [=] { return sharpness(rgb, 1.8); }});
    list.push_back({"sharpness_rgba", [=] { return sharpness(rgba, 0.4); }});
    list.push_back({"contrast", [=] { return contrast(rgb, 1.3); }});
    list.push_back({"brightness", [=] { return brightness(rgba, 0.7); }});
    list.push_back({"colour", [=] { return color(rgba, 1.6); }});
    const Lut3D lut = warm_table();
    list.push_back({"lut", [=] { return apply_lut3d(rgb, lut); }});
    list.push_back({"lut_with_alpha", [=] { return apply_lut3d(rgb, lut, grey); }});
    return list;
}

class Simd : public ::testing::Test {
protected:
    void TearDown() override { set_simd_level(SimdLevel::AVX2); }
};

}  // namespace

TEST_F(Simd, TheCapHoldsAndNeverExceedsTheProcessor) {
    const std::vector<SimdLevel> levels = supported_simd_levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), SimdLevel::Portable);
    EXPECT_EQ(set_simd_level(SimdLevel::Portable), SimdLevel::Portable);
    EXPECT_FALSE(use_sse2());
    EXPECT_EQ(set_simd_level(SimdLevel::AVX2), levels.back());
    EXPECT_EQ(simd_level(), levels.back());
}

TEST_F(Simd, EveryLevelGivesThePortableResult) {
    for (const Case& c : cases()) {
        set_simd_level(SimdLevel::Portable);
        const Image expected = c.run();
        for (SimdLevel level : supported_simd_levels()) {
            if (level == SimdLevel::Portable) continue;
            set_simd_level(level);
            EXPECT_TRUE(testutil::images_near(c.run(), expected, c.tolerance,
                                              std::string("simd_") + c.name + "_" + simd_name(level)))
                << c.name << " at " << simd_name(level);
        }
    }
}
