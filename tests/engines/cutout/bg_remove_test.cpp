/*
 * Checks how a model's raw float map becomes the alpha channel that cuts a picture out of its
 * background. Hand-built maps test the scaling and the refusals on their own; small ONNX models
 * then drive the whole path from source image to RGBA result. Those models are written once per
 * suite into a temporary home, from which the model tests take their paths. The worker test runs
 * the same path as a background job and collects its signals through the event loop.
 */
#include "engines/cutout/bg_remove.h"

#include "core/jobs.h"
#include "raster/convert.h"
#include "support/matte_models.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>

#include <vector>

namespace {

namespace bg = engines::cutout::bg_remove;
using raster::Color;
using raster::Image;
using raster::Mode;

// A 1 x 1 x h x w float map with the given values in reading order.
cv::Mat map_of(int h, int w, const std::vector<float>& values) {
    // The Mat is allocated unfilled, so h * w must equal values.size() for the copy to set each
    // cell and stay inside it.
    const int dims[4] = {1, 1, h, w};
    cv::Mat m(4, dims, CV_32F);
    std::copy(values.begin(), values.end(), m.ptr<float>());
    return m;
}

TEST(BgRemoveMaskTest, NormalisesByMinAndMaxAndTruncates) {
    // With a range of 0 to 1, 0.999 scales to 254.745 and 0.5 to 127.5; the expected 254 and 127
    // hold only if the fraction is cut off, not rounded.
    const Image mask = bg::mask_from_output(map_of(1, 4, {0.0f, 0.999f, 1.0f, 0.5f}));
    ASSERT_EQ(mask.mode(), Mode::L);
    ASSERT_EQ(mask.size(), cv::Size(4, 1));
    EXPECT_EQ(mask.pixel(0, 0).r, 0);
    EXPECT_EQ(mask.pixel(1, 0).r, 254);
    EXPECT_EQ(mask.pixel(2, 0).r, 255);
    EXPECT_EQ(mask.pixel(3, 0).r, 127);
    // Only the relative scale matters.
    EXPECT_TRUE(raster::pixels_equal(bg::mask_from_output(map_of(1, 4, {-20.f, -0.02f, 0.f, -10.f})),
                                     bg::mask_from_output(map_of(1, 4, {0.f, 19.98f, 20.f, 10.f}))));
}

TEST(BgRemoveMaskTest, ConstantMapIsTransparentEverywhere) {
    // Minimum equals maximum, so the range to divide by is zero; the result must be 0, not 0.7 *
    // 255 = 178.
    const Image mask = bg::mask_from_output(map_of(2, 2, {0.7f, 0.7f, 0.7f, 0.7f}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(mask.pixel(x, y).r, 0);
}

TEST(BgRemoveMaskTest, RefusesOutputsThatHoldNoMap) {
    // The rank counts too: 1x8x8 is refused although it could hold a map, as are a four-axis shape
    // with a zero batch and an empty Mat.
    const int d2[2] = {1, 3}, d3[3] = {1, 8, 8}, d4[4] = {0, 1, 8, 8};
    for (const cv::Mat& bad : {cv::Mat(2, d2, CV_32F, cv::Scalar(0)), cv::Mat(3, d3, CV_32F, cv::Scalar(0)),
                               cv::Mat(4, d4, CV_32F), cv::Mat()})
        EXPECT_THROW(bg::mask_from_output(bad), raster::Error);
}

class BgRemoveModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _home = new testutil::TempHome;
        testutil::write_matte_model(_home->file("isnet.onnx"), "isnet");
        testutil::write_matte_model(_home->file("flat.onnx"), "flat", "1024");
    }
    static void TearDownTestSuite() {
        delete _home;
        _home = nullptr;
    }
    static std::filesystem::path model() { return _home->file("isnet.onnx"); }
    static inline testutil::TempHome* _home = nullptr;
};

// Red on the left half, the model's subject; dark on the right.
Image halves(int w, int h, Mode mode) {
    Image rgba = testutil::make_image(
        w, h, Mode::RGBA, [w](int x, int) { return x < w / 2 ? Color(255, 0, 0, 10) : Color(0, 40, 90, 200); });
    return mode == Mode::RGBA ? rgba : raster::convert(rgba, mode);
}

TEST_F(BgRemoveModelTest, AlphaIsTheModelMaskAndColoursTheSourceRgb) {
    for (const Mode mode : {Mode::RGB, Mode::RGBA, Mode::L}) {
        const Image src = halves(64, 32, mode);
        const Image out = bg::remove_background(src, model());
        ASSERT_EQ(out.mode(), Mode::RGBA);
        ASSERT_EQ(out.size(), src.size());
        const Image rgb = raster::convert(src, Mode::RGB);
        // Both probes sit near the outer edges, far from the colour change at x = 32, where a
        // resized mask may hold values in between.
        for (const auto& [x, y] : {std::pair{2, 5}, std::pair{61, 20}}) {
            const Color c = out.pixel(x, y), want = rgb.pixel(x, y);
            EXPECT_EQ(Color(c.r, c.g, c.b), want) << raster::mode_name(mode);
        }
        // The source's own alpha (10 on the subject, 200 behind) has no say.
        if (mode != Mode::L) {
            EXPECT_EQ(out.pixel(2, 5).a, 255) << raster::mode_name(mode);
            EXPECT_EQ(out.pixel(61, 20).a, 0) << raster::mode_name(mode);
        }
    }
}

TEST_F(BgRemoveModelTest, ResultKeepsTheSourceSizeForTinyAndVeryWidePictures) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(3000, 2), cv::Size(2, 1500)}) {
        const Image out = bg::remove_background(Image(size.width, size.height, Mode::RGB, Color(9, 9, 9)), model());
        EXPECT_EQ(out.size(), size);
        EXPECT_EQ(out.pixel(0, 0).a, 0) << "a uniform picture gives a constant map";
    }
}

