#include "features/editor/upscale_flow.h"
#include "core/assets.h"
#include "core/paths.h"
#include "features/editor/ai_upscale_worker.h"
#include "features/editor/tiles.h"

#include "raster/geometry.h"
#include "support/gui_util.h"
#include "support/fake_upscaler.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <thread>

using features::editor::AiUpscaleWorker;
using features::editor::UpscaleResult;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image photo(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA, [&](int x, int y) {
        return Color(uint8_t(40 + x * 150 / w), uint8_t(60 + y * 120 / h), uint8_t(200 - (x + y) * 100 / (w + h)), 255);
    });
}

// Runs `w` to its end and counts what it reported.
struct Outcome {
    int oks = 0, fails = 0, cancels = 0;
    UpscaleResult result;
    QString err;
};
Outcome run(AiUpscaleWorker& w, std::function<void()> meanwhile = {}) {
    Outcome o;
    QObject::connect(
        &w, &AiUpscaleWorker::ok, &w, [&](const UpscaleResult& r) { ++o.oks, o.result = r; }, Qt::DirectConnection);
    QObject::connect(
        &w, &AiUpscaleWorker::fail, &w, [&](const QString& e) { ++o.fails, o.err = e; }, Qt::DirectConnection);
    QObject::connect(
        &w, &AiUpscaleWorker::cancelled, &w, [&] { ++o.cancels; }, Qt::DirectConnection);
    w.start();
    if (meanwhile) meanwhile();
    EXPECT_TRUE(testutil::until_finished(w));
    return o;
}

}  // namespace

TEST(UpscaleFlow, SizeLimitIsInclusive) {
    EXPECT_TRUE(features::editor::upscale_fits(3000, 1250, 4));   // exactly 60,000,000
    EXPECT_FALSE(features::editor::upscale_fits(3001, 1250, 4));  // 60,020,000
    EXPECT_FALSE(features::editor::upscale_fits(3000, 2500, 4));
    EXPECT_FALSE(features::editor::upscale_fits(50000, 50000, 4)) << "no overflow";
}

TEST(UpscaleFlow, FingerprintSeesEveryPixelAndForgivesAnUndoneEdit) {
    const Image a = photo(64, 48);
    Image b = a.clone();
    b.set_pixel(17, 9, Color(b.pixel(17, 9).r ^ 1, b.pixel(17, 9).g, b.pixel(17, 9).b, 255));
    EXPECT_NE(features::editor::detail::img_sig(a), features::editor::detail::img_sig(b)) << "one bit of one pixel";
    const Image back = raster::rotate90(raster::rotate270(a));
    EXPECT_EQ(features::editor::detail::img_sig(a), features::editor::detail::img_sig(back));
    EXPECT_NE(features::editor::detail::img_sig(a), features::editor::detail::img_sig(raster::rotate90(a)));
}

