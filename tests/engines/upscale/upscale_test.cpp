#include "engines/upscale/upscale.h"

#include "core/assets.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "support/fake_upscaler.h"
#include "support/real_photos.h"
#include "support/test_util.h"

#include <QStandardPaths>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// A part of a real portrait with hard dark edges: the white collar and shirt
// against the black tie and jacket.
Image collar() { return raster::crop(testutil::grace_hopper(), 176, 360, 272, 456); }

Image doubled(const Image& in) {
    return raster::convert(raster::resize(in, in.width() * 2, in.height() * 2, raster::Filter::Lanczos), Mode::RGBA);
}

// What a faulty GPU device leaves on an enlargement `big`: opaque blue and
// cyan pixels on the dark side of hard edges, at one in `every` of those
// places, on an otherwise transparent layer.
Image speckles_for(const Image& big, int every) {
    const Image luma = raster::convert(big, Mode::L);
    Image layer(big.width(), big.height(), Mode::RGBA, Color(0, 0, 0, 0));
    int seen = 0;
    for (int y = 2; y < big.height() - 2; ++y)
        for (int x = 2; x < big.width() - 2; ++x) {
            if (luma.pixel(x, y).r >= 60) continue;
            bool edge = false;
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx) edge = luma.pixel(x + dx, y + dy).r > 170;
            if (edge && seen++ % every == 0)
                layer.set_pixel(x, y, (seen / every) % 2 ? Color(0, 0, 255, 255) : Color(0, 255, 255, 255));
        }
    return layer;
}

Image laid_over(Image big, const Image& layer) {
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            if (layer.pixel(x, y).a == 255) big.set_pixel(x, y, layer.pixel(x, y));
    return big;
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
    const Image src = photo(24, 16);
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    opts.model = "models-test";
    const Image out = engines::upscale::upscale(src, 2, fake.exe(), 1, opts);
    EXPECT_EQ(out.mode(), Mode::RGBA);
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

// Sparse speckles along the dark edges of a real photograph, as a software
// Vulkan device leaves them, keep every tile above the PSNR bar but are
// refused by their count; plain enlargements of the same photograph, and of
// the whole portrait, have no stray pixel (nor has the real engine's own, in
// RealEngine below).
TEST(UpscaleCheck, RefusesSparseSpecklesThatKeepTheTileMean) {
    const Image in = collar();
    const Image good = doubled(in);
    const Image bad = laid_over(good, speckles_for(good, 4));
    const engines::upscale::RunOptions opts;
    EXPECT_GE(engines::upscale::worst_tile_psnr(bad, in), opts.min_psnr + 5) << "the old check passes it";
    EXPECT_GT(engines::upscale::worst_tile_stray_pixels(bad, in), 2 * opts.max_stray_pixels);
    // Fewer speckles, still more than a few in a tile.
    EXPECT_GT(engines::upscale::worst_tile_stray_pixels(laid_over(good, speckles_for(good, 12)), in),
              opts.max_stray_pixels);

    const Image portrait = testutil::grace_hopper();
    for (const Image* photo : {&in, &portrait})
        for (int scale : {2, 4}) {
            SCOPED_TRACE(std::to_string(photo->width()) + " x" + std::to_string(scale));
            const Image plain = raster::convert(
                raster::resize(*photo, photo->width() * scale, photo->height() * scale, raster::Filter::Lanczos),
                Mode::RGBA);
            EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(plain, *photo), 0);
        }
    EXPECT_THROW(engines::upscale::worst_tile_stray_pixels(raster::resize(good, 191, 192, raster::Filter::Box), in),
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
        // No device listed: nothing says a real GPU is there.
        {"ERROR: vkCreateInstance failed\n", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(engines::upscale::software_vulkan_only(c.summary), c.software) << c.summary;
}

// The GPU run's picture with sparse speckles is refused and the engine's CPU
// run serves; the refused run is reported and remembered.
TEST_F(UpscaleTest, ASpeckledGpuRunIsRefused) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    const Image in = collar();
    raster::save(speckles_for(doubled(in), 4), fake.exe().parent_path() / "speckles.png",
                 raster::EncodeOptions{.format = "PNG"});
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    engines::upscale::GpuRun gpu_run = engines::upscale::GpuRun::NotTried;
    fake.set_mode("ok");
    engines::upscale::upscale(in, 2, fake.exe(), 1, opts, {}, &gpu_run);
    EXPECT_EQ(gpu_run, engines::upscale::GpuRun::Produced);

    fs::remove(fake.exe().parent_path() / "args.log");
    fake.set_mode("speckle-gpu");
    const Image out = engines::upscale::upscale(in, 2, fake.exe(), 1, opts, {}, &gpu_run);
    EXPECT_EQ(gpu_run, engines::upscale::GpuRun::Failed);
    EXPECT_TRUE(engines::upscale::gpu_run_failed_here());
    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].ends_with("-g -1")) << runs[1];
    EXPECT_LE(engines::upscale::worst_tile_stray_pixels(out, in), opts.max_stray_pixels);
    EXPECT_FALSE(temp_left());
}

