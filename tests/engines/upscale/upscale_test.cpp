#include "engines/upscale/upscale.h"

#include "core/assets.h"

#include "raster/convert.h"
#include "raster/resample.h"
#include "support/fake_upscaler.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image photo(int w, int h) {
    return testutil::make_image(w, h, Mode::RGB, [&](int x, int y) {
        return Color(uint8_t(40 + x * 150 / w), uint8_t(60 + y * 120 / h), uint8_t(200 - (x + y) * 100 / (w + h)));
    });
}

// Points the temporary folder into a test folder, so that what upscale leaves there can be seen.
class UpscaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) _saved = t, _had = true;
        _tmp = _home.file("tmp");
        fs::create_directories(_tmp);
        setenv("TMPDIR", _tmp.c_str(), 1);
    }
    void TearDown() override {
        if (_had)
            setenv("TMPDIR", _saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    bool temp_left() const {
        for (const auto& e : fs::directory_iterator(_tmp))
            if (e.path().filename().string().starts_with(engines::upscale::TMP_PREFIX)) return true;
        return false;
    }
    testutil::TempHome _home;
    fs::path _tmp;
    std::string _saved;
    bool _had = false;
};

}  // namespace

TEST_F(UpscaleTest, RunsTheEngineWithItsCommandLine) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    Image src = photo(24, 16);
    src.info().icc = testutil::display_p3_profile();
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    opts.model = "models-test";
    const Image out = engines::upscale::upscale(src, 2, fake.exe(), 1, opts);
    EXPECT_EQ(out.mode(), Mode::RGBA);
    EXPECT_EQ(out.info().icc, src.info().icc) << "the engine's numbers are in the picture's colour space";
    EXPECT_EQ(out.width(), 48);
    EXPECT_EQ(out.height(), 32);
    ASSERT_EQ(fake.runs().size(), 1u);
    // -i <tmp>/in.png -o <tmp>/out.png -s 2 -n 1, and no -m without the model folder.
    const std::string line = fake.runs()[0];
    EXPECT_TRUE(line.starts_with("-i " + _tmp.string() + "/" + engines::upscale::TMP_PREFIX)) << line;
    EXPECT_NE(line.find("/in.png -o "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("/out.png -s 2 -n 1")) << line;
    EXPECT_FALSE(temp_left());
    // With the model folder beside the program, "-m" and its path follow; a palette picture goes in as RGBA.
    fs::create_directories(fake.exe().parent_path() / "models-test");
    const Image pal = raster::convert(photo(10, 10), Mode::L);
    const Image out4 = engines::upscale::upscale(pal, 4, fake.exe(), 0, opts);
    EXPECT_EQ(out4.width(), 40);
    EXPECT_EQ(out4.mode(), Mode::RGBA);
    EXPECT_TRUE(fake.runs()[1].ends_with("-s 4 -n 0 -m " + (fake.exe().parent_path() / "models-test").string()))
        << fake.runs()[1];
}

TEST_F(UpscaleTest, FallsBackToTheCpuRun) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    opts.gpu_timeout = std::chrono::milliseconds(1500);
    // "blotch-gpu": a picture of the right size, damaged in one corner only.
    for (const char* mode : {"noout-gpu", "hang-gpu", "blotch-gpu"}) {
        fs::remove(fake.exe().parent_path() / "args.log");
        fake.set_mode(mode);
        const Image out = engines::upscale::upscale(photo(16, 16), 2, fake.exe(), 1, opts);
        EXPECT_EQ(out.width(), 32) << mode;
        const auto runs = fake.runs();
        ASSERT_EQ(runs.size(), 2u) << mode;
        EXPECT_TRUE(runs[1].ends_with("-n 1 -g -1")) << runs[1];
        EXPECT_GT(engines::upscale::worst_tile_psnr(out, photo(16, 16)), 30) << mode;
        EXPECT_FALSE(temp_left()) << mode;
    }
    // Told not to use the GPU, the CPU run is the only one.
    fs::remove(fake.exe().parent_path() / "args.log");
    fake.set_mode("ok");
    opts.gpu = engines::upscale::GpuUse::Never;
    engines::upscale::upscale(photo(16, 16), 2, fake.exe(), 1, opts);
    ASSERT_EQ(fake.runs().size(), 1u);
    EXPECT_TRUE(fake.runs()[0].ends_with("-g -1")) << fake.runs()[0];
}