TEST_F(BgRemoveModelTest, AModelWithoutAMapFailsWithAClearMessage) {
    core::inference::Session flat(_home->file("flat.onnx"));
    // Caught by hand rather than with EXPECT_THROW because the text matters: it must name the
    // shape that was refused.
    try {
        bg::remove_background(halves(8, 8, Mode::RGB), flat);
        FAIL() << "no error";
    } catch (const raster::Error& e) {
        EXPECT_NE(std::string(e.what()).find("1x3"), std::string::npos) << e.what();
    }
}

// Runs `worker` to its end and returns what it emitted.
struct Emitted {
    std::vector<Image> ok;
    QStringList fail;
};
Emitted run(std::shared_ptr<bg::Worker> worker) {
    Emitted got;
    // The slots run in the thread `context` lives in, this one, so `got` needs no lock. Connecting
    // before start() ensures that no signal is missed.
    QObject context;
    QObject::connect(worker.get(), &bg::Worker::ok, &context, [&](const Image& r) { got.ok.push_back(r); });
    QObject::connect(worker.get(), &bg::Worker::fail, &context, [&](const QString& t) { got.fail << t; });
    core::jobs::keep_alive(worker);
    worker->start();
    // The registry lets go once the queued finished arrives, after ok or fail.
    EXPECT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 60000));
    return got;
}

TEST_F(BgRemoveModelTest, WorkerEmitsExactlyOneSignal) {
    const Emitted good = run(std::make_shared<bg::Worker>(halves(20, 10, Mode::RGB), model()));
    ASSERT_EQ(good.ok.size(), 1u);
    EXPECT_TRUE(good.fail.isEmpty());
    EXPECT_EQ(good.ok[0].size(), cv::Size(20, 10));

    // An empty image must end in one fail and no ok, with the exception's type name in front of
    // the message.
    const Emitted bad = run(std::make_shared<bg::Worker>(Image(), model()));
    EXPECT_TRUE(bad.ok.empty());
    ASSERT_EQ(bad.fail.size(), 1);
    EXPECT_TRUE(bad.fail[0].startsWith("raster::Error: ")) << bad.fail[0].toStdString();
}

TEST_F(BgRemoveModelTest, TheSessionFollowsTheModelFile) {
    // Asking twice for one path must give the same session and another path a different one; a
    // path with no file throws.
    const auto first = bg::detail::get_session(model());
    EXPECT_EQ(bg::detail::get_session(model()), first);
    EXPECT_NE(bg::detail::get_session(_home->file("flat.onnx")), first);
    EXPECT_ANY_THROW(bg::detail::get_session(_home->file("missing.onnx")));
}

}  // namespace
