#include "core/inference.h"

#include "raster/image.h"
#include "support/matte_models.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace inf = core::inference;
using raster::Color;
using raster::Image;
using raster::Mode;

TEST(InferenceTest, RgbTensorIsChannelFirstAndNormalised) {
    const Image img = testutil::make_image(3, 2, Mode::RGB,
                                           [](int x, int y) { return Color(uint8_t(x * 100), uint8_t(y * 255), 51); });
    const cv::Mat t = inf::rgb_tensor(img, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(inf::shape_of(t), (std::vector<int>{1, 3, 2, 3}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Color c = img.pixel(x, y);
            const int idx[3][4] = {{0, 0, y, x}, {0, 1, y, x}, {0, 2, y, x}};
            EXPECT_NEAR(t.at<float>(idx[0]), (c.r / 255.0 - 0.5) / 0.5, 1e-6);
            EXPECT_NEAR(t.at<float>(idx[1]), (c.g / 255.0 - 0.5) / 0.5, 1e-6);
            EXPECT_NEAR(t.at<float>(idx[2]), (c.b / 255.0 - 0.5) / 0.5, 1e-6);
        }
    EXPECT_THROW(inf::rgb_tensor(Image(2, 2, Mode::L), {}, {1, 1, 1}), std::invalid_argument);
}

TEST(InferenceTest, TruncateLevelTruncatesAndClips) {
    struct Case {
        float v;
        int level;
    };
    for (const Case c : {Case{0.999f, 254}, Case{1.0f, 255}, Case{0.0f, 0}, Case{-3.0f, 0}, Case{7.0f, 255},
                         Case{0.5f, 127}, Case{std::nanf(""), 0}})
        EXPECT_EQ(int(inf::truncate_level(c.v)), c.level) << c.v;
}

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _home = new testutil::TempHome;
        testutil::write_matte_model(_home->file("isnet.onnx"), "isnet");
    }
    static void TearDownTestSuite() {
        delete _home;
        _home = nullptr;
    }
    static std::filesystem::path model() { return _home->file("isnet.onnx"); }
    static inline testutil::TempHome* _home = nullptr;
};

TEST_F(SessionTest, RunsTheFirstGraphOutputAndOwnsTheResult) {
    inf::Session session(model());
    const int dims[4] = {1, 3, 1024, 1024};
    cv::Mat in(4, dims, CV_32F, cv::Scalar(0.25f));
    const cv::Mat a = session.run(in);
    ASSERT_EQ(inf::shape_of(a), (std::vector<int>{1, 1, 1024, 1024}));
    // "mask" is listed first; the negated side output comes first in the graph.
    EXPECT_FLOAT_EQ(a.ptr<float>()[0], 0.25f);
    in.setTo(cv::Scalar(-0.1f));
    const cv::Mat b = session.run(in);
    EXPECT_FLOAT_EQ(b.ptr<float>()[5], -0.1f);
    EXPECT_FLOAT_EQ(a.ptr<float>()[0], 0.25f) << "a later run changed an earlier result";
}

TEST_F(SessionTest, CacheRetriesAfterAFailureAndKeepsNothingOfIt) {
    inf::SessionCache cache;
    EXPECT_ANY_THROW(cache.get(_home->file("missing.onnx")));
    const std::filesystem::path junk = _home->file("junk.onnx");
    { std::ofstream(junk) << "not a model"; }
    EXPECT_ANY_THROW(cache.get(junk));
    const auto first = cache.get(model());
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.get(model()), first);
    // A path that no longer reads is an error, not the last model.
    EXPECT_ANY_THROW(cache.get(_home->file("missing.onnx")));
    EXPECT_EQ(cache.get(model()), first);
}

namespace {

// What the model answers for an input of 0.25 everywhere: its first output's shape.
std::vector<int> answer_shape(inf::Session& session) {
    const int dims[4] = {1, 3, 1024, 1024};
    return inf::shape_of(session.run(cv::Mat(4, dims, CV_32F, cv::Scalar(0.25f))));
}

}  // namespace

// A model file replaced at the same path is loaded again, whichever of its
// size and its time shows the change; the same bytes written again, or reached by another path,
// keep the session.
TEST_F(SessionTest, CacheLoadsAModelReplacedAtItsPath) {
    inf::SessionCache cache;
    const std::filesystem::path path = _home->file("replaced.onnx");
    testutil::write_matte_model(path, "isnet");
    const auto isnet = cache.get(path);
    EXPECT_EQ(answer_shape(*isnet), (std::vector<int>{1, 1, 1024, 1024}));

    testutil::write_matte_model(path, "flat", "1024");
    const auto flat = cache.get(path);
    EXPECT_NE(flat, isnet);
    EXPECT_EQ(answer_shape(*flat), (std::vector<int>{1, 3}));
    EXPECT_EQ(answer_shape(*isnet), (std::vector<int>{1, 1, 1024, 1024})) << "a caller's session is kept alive";

    // The first model's bytes again, with the modification time set back to
    // what the second had: the size differs, so the file is read again.
    const auto flat_time = std::filesystem::last_write_time(path);
    std::filesystem::copy_file(model(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::last_write_time(path, flat_time);
    const auto again = cache.get(path);
    EXPECT_EQ(answer_shape(*again), (std::vector<int>{1, 1, 1024, 1024}));

    // Rewritten with the same bytes (a new time) and reached through a link: one session.
    std::filesystem::copy_file(model(), path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(cache.get(path), again);
    const std::filesystem::path link = _home->file("link.onnx");
    std::filesystem::create_symlink(path, link);
    EXPECT_EQ(cache.get(link), again);

    // Another model of exactly the same size (its input side 2048 for 1024):
    // only the file's time shows the change, and it is loaded.
    testutil::write_matte_model(path, "flat", "1024");
    const auto side_1024 = cache.get(path);
    const auto time_1024 = std::filesystem::last_write_time(path);
    const auto size_1024 = std::filesystem::file_size(path);
    testutil::write_matte_model(path, "flat", "2048");
    ASSERT_EQ(std::filesystem::file_size(path), size_1024) << "the two models must be the same size";
    std::filesystem::last_write_time(path, time_1024 + std::chrono::seconds(2));
    const auto side_2048 = cache.get(path);
    EXPECT_NE(side_2048, side_1024) << "a replaced model of the same size is loaded again";
    EXPECT_EQ(cache.get(path), side_2048);
}

TEST_F(SessionTest, ThreadsArrivingTogetherShareOneSessionAndRunAtOnce) {
    inf::SessionCache cache;
    std::vector<std::shared_ptr<inf::Session>> got(4);
    std::vector<float> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            got[size_t(i)] = cache.get(model());
            const int dims[4] = {1, 3, 1024, 1024};
            cv::Mat in(4, dims, CV_32F, cv::Scalar(float(i) / 10));
            seen[size_t(i)] = got[size_t(i)]->run(in).ptr<float>()[1000];
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[size_t(i)], got[0]);
        EXPECT_FLOAT_EQ(seen[size_t(i)], float(i) / 10);
    }
}

}  // namespace
