/*
 * Checks how a portrait model's output becomes a matte and how that matte mixes a person with a
 * new background. Hand-built tensors cover the output shapes that are accepted or refused, and
 * generated models then repeat this through a session and through the background worker. The apply
 * tests need no model: they pass in their own mattes, where 255 keeps the picture and 0 shows the
 * background. Mattes are expected in the picture's size, which apply_bg insists on.
 */
#include "engines/cutout/portrait_bg.h"

#include "core/jobs.h"
#include "raster/convert.h"
#include "raster/filter.h"
#include "support/matte_models.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QTest>

#include <vector>

namespace {

namespace pb = engines::cutout::portrait_bg;
using raster::Color;
using raster::Image;
using raster::Mode;

// The product of `shape` must equal values.size(), because the Mat starts unfilled and the copy
// does not check its bounds.
cv::Mat tensor(std::vector<int> shape, const std::vector<float>& values) {
    cv::Mat m(int(shape.size()), shape.data(), CV_32F);
    std::copy(values.begin(), values.end(), m.ptr<float>());
    return m;
}

TEST(PortraitMatteTest, EveryOutputLayoutGivesTheSameMatte) {
    // Values are clamped to 0..1, not stretched between minimum and maximum as in bg_remove: -0.5
    // gives 0 and 1.7 gives 255. Stretching would turn 0.0 into 0.5 / 2.2 * 255, about 57, instead
    // of 0. Fractions are cut off, so 0.5 gives 127.
    const std::vector<float> v = {-0.5f, 0.0f, 0.999f, 1.0f, 1.7f, 0.5f};
    const Image want = pb::matte_from_output(tensor({1, 1, 2, 3}, v));
    ASSERT_EQ(want.size(), cv::Size(3, 2));
    const int levels[6] = {0, 0, 254, 255, 255, 127};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(want.pixel(i % 3, i / 3).r, levels[i]) << i;
    // The same six values as channel-first, channel-last and bare height x width; each must read
    // as 2 rows of 3.
    for (const std::vector<int>& shape : {std::vector<int>{1, 2, 3}, std::vector<int>{2, 3, 1}, std::vector<int>{2, 3}})
        EXPECT_TRUE(raster::pixels_equal(pb::matte_from_output(tensor(shape, v)), want)) << shape.size();
}

TEST(PortraitMatteTest, RefusesOutputsThatDoNotReduceToAMap) {
    // Leaving out axes of size 1, these keep one axis, three axes and none, where a map needs two;
    // the last has a zero axis and so no values at all.
    for (const std::vector<int>& shape :
         {std::vector<int>{1, 3}, std::vector<int>{2, 2, 2}, std::vector<int>{1, 1, 1}, std::vector<int>{0, 1, 4, 4}})
        EXPECT_THROW(pb::matte_from_output(cv::Mat(int(shape.size()), shape.data(), CV_32F, cv::Scalar(0))),
                     raster::Error);
}

class PortraitModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _home = new testutil::TempHome;
        for (const char* layout : {"nchw", "chw", "hwc"})
            testutil::write_matte_model(_home->file(std::string(layout) + ".onnx"), "modnet", layout);
        testutil::write_matte_model(_home->file("flat.onnx"), "flat", "512");
    }
    static void TearDownTestSuite() {
        delete _home;
        _home = nullptr;
    }
    static std::string model(const std::string& layout = "nchw") { return _home->file(layout + ".onnx").string(); }
    static inline testutil::TempHome* _home = nullptr;
};

// Red 255 on the left (model value 1.5: person), red 0 on the right (-0.5: background).
Image portrait(int w, int h) {
    // Both model values lie outside 0..1, so clamping puts the halves at exactly 255 and 0.
    return testutil::make_image(w, h, Mode::RGB,
                                [w](int x, int) { return x < w / 2 ? Color(255, 30, 30) : Color(0, 200, 10); });
}

TEST_F(PortraitModelTest, MatteHasThePictureSizeForEveryLayout) {
    const Image small = portrait(40, 24);
    core::inference::Session nchw(model("nchw"));
    const Image want = pb::portrait_matte(small, nchw);
    ASSERT_EQ(want.mode(), Mode::L);
    ASSERT_EQ(want.size(), small.size());
    EXPECT_EQ(want.pixel(1, 3).r, 255);
    EXPECT_EQ(want.pixel(38, 20).r, 0);
    for (const char* layout : {"chw", "hwc"}) {
        // The layout belongs to the model file, so each one needs its own session; the matte must
        // not differ by a single pixel.
        core::inference::Session s(model(layout));
        EXPECT_TRUE(raster::pixels_equal(pb::portrait_matte(small, s), want)) << layout;
    }
    const Image big = pb::portrait_matte(portrait(4000, 3000), nchw);
    EXPECT_EQ(big.size(), cv::Size(4000, 3000));
    EXPECT_EQ(big.pixel(10, 10).r, 255);
}

TEST_F(PortraitModelTest, AModelWithoutAMapFails) {
    core::inference::Session flat(_home->file("flat.onnx"));
    EXPECT_THROW(pb::portrait_matte(portrait(8, 8), flat), raster::Error);
}