TEST(UpscaleFlow, GpuOkTruthTable) {
    using features::editor::gpu_ok_after;
    struct Row {
        std::optional<bool> stored;
        const char* method;
        bool tried;
        std::optional<bool> after;
        bool gpu_failed = false;
    };
    const Row rows[] = {
        {std::nullopt, "gpu", true, true},
        {true, "gpu", true, std::nullopt},  // a second success writes nothing
        {std::nullopt, "cpu", true, false},
        {true, "cpu", true, false},
        {false, "cpu", true, std::nullopt},
        {std::nullopt, "cpu", false, std::nullopt},  // download cancelled: the key stays absent
        {false, "cpu", false, std::nullopt},         // never asked again
        // The engine's picture came from its processor mode after its GPU run
        // was refused: nothing is recorded as working.
        {std::nullopt, "gpu", true, std::nullopt, true},
        {true, "gpu", true, std::nullopt, true},
        {std::nullopt, "cpu", true, false, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(gpu_ok_after(r.stored, r.method, r.tried, r.gpu_failed), r.after)
            << (r.stored ? (*r.stored ? "true" : "false") : "absent") << " " << r.method << " " << r.tried << " "
            << r.gpu_failed;
}

// The status after an AI run names its real cause.
TEST(UpscaleFlow, TheDoneTextNamesTheCause) {
    testutil::TempHome home;
    using features::editor::ai_done_text;
    using Lack = features::editor::EngineLack;
    EXPECT_EQ(ai_done_text("gpu", Lack::None), "AI 고화질 업스케일 완료! 저장하거나 계속 편집하세요.");
    EXPECT_EQ(ai_done_text("gpu", Lack::Missing), "AI 고화질 업스케일 완료! 저장하거나 계속 편집하세요.");
    EXPECT_EQ(ai_done_text("cpu", Lack::None), "업스케일 완료! (이 PC는 GPU가 없어 빠른 선명 방식으로 처리했어요.)");
    const QString folder = QString::fromStdString(core::paths::to_utf8(core::assets::data_dir() / "waifu2x"));
    // The set-up script exists in the source tree only: an installed program
    // names the engine's folder instead.
    for (const bool from_source : {true, false}) {
        const QString missing = ai_done_text("cpu", Lack::Missing, from_source);
        EXPECT_TRUE(missing.contains("AI 엔진이 설치되어 있지 않아")) << missing.toStdString();
        EXPECT_EQ(missing.contains("bash scripts/fetch-waifu2x.sh"), from_source) << missing.toStdString();
        EXPECT_EQ(missing.contains(folder), !from_source) << missing.toStdString();
        EXPECT_FALSE(missing.contains("GPU")) << missing.toStdString();
    }
    // A program in the folder that fails its check: the file there is not
    // the one expected, never that nothing is installed.
    EXPECT_EQ(ai_done_text("cpu", Lack::Unexpected, true),
              "업스케일 완료! (" + folder +
                  " 폴더의 AI 엔진(waifu2x-ncnn-vulkan)이 예상한 파일이 아니어서 빠른 선명 방식으로 처리했어요. "
                  "AI 엔진은 설치 스크립트(bash scripts/fetch-waifu2x.sh)로 다시 받을 수 있어요.)");
    EXPECT_EQ(ai_done_text("cpu", Lack::Unexpected, false),
              "업스케일 완료! (" + folder +
                  " 폴더의 AI 엔진(waifu2x-ncnn-vulkan)이 예상한 파일이 아니어서 빠른 선명 방식으로 처리했어요. "
                  "올바른 AI 엔진 파일로 바꾸면 쓸 수 있어요.)");
}

TEST(UpscaleFlow, TileSizesFollowThePictureWithTheirFloors) {
    using features::editor::sticker_px;
    using features::editor::text_px;
    EXPECT_EQ(text_px(1080, 0.09), 97);
    EXPECT_EQ(text_px(333, 0.30), 99);
    EXPECT_EQ(text_px(200, 0.02), 10);
    for (int size = 2; size <= 10; ++size) EXPECT_EQ(text_px(100, size / 100.0), 10) << size;
    EXPECT_EQ(sticker_px(1000, 0.18), 180);
    EXPECT_EQ(sticker_px(1000, 0.45), 450);
    EXPECT_EQ(sticker_px(50, 0.33), 16);
    EXPECT_EQ(sticker_px(50, 0.34), 17);
    EXPECT_EQ(sticker_px(50, 0.45), 22);
}

TEST(AiUpscaleWorker, ReportsExactlyOnceOnEveryWay) {
    testutil::TempHome home;
    testutil::FakeUpscaler fake(home.file("engine"));
    const Image in = photo(24, 16);
    // The GPU way is taken whatever devices this machine has (a machine with
    // only a software Vulkan device would skip it).
    engines::upscale::RunOptions gpu;
    gpu.gpu = engines::upscale::GpuUse::Always;
    {  // the engine works
        AiUpscaleWorker w(in, 2, fake.exe(), gpu);
        const Outcome o = run(w);
        EXPECT_EQ(o.oks + o.fails, 1);
        EXPECT_EQ(o.result.method, "gpu");
        EXPECT_FALSE(o.result.gpu_failed);
        EXPECT_EQ(o.result.image.width(), 48);
    }
    {  // no engine: the CPU way at once
        AiUpscaleWorker w(in, 2, std::nullopt);
        const Outcome o = run(w);
        ASSERT_EQ(o.oks, 1);
        EXPECT_EQ(o.fails, 0);
        EXPECT_EQ(o.result.method, "cpu");
        EXPECT_EQ(o.result.image.size(), cv::Size(48, 32));
    }
    {  // the GPU run hangs: killed at its time limit; the engine's own processor run is still "gpu"
        fake.set_mode("hang-gpu");
        engines::upscale::RunOptions opts = gpu;
        opts.gpu_timeout = std::chrono::milliseconds(300);
        AiUpscaleWorker w(in, 2, fake.exe(), opts);
        const Outcome o = run(w);
        ASSERT_EQ(o.oks, 1);
        EXPECT_EQ(o.fails, 0);
        EXPECT_EQ(o.result.method, "gpu");
        EXPECT_TRUE(o.result.gpu_failed) << "the killed GPU run is no working one";
        EXPECT_EQ(fake.runs().size(), 3u);  // the earlier run, the killed GPU run, the processor run
    }
    {  // the engine fails both ways: cpu_upscale, silently
        fake.set_mode("fail");
        AiUpscaleWorker w(in, 2, fake.exe(), gpu);
        const Outcome o = run(w);
        ASSERT_EQ(o.oks, 1);
        EXPECT_EQ(o.fails, 0);
        EXPECT_EQ(o.result.method, "cpu");
        EXPECT_EQ(o.result.image.size(), cv::Size(48, 32));
    }
    {  // the CPU way fails: one fail with its text
        AiUpscaleWorker w(in, 0, std::nullopt);
        const Outcome o = run(w);
        EXPECT_EQ(o.oks, 0);
        ASSERT_EQ(o.fails, 1);
        EXPECT_FALSE(o.err.isEmpty());
    }
}

TEST(AiUpscaleWorker, StopKillsTheEngineSkipsTheCpuWayAndEndsAsCancelled) {
    testutil::TempHome home;
    testutil::FakeUpscaler fake(home.file("engine"));
    fake.set_mode("hang-gpu");
    engines::upscale::RunOptions gpu;
    gpu.gpu = engines::upscale::GpuUse::Always;
    {  // stopped while the engine runs
        AiUpscaleWorker w(photo(24, 16), 2, fake.exe(), gpu);
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome o = run(w, [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fake.runs().size() == 1; }, 30000));
            w.stop();
        });
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
        EXPECT_EQ(o.oks, 0);
        EXPECT_EQ(o.fails, 0) << "a stop is no failure";
        EXPECT_EQ(o.cancels, 1);
        EXPECT_EQ(fake.runs().size(), 1u);
    }
    {  // stopped before it ran: neither the engine nor the CPU way
        AiUpscaleWorker w(photo(24, 16), 2, fake.exe());
        w.stop();
        const Outcome o = run(w);
        EXPECT_EQ(o.oks + o.fails, 0);
        EXPECT_EQ(o.cancels, 1);
        EXPECT_EQ(fake.runs().size(), 1u);
    }
}