namespace {

// A folder of programs holding what the stand-in engine needs and, when
// `vulkaninfo` is given, a stand-in vulkaninfo with that shell body.
fs::path tools_folder(const testutil::TempHome& home, const std::string& vulkaninfo) {
    const fs::path bin = home.file("bin");
    fs::create_directories(bin);
    for (const char* tool : {"dirname", "cat", "ffmpeg", "sleep"})
        fs::create_symlink(QStandardPaths::findExecutable(tool).toStdString(), bin / tool);
    if (!vulkaninfo.empty()) {
        std::ofstream(bin / "vulkaninfo") << "#!/bin/sh\n" << vulkaninfo << "\n";
        fs::permissions(bin / "vulkaninfo", fs::perms::owner_all);
    }
    return bin;
}

const char* const kDiscreteGpu = "printf 'GPU0:\\n\\tdeviceType = PHYSICAL_DEVICE_TYPE_DISCRETE_GPU\\n'";

// One upscale in Probe mode with the engine told `mode`: what failed, if anything.
std::string probe_run(const testutil::FakeUpscaler& fake, const char* mode, size_t want_runs, bool want_gpu,
                      engines::upscale::GpuRun want_report) {
    fs::remove(fake.exe().parent_path() / "args.log");
    std::ofstream(fake.exe().parent_path() / "mode") << mode;
    engines::upscale::GpuRun report = engines::upscale::GpuRun::NotTried;
    engines::upscale::upscale(collar(), 2, fake.exe(), 1, {}, {}, &report);
    const auto runs = fake.runs();
    std::ostringstream problems;
    if (runs.size() != want_runs) problems << mode << ": " << runs.size() << " runs; ";
    if (!runs.empty() && runs[0].ends_with("-g -1") == want_gpu) problems << mode << ": first run " << runs[0] << "; ";
    if (report != want_report) problems << mode << ": GPU run reported as " << int(report) << "; ";
    return problems.str();
}

// Runs `scenario` in a fresh process, where nothing has asked for the Vulkan
// devices yet, and expects it to find no problem.
template <class F>
void in_fresh_process(F scenario) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problems = scenario();
            std::cerr << problems;
            std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Without vulkaninfo the device is unknown, which counts as a software one:
// the engine runs in its CPU mode only.
TEST(UpscaleProbe, NoVulkaninfoMeansTheCpuMode) {
    in_fresh_process([] {
        testutil::TempHome home;
        testutil::FakeUpscaler fake(home.file("engine"));
        setenv("PATH", tools_folder(home, "").c_str(), 1);
        std::string problems = probe_run(fake, "ok", 1, false, engines::upscale::GpuRun::NotTried);
        if (!engines::upscale::software_vulkan_only()) problems += "a device was assumed; ";
        return problems;
    });
}

// With a real GPU listed the GPU run is tried, until one GPU run fails: the
// process then keeps to the CPU mode.
TEST(UpscaleProbe, AFailedGpuRunIsNotTriedAgain) {
    in_fresh_process([] {
        testutil::TempHome home;
        testutil::FakeUpscaler fake(home.file("engine"));
        const Image big = doubled(collar());
        raster::save(speckles_for(big, 4), fake.exe().parent_path() / "speckles.png",
                     raster::EncodeOptions{.format = "PNG"});
        setenv("PATH", tools_folder(home, kDiscreteGpu).c_str(), 1);
        using engines::upscale::GpuRun;
        std::string problems = probe_run(fake, "ok", 1, true, GpuRun::Produced);
        problems += probe_run(fake, "speckle-gpu", 2, true, GpuRun::Failed);
        problems += probe_run(fake, "ok", 1, false, GpuRun::NotTried);
        return problems;
    });
}

// The answer of vulkaninfo itself: its listing, or nothing when it fails,
// hangs past its time or is not there.
TEST(UpscaleProbe, VulkaninfoAnswersOrNot) {
    testutil::TempHome home;
    const fs::path bin = home.file("tools");
    fs::create_directories(bin);
    const auto tool = [&](const std::string& name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
        return bin / name;
    };
    using engines::upscale::detail::vulkan_summary;
    const auto gpu = vulkan_summary(tool("gpu", kDiscreteGpu), std::chrono::seconds(20));
    ASSERT_TRUE(gpu);
    EXPECT_FALSE(engines::upscale::software_vulkan_only(*gpu));
    EXPECT_FALSE(vulkan_summary(tool("fails", "echo 'deviceType = PHYSICAL_DEVICE_TYPE_DISCRETE_GPU'; exit 2"),
                                std::chrono::seconds(20)));
    EXPECT_FALSE(vulkan_summary(tool("hangs", "exec sleep 60"), std::chrono::milliseconds(300)));
    EXPECT_FALSE(vulkan_summary(bin / "absent", std::chrono::seconds(20)));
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
    const Image src = testutil::make_image(100, 50, Mode::RGBA, [](int x, int y) {
        return Color(x < 50 ? 40 : 200, uint8_t(y * 4), 90, uint8_t(x < 30 ? 255 : 60 + y));
    });
    const Image big = engines::upscale::cpu_upscale(src, 4);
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
    // The engine's own CPU mode on real edges: no stray pixel.
    engines::upscale::RunOptions cpu;
    cpu.gpu = engines::upscale::GpuUse::Never;
    const Image edges = collar();
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(engines::upscale::upscale(edges, 2, *exe, 1, cpu), edges), 0);
}