TEST_F(PortraitModelTest, WorkerEmitsTheMatteOrOneFailure) {
    for (const bool good : {true, false}) {
        auto worker = std::make_shared<pb::Worker>(good ? portrait(30, 20) : Image(), model());
        std::vector<Image> ok;
        QStringList fail;
        // Declared after `ok` and `fail`, so it is destroyed first and its connections end before
        // the lists they write to.
        QObject context;
        QObject::connect(worker.get(), &pb::Worker::ok, &context, [&](const Image& m) { ok.push_back(m); });
        QObject::connect(worker.get(), &pb::Worker::fail, &context, [&](const QString& t) { fail << t; });
        core::jobs::keep_alive(worker)->start();
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 60000));
        ASSERT_EQ(ok.size(), good ? 1u : 0u);
        // Fatal on purpose: fail[0] below must not be read from an empty list.
        ASSERT_EQ(fail.size(), good ? 0 : 1);
        if (good) {
            EXPECT_EQ(ok[0].size(), cv::Size(30, 20));
        } else {
            EXPECT_TRUE(fail[0].startsWith("raster::Error: ")) << fail[0].toStdString();
        }
    }
    // Each model() call builds a new string, so equal sessions show that the path's value is what
    // counts.
    EXPECT_EQ(pb::detail::get_session(model()), pb::detail::get_session(model()));
    EXPECT_ANY_THROW(pb::detail::get_session(_home->file("missing.onnx")));
}

// apply_bg on one red pixel behind (matte 0) and one in front (matte 255).
TEST(PortraitApplyTest, ModesColourTheBackgroundOnly) {
    const Image pic = testutil::make_image(2, 1, Mode::RGB,
                                           [](int x, int) { return x == 0 ? Color(255, 0, 0) : Color(10, 200, 30); });
    const Image matte = testutil::make_image(2, 1, Mode::L, [](int x, int) { return Color::grey(x == 0 ? 0 : 255); });
    struct Case {
        const char* key;
        Color behind;
    };
    // "bw" turns pure red into its luma, 0.299 * 255 = 76. "black" is a dark grey of 20, and an
    // unknown key leaves the picture itself as the background.
    for (const Case c : {Case{"bw", Color(76, 76, 76)}, Case{"white", Color(255, 255, 255)},
                         Case{"black", Color(20, 20, 20)}, Case{"other", Color(255, 0, 0)}}) {
        const Image out = pb::apply_bg(pic, matte, c.key);
        ASSERT_EQ(out.mode(), Mode::RGBA);
        EXPECT_EQ(out.pixel(0, 0), c.behind) << c.key;
        EXPECT_EQ(out.pixel(1, 0), Color(10, 200, 30)) << c.key;
    }
    // Every mode the page lists puts a background of its own behind the person.
    std::vector<Image> backgrounds;
    for (const pb::BgMode& m : pb::MODES) {
        const Image out = pb::apply_bg(pic, matte, m.key);
        EXPECT_EQ(out.pixel(1, 0), Color(10, 200, 30)) << m.key;
        // Compared with each earlier result, so two listed modes that draw the same background
        // fail here.
        for (const Image& other : backgrounds) EXPECT_FALSE(raster::pixels_equal(other, out)) << m.key;
        backgrounds.push_back(out);
    }
}

TEST(PortraitApplyTest, BlurUsesAtLeastRadiusTwoAndMixesThroughTheMatte) {
    const Image pic = testutil::noise_image(40, 30);
    const Image none(40, 30, Mode::L), all(40, 30, Mode::L, Color::grey(255));
    const Image r2 = raster::convert(raster::gaussian_blur(raster::convert(pic, Mode::RGB), 2), Mode::RGBA);
    // An all-zero matte shows the background alone, which makes the blur itself comparable: 0, 1
    // and -5 must all be raised to radius 2. Without an argument the radius is 18, as checked
    // next.
    for (const int blur : {0, 1, -5, 2})
        EXPECT_TRUE(raster::pixels_equal(pb::apply_bg(pic, none, "blur", blur), r2)) << blur;
    const Image r18 = raster::convert(raster::gaussian_blur(raster::convert(pic, Mode::RGB), 18), Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(pb::apply_bg(pic, none, "blur"), r18));
    const Image rgba = raster::convert(raster::convert(pic, Mode::RGB), Mode::RGBA);
    // A full matte must return the person exactly, with no rounding loss, whatever the mode.
    for (const auto& m : pb::MODES) EXPECT_TRUE(raster::pixels_equal(pb::apply_bg(pic, all, m.key), rgba)) << m.key;

    // Half way: the mean of person and background, per channel.
    const Image half(40, 30, Mode::L, Color::grey(128));
    const Color p = rgba.pixel(5, 5), got = pb::apply_bg(pic, half, "white").pixel(5, 5);
    // For a red of 100 this expects 100 * 128 / 255 + 127, about 177.2; the tolerance of 1 leaves
    // room for rounding either way.
    EXPECT_NEAR(got.r, p.r * 128 / 255.0 + 255 * 127 / 255.0, 1.0);
}

TEST(PortraitApplyTest, RefusesAMatteOfAnotherSize) {
    // The matte is one row taller; it is refused rather than resized to fit.
    EXPECT_THROW(pb::apply_bg(Image(4, 4, Mode::RGB), Image(4, 5, Mode::L), "white"), raster::Error);
    // An RGBA picture loses its alpha and comes back opaque.
    const Image out = pb::apply_bg(Image(3, 3, Mode::RGBA, Color(1, 2, 3, 0)), Image(3, 3, Mode::L), "black");
    EXPECT_EQ(out.pixel(1, 1), Color(20, 20, 20, 255));
}

}  // namespace