// A faithful enlargement passes; the same with blotches in one dark tile is
// refused, although over the whole picture it stays above the bar.
TEST(UpscaleCheck, RefusesLocalDamage) {
    const Image in = testutil::make_image(96, 64, Mode::RGB, [](int x, int y) {
        const uint8_t dark = x < 32 && y < 32;
        return dark ? Color(uint8_t(10 + x / 4), 12, uint8_t(8 + y / 4))
                    : Color(uint8_t(40 + x), uint8_t(60 + y * 2), uint8_t(200 - x - y));
    });
    const Image good = raster::convert(raster::resize(in, 192, 128, raster::Filter::Lanczos), Mode::RGBA);
    Image bad = good;
    for (int y = 10; y < 26; ++y)
        for (int x = 8; x < 24; ++x) bad.set_pixel(x, y, (x + y) % 3 ? Color(255, 0, 255, 255) : Color(0, 255, 0, 255));
    const double bar = engines::upscale::RunOptions{}.min_psnr;
    EXPECT_GT(engines::upscale::worst_tile_psnr(good, in), bar + 10);
    EXPECT_LT(engines::upscale::worst_tile_psnr(bad, in), bar);
    EXPECT_GT(engines::upscale::psnr(raster::resize(bad, 96, 64, raster::Filter::Box), raster::convert(in, Mode::RGBA)), bar);
    EXPECT_THROW(engines::upscale::worst_tile_psnr(raster::resize(good, 191, 128, raster::Filter::Box), in),
                 std::invalid_argument);
}

TEST(UpscaleCheck, TellsASoftwareOnlyVulkan) {
    const auto device = [](const char* type) { return std::string("GPU0:\n\tdeviceType = ") + type + "\n"; };
    const struct {
        std::string summary;
        bool software;
    } cases[] = {
        {device("PHYSICAL_DEVICE_TYPE_CPU"), true},
        {device("PHYSICAL_DEVICE_TYPE_DISCRETE_GPU") + device("PHYSICAL_DEVICE_TYPE_CPU"), false},
        {device("PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU"), false},
        {"ERROR: vkCreateInstance failed\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(engines::upscale::software_vulkan_only(c.summary), c.software) << c.summary;
}

TEST_F(UpscaleTest, FailedAndGarbageRunsRaiseTheUsersMessage) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    for (const char* mode : {"fail", "garbage"}) {
        fs::remove(fake.exe().parent_path() / "args.log");
        fake.set_mode(mode);
        try {
            engines::upscale::upscale(photo(16, 16), 2, fake.exe(), 1, opts);
            ADD_FAILURE() << mode << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), engines::upscale::FAILED_TEXT);
        }
        EXPECT_EQ(fake.runs().size(), 2u) << mode;
        EXPECT_FALSE(temp_left()) << mode;
    }
    EXPECT_THROW(engines::upscale::upscale(photo(8, 8), 2, _home.file("no-such-engine")), std::runtime_error);
    EXPECT_FALSE(temp_left());
}

TEST_F(UpscaleTest, StopKillsTheRun) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    fake.set_mode("hang-gpu");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    // The GPU way whatever devices this machine has: it is the run that hangs.
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    EXPECT_THROW(engines::upscale::upscale(photo(8, 8), 2, fake.exe(), 1, opts, stop.get_token()), std::runtime_error);
    stopper.join();
    EXPECT_LE(fake.runs().size(), 1u);  // no CPU run after a stop
    EXPECT_FALSE(temp_left());
}

TEST(CpuUpscale, SizesAlphaAndSharpening) {
    Image src = testutil::make_image(100, 50, Mode::RGBA, [](int x, int y) {
        return Color(x < 50 ? 40 : 200, uint8_t(y * 4), 90, uint8_t(x < 30 ? 255 : 60 + y));
    });
    src.info().icc = testutil::display_p3_profile();
    const Image big = engines::upscale::cpu_upscale(src, 4);
    EXPECT_EQ(big.info().icc, src.info().icc);
    EXPECT_EQ(big.width(), 400);
    EXPECT_EQ(big.height(), 200);
    EXPECT_EQ(big.mode(), Mode::RGBA);
    // Alpha is the Lanczos-resized alpha, never sharpened.
    const Image resized = raster::resize(src, 400, 200, raster::Filter::Lanczos);
    EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(big), raster::alpha_band(resized)));
    // Scale 1 keeps the size and sharpens the colour edge (overshoot on both sides).
    const Image same = engines::upscale::cpu_upscale(raster::convert(src, Mode::RGB), 1);
    EXPECT_EQ(same.size(), src.size());
    EXPECT_LT(same.pixel(48, 25).r, 40);
    EXPECT_GT(same.pixel(51, 25).r, 200);
    EXPECT_EQ(same.pixel(10, 10).a, 255);
    EXPECT_EQ(same.pixel(90, 40).a, 255);  // an opaque input stays opaque
    EXPECT_THROW(engines::upscale::cpu_upscale(src, 0), std::invalid_argument);
}

TEST(RealEngine, UpscalesAPictureWhenFetched) {
    const auto src = engines::upscale::default_engine();
    const fs::path folder = core::assets::data_dir() / engines::upscale::ENGINE_DIR;
    const auto exe = engines::upscale::engine_in(folder, src);
    if (!exe) GTEST_SKIP() << "the engine is not in " << folder << " (scripts/fetch-waifu2x.sh puts it there)";
    const Image in = photo(48, 32);
    const Image out = engines::upscale::upscale(in, 2, *exe);
    EXPECT_EQ(out.width(), 96);
    EXPECT_EQ(out.height(), 64);
    EXPECT_GT(engines::upscale::psnr(raster::resize(out, 48, 32, raster::Filter::Box), raster::convert(in, Mode::RGBA)), 25);
}
