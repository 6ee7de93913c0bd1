#include "engines/upscale/upscale.h"

#include "core/assets.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "raster/truetype.h"
#include "support/fake_upscaler.h"
#include "support/phone_photo.h"
#include "support/real_faces.h"
#include "support/real_photos.h"
#include "support/test_util.h"
#include "toolkit/imaging_fonts.h"

#include <QStandardPaths>

#include <cstdlib>
#include <fstream>
#include <functional>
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

// A grab of a page: light ground, buttons with labels, lines of Korean and
// Latin text in grey, black and blue, as bloggers grab them. Text is drawn
// with the program's Korean font, anti-aliased.
Image page_grab(int w, int h) {
    Image img(w, h, Mode::RGB, Color(247, 248, 250));
    raster::Draw draw(img);
    const auto text = [&](double x, double y, const char* line, int px, Color ink) {
        raster::draw_text(img, x, y, line, toolkit::imaging::load_korean_font(px), {.fill = ink});
    };
    text(16, 12, "이미지 편집기 - AI Upscale 2x", 18, Color(34, 34, 34));
    const char* labels[] = {"열기", "저장", "되돌리기", "Upscale", "자르기", "회전"};
    for (int i = 0; i < 6 && 16 + i * 100 + 88 < w; ++i) {
        const double x = 16 + i * 100;
        const bool blue = i % 2;
        draw.rounded_rectangle(x, 48, x + 88, 78, 6, blue ? Color(66, 133, 244) : Color(225, 228, 232));
        text(x + 14, 56, labels[i], 13, blue ? Color(255, 255, 255) : Color(40, 40, 40));
    }
    const char* lines[] = {"블로그에 올릴 사진을 선명하게 키웁니다. The quick brown fox jumps over the lazy dog.",
                           "그래픽카드(GPU)가 있으면 AI(waifu2x)로, 없으면 빠른 선명 방식으로 처리됩니다.",
                           "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz (){}[]<>/|",
                           "설정 > 저장 폴더 > 사진 테스트 > 결과.png   크기: 1280 x 720   품질: 90%"};
    for (int i = 0; i < 4; ++i)
        text(16, 100 + i * 24, lines[i], i == 2 ? 11 : 13, i == 3 ? Color(25, 103, 210) : Color(60, 60, 60));
    draw.rectangle(16, 210, w - 17, h - 17, Color(255, 255, 255), Color(200, 204, 210));
    for (int i = 0; i < 5 && 222 + i * 22 + 16 < h - 16; ++i)
        text(28, 222 + i * 22, lines[(i + 1) % 4], i % 2 ? 11 : 13, Color(20, 20, 20));
    return img;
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
    // The fetched engine, looked for before the test's home takes the user's place.
    const fs::path _engine_folder = core::assets::data_dir() / engines::upscale::ENGINE_DIR;
    const std::optional<fs::path> _engine =
        engines::upscale::engine_in(_engine_folder, engines::upscale::default_engine());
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
    // With the model folder beside the program, "-m" and its path follow; a grey picture comes back as RGBA.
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

// A program in the engine's folder that fails its digest check is told from
// a missing one; the real program, where it was fetched, passes.
TEST_F(UpscaleTest, AnEngineThatFailsItsCheckIsToldFromAMissingOne) {
    const engines::upscale::EngineSource src = engines::upscale::default_engine();
    if (src.exe_sha256.empty()) GTEST_SKIP() << "this build has no digest for the program";
    const fs::path folder = core::assets::data_dir() / engines::upscale::ENGINE_DIR;
    EXPECT_FALSE(engines::upscale::unexpected_engine_in_cache());
    fs::create_directories(folder);
    EXPECT_FALSE(engines::upscale::unexpected_engine_in_cache()) << "a folder without the program";
    testutil::FakeUpscaler fake(folder / "nested", src.exe);
    EXPECT_TRUE(engines::upscale::unexpected_engine_in_cache());
    EXPECT_FALSE(engines::upscale::engine_in_cache());
    if (!_engine) return;
    fs::copy_file(*_engine, fake.exe(), fs::copy_options::overwrite_existing);
    EXPECT_FALSE(engines::upscale::unexpected_engine_in_cache());
    EXPECT_EQ(engines::upscale::engine_in_cache(), fake.exe());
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

const Color kGrey(128, 128, 128);
// 220 levels from the grey: (127^2 + 128^2 + 127^2)^(1/2).
const Color kMagenta(255, 0, 255);

// `count` magenta pixels in the output tile whose top-left output pixel is
// (x0, y0), each in an input pixel of its own, on a clear layer of w x h.
void add_strays(Image& layer, int x0, int y0, int count) {
    for (int i = 0; i < count; ++i) layer.set_pixel(x0 + 2 * (i % 8) + 1, y0 + 2 * (i / 8) + 1, kMagenta);
}

}  // namespace

// Stray pixels are counted per tile of 16 input pixels, and the worst tile
// counts: flat grey, enlarged twice, with magenta pixels laid over two tiles
// by hand.
TEST(UpscaleCheck, StrayPixelsAreCountedInTheWorstTile) {
    const Image in(32, 16, Mode::RGB, kGrey);
    const auto with_strays = [&](int first_tile, int second_tile) {
        Image out(64, 32, Mode::RGBA, kGrey);
        add_strays(out, 0, 0, first_tile);
        add_strays(out, 32, 0, second_tile);
        return out;
    };
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(with_strays(0, 0), in), 0);
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(with_strays(4, 3), in), 4);
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(with_strays(2, 5), in), 5);
    EXPECT_EQ(engines::upscale::RunOptions{}.max_stray_pixels, 4);
}

// A tile may hold up to max_stray_pixels (4) stray pixels: the stand-in
// engine's GPU run lays exactly 4 (then 5) magenta pixels over its
// enlargement of flat grey. 4 are accepted as the GPU's picture; 5 are
// refused, and the CPU run serves.
TEST_F(UpscaleTest, AGpuRunWithStraysAtTheLimitIsAccepted) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    fake.set_mode("speckle-gpu");
    const Image in(32, 16, Mode::RGB, kGrey);
    engines::upscale::RunOptions opts;
    opts.gpu = engines::upscale::GpuUse::Always;
    for (const int strays : {4, 5}) {
        SCOPED_TRACE(strays);
        Image layer(64, 32, Mode::RGBA, Color(0, 0, 0, 0));
        add_strays(layer, 32, 0, strays);
        fs::remove(fake.exe().parent_path() / "speckles.png");
        raster::save(layer, fake.exe().parent_path() / "speckles.png", raster::EncodeOptions{.format = "PNG"});
        fs::remove(fake.exe().parent_path() / "args.log");
        engines::upscale::GpuRun gpu_run = engines::upscale::GpuRun::NotTried;
        const Image out = engines::upscale::upscale(in, 2, fake.exe(), 1, opts, {}, &gpu_run);
        const bool accepted = strays <= 4;
        EXPECT_EQ(gpu_run, accepted ? engines::upscale::GpuRun::Produced : engines::upscale::GpuRun::Failed);
        EXPECT_EQ(fake.runs().size(), accepted ? 1u : 2u);
        EXPECT_EQ(out.pixel(33, 1), accepted ? kMagenta : kGrey);
    }
}

// Sharpening carries an edge on along the line from one colour through the
// next, by up to twice the step between them, and no further. Two greys side
// by side, black (0) and 85 (a step of 85 in each band), enlarged by nearest
// neighbour; one output pixel beside their border is replaced:
// - (246, 246, 246) lies on the line at 246 / 85 = 2.89 steps from black,
//   beyond 85 by 1.89 steps: within the reach, no stray pixel (it lies
//   131.6 levels, 76 x 3^(1/2), from the end of a line that stops one
//   step beyond 85, and 278.9 levels from 85);
// - with 40 for 85, (250, 250, 250) lies on the line at 6.25 steps, 225.2
//   levels (130 x 3^(1/2)) beyond its end at 3 steps, (120, 120, 120):
//   a stray pixel.
TEST(UpscaleCheck, AnEdgeGoesOnTwiceTheStepAndNoFurther) {
    const struct {
        uint8_t step;
        uint8_t replaced;
        int strays;
    } cases[] = {{85, 246, 0}, {85, 170, 0}, {40, 250, 1}, {40, 120, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.replaced));
        const Image in = testutil::make_image(4, 4, Mode::RGB,
                                              [&](int x, int) { return x < 2 ? Color::grey(0) : Color::grey(c.step); });
        Image out = raster::convert(raster::resize(in, 8, 8, raster::Filter::Nearest), Mode::RGBA);
        out.set_pixel(4, 3, Color::grey(c.replaced));
        EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(out, in), c.strays);
    }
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
    // The engine's own CPU mode on real edges: no stray pixel.
    engines::upscale::RunOptions cpu;
    cpu.gpu = engines::upscale::GpuUse::Never;
    const Image edges = collar();
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(engines::upscale::upscale(edges, 2, *exe, 1, cpu), edges), 0);
}

namespace {

// Where a cut-out made by cut_out() is transparent: an ellipse around
// (cx, cy) with radii (rx, ry), opaque inside, clear outside, with a soft
// edge of `soft` pixels outward.
struct Oval {
    double cx, cy, rx, ry, soft;
    // How far (x, y) lies outside the ellipse's edge, in pixels along its
    // radius (negative inside).
    double outside(double x, double y) const {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry, r = std::hypot(dx, dy);
        return r == 0 ? -std::min(rx, ry) : (r - 1) * std::hypot(dx * rx, dy * ry) / r;
    }
};

// `photo` cut out along `oval`, its hidden colour cleared, as a cut-out tool leaves it.
Image cut_out(const Image& photo, const Oval& oval) {
    const Image rgb = raster::convert(photo, Mode::RGB);
    return testutil::make_image(rgb.width(), rgb.height(), Mode::RGBA, [&](int x, int y) {
        const double d = oval.outside(x + 0.5, y + 0.5);
        const int a = d <= 0 ? 255 : d >= oval.soft ? 0 : int(std::lround(255 * (1 - d / oval.soft)));
        const Color c = rgb.pixel(x, y);
        return a == 0 ? Color(0, 0, 0, 0) : Color(c.r, c.g, c.b, uint8_t(a));
    });
}

}  // namespace

// A page grab enlarged as a sharp upscaler does it: Lanczos, then a strong
// unsharp mask, which takes the grab's anti-aliased grey text stems on to
// the ink's colour or beyond, as the engine does. It is accepted; speckles
// laid over it along the text, a picture of noise and a wrong size are
// refused.
TEST(UpscaleCheck, AcceptsTextSharpenedToItsInk) {
    const Image grab = page_grab(400, 300);
    const Image sharp = raster::unsharp_mask(raster::convert(doubled(grab), Mode::RGB), 1.0, 150, 0);
    const engines::upscale::RunOptions opts;
    // Stems taken beyond the grab's own range there: darker, in every channel, than
    // the darkest of the 3 x 3 grab pixels around by STRAY_LEVELS / sqrt(3), which
    // puts a grey pixel further than STRAY_LEVELS from every colour between them.
    int beyond = 0;
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x) {
            int darkest = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Color c = grab.pixel(std::clamp(x / 2 + dx, 0, 399), std::clamp(y / 2 + dy, 0, 299));
                    darkest = std::min({darkest, int(c.r), int(c.g), int(c.b)});
                }
            const Color p = sharp.pixel(x, y);
            beyond += std::max({p.r, p.g, p.b}) + engines::upscale::STRAY_LEVELS / std::sqrt(3.0) < darkest;
        }
    EXPECT_GT(beyond, 100) << "the stems are sharpened beyond the grab's colours";
    EXPECT_GE(engines::upscale::worst_tile_psnr(sharp, grab), opts.min_psnr);
    EXPECT_LE(engines::upscale::worst_tile_stray_pixels(sharp, grab), opts.max_stray_pixels);
    EXPECT_GT(engines::upscale::worst_tile_stray_pixels(laid_over(sharp, speckles_for(sharp, 4)), grab),
              2 * opts.max_stray_pixels);
    EXPECT_GT(engines::upscale::worst_tile_stray_pixels(laid_over(sharp, speckles_for(sharp, 12)), grab),
              opts.max_stray_pixels);
    EXPECT_LT(engines::upscale::worst_tile_psnr(testutil::noise_image(800, 600), grab), opts.min_psnr);
    EXPECT_THROW(engines::upscale::worst_tile_stray_pixels(raster::resize(sharp, 800, 598, raster::Filter::Box), grab),
                 std::invalid_argument);
}

// On a cut-out the check compares what shows: colour weighted by alpha, and
// alpha. A faithful enlargement that clears the colour hidden under
// transparent pixels passes; one that shows the hidden colour, or loses a
// visible part, does not.
TEST(UpscaleCheck, ComparesWhatACutOutShows) {
    const Oval oval{48, 48, 40, 30, 4};
    Image in = cut_out(collar(), oval);
    // Noise hidden under the clear pixels, as some tools leave it.
    const Image noise = testutil::noise_image(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (in.pixel(x, y).a == 0) {
                const Color n = noise.pixel(x, y);
                in.set_pixel(x, y, Color(n.r, n.g, n.b, 0));
            }
    const Image good = doubled(in);
    const engines::upscale::RunOptions opts;
    EXPECT_GE(engines::upscale::worst_tile_psnr(good, in), opts.min_psnr + 10);
    EXPECT_EQ(engines::upscale::worst_tile_stray_pixels(good, in), 0);

    Image shows_hidden = good, hole = good;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 192; ++x) {
            const Color c = good.pixel(x, y);
            if (c.a == 0) shows_hidden.set_pixel(x, y, Color(c.r, c.g, c.b, 255));
            if (x >= 80 && x < 112 && y >= 80 && y < 112) hole.set_pixel(x, y, Color(c.r, c.g, c.b, 0));
        }
    EXPECT_LT(engines::upscale::worst_tile_psnr(shows_hidden, in), opts.min_psnr);
    EXPECT_LT(engines::upscale::worst_tile_psnr(hole, in), opts.min_psnr);
    EXPECT_GT(engines::upscale::worst_tile_stray_pixels(hole, in), opts.max_stray_pixels);
}

// The fetched engine in its CPU mode on pictures past the size where four
// channels break it: a photograph, a page grab with text and a cut-out. Its
// result passes the check, has the size and the transparency asked for, and
// is the engine's, not the sharpening method's.
TEST_F(UpscaleTest, RealEngineOnTheCpu) {
    if (!_engine)
        GTEST_SKIP() << "the engine is not in " << _engine_folder << " (scripts/fetch-waifu2x.sh puts it there)";
    const fs::path exe = *_engine;
    const Oval oval{256, 230, 170, 210, 8};
    const struct {
        const char* name;
        Image in;
    } cases[] = {
        {"photograph 512 x 600", testutil::grace_hopper()},
        {"page grab 640 x 360", page_grab(640, 360)},
        {"cut-out 512 x 512", cut_out(testutil::astronaut(), oval)},
    };
    engines::upscale::RunOptions cpu;
    cpu.gpu = engines::upscale::GpuUse::Never;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engines::upscale::GpuRun gpu_run = engines::upscale::GpuRun::Produced;
        Image out;
        ASSERT_NO_THROW(out = engines::upscale::upscale(c.in, 2, exe, 1, cpu, {}, &gpu_run));
        EXPECT_EQ(gpu_run, engines::upscale::GpuRun::NotTried);
        ASSERT_EQ(out.width(), 2 * c.in.width());
        ASSERT_EQ(out.height(), 2 * c.in.height());
        EXPECT_EQ(out.mode(), Mode::RGBA);
        EXPECT_GE(engines::upscale::worst_tile_psnr(out, c.in), cpu.min_psnr);
        EXPECT_LE(engines::upscale::worst_tile_stray_pixels(out, c.in), cpu.max_stray_pixels);
        EXPECT_GT(testutil::max_channel_diff(out, engines::upscale::cpu_upscale(c.in, 2)), 32);
        if (raster::fully_opaque(c.in)) {
            EXPECT_TRUE(raster::fully_opaque(out));
            continue;
        }
        // Clear beyond the soft edge, opaque well inside it (a Lanczos lobe reaches 3 input pixels).
        int clear = 0, opaque = 0, wrong = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const double d = oval.outside((x + 0.5) / 2, (y + 0.5) / 2);
                const int a = out.pixel(x, y).a;
                if (d > oval.soft + 3) ++clear, wrong += a != 0;
                if (d < -3) ++opaque, wrong += a != 255;
            }
        EXPECT_GT(clear, 200'000);
        EXPECT_GT(opaque, 400'000);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_FALSE(temp_left());
}

namespace {

// Ink on a clear ground, as tools save a watermark or a drawing: `coverage`
// (grey, 255 where ink covers a pixel) is the alpha, the colour is `ink`
// wherever ink shows and `hidden(x, y)` under the clear pixels.
Image on_clear(const Image& coverage, Color ink, const std::function<Color(int, int)>& hidden) {
    return testutil::make_image(coverage.width(), coverage.height(), Mode::RGBA, [&](int x, int y) {
        const uint8_t a = coverage.pixel(x, y).r;
        const Color c = a ? ink : hidden(x, y);
        return Color(c.r, c.g, c.b, a);
    });
}

// Lines of Korean and Latin text in three sizes, anti-aliased, as coverage.
Image text_coverage(int w, int h) {
    Image cover(w, h, Mode::L, Color::grey(0));
    const char* lines[] = {"블로그 워터마크", "Tolvi Pindo 2x", "사진 © 2024 blog"};
    for (int i = 0; i < 3; ++i)
        raster::draw_text(cover, 8, 8 + i * h / 3.0, lines[i], toolkit::imaging::load_korean_font(14 + 5 * i),
                          {.fill = Color::grey(255)});
    return cover;
}

// A drawing of strokes two or three pixels wide (lines, a circle, an arc, a
// polygon's outline), drawn four times larger and shrunk: anti-aliased coverage.
Image line_art_coverage(int w, int h) {
    Image big(4 * w, 4 * h, Mode::L, Color::grey(0));
    raster::Draw draw(big);
    const Color ink = Color::grey(255);
    const double W = 4.0 * w, H = 4.0 * h;
    draw.line({{0.05 * W, 0.9 * H}, {0.45 * W, 0.1 * H}, {0.6 * W, 0.7 * H}}, ink, 4);
    draw.ellipse(0.5 * W, 0.15 * H, 0.9 * W, 0.65 * H, std::nullopt, ink, 5);
    draw.arc(0.1 * W, 0.3 * H, 0.7 * W, 0.95 * H, 200, 340, ink, 3);
    draw.polygon({{0.7 * W, 0.7 * H}, {0.95 * W, 0.75 * H}, {0.8 * W, 0.95 * H}}, std::nullopt, ink, 4);
    for (int i = 0; i < 12; ++i)
        draw.line({{0.02 * W + i * 0.03 * W, 0.05 * H}, {0.1 * W + i * 0.035 * W, 0.3 * H}}, ink, 3 + i % 3);
    return raster::convert(raster::resize(big, w, h, raster::Filter::Box), Mode::L);
}

// How far an enlargement's colour lies from the plain (Lanczos) one's where
// the ink's edge shows through partly: in pixels whose plain alpha is 16 to
// 239, the largest gap of a colour band, and the share of those pixels more
// than 40 levels off.
struct EdgeGap {
    int worst = 0;
    double off_share = 0;
};

EdgeGap edge_gap(const Image& out, const Image& plain) {
    int edge = 0, off = 0, worst = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const Color p = plain.pixel(x, y), o = out.pixel(x, y);
            if (p.a < 16 || p.a >= 240) continue;
            const int gap = std::max({std::abs(o.r - p.r), std::abs(o.g - p.g), std::abs(o.b - p.b)});
            ++edge;
            off += gap > 40;
            worst = std::max(worst, gap);
        }
    return {worst, edge ? double(off) / edge : 0.0};
}

struct HiddenCase {
    std::string name;
    Image in;
};

// White text and black line art on clear ground, 200 x 150, each with black,
// white and noise under the clear pixels, and the line art as a picture
// whose white is its colour key.
std::vector<HiddenCase> hidden_colour_cases() {
    const Image text = text_coverage(200, 150), art = line_art_coverage(200, 150);
    const Image noise = testutil::noise_image(200, 150);
    const struct {
        const char* name;
        std::function<Color(int, int)> colour;
    } hidden[] = {
        {"black", [](int, int) { return Color(0, 0, 0); }},
        {"white", [](int, int) { return Color(255, 255, 255); }},
        {"noise", [&noise](int x, int y) { return noise.pixel(x, y); }},
    };
    std::vector<HiddenCase> cases;
    for (const auto& h : hidden) {
        cases.push_back({std::string("white text, hidden ") + h.name, on_clear(text, Color(255, 255, 255), h.colour)});
        cases.push_back({std::string("black line art, hidden ") + h.name, on_clear(art, Color(0, 0, 0), h.colour)});
    }
    // A flat blue drawing without anti-aliasing on white, white its colour key:
    // the key's pixels are the clear ones.
    Image keyed(200, 150, Mode::RGB, Color(255, 255, 255));
    raster::Draw draw(keyed);
    const Color blue(30, 90, 200);
    draw.ellipse(20, 20, 90, 80, blue);
    draw.polygon({{110, 20}, {185, 60}, {120, 130}}, blue);
    draw.line({{10, 140}, {100, 95}, {190, 140}}, blue, 4);
    draw.rectangle(30, 100, 60, 125, std::nullopt, blue, 3);
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{255, 255, 255}};
    cases.push_back({"blue drawing keyed on white", keyed});
    return cases;
}

// Runs every case through the engine at `exe` in its CPU mode: the result is
// accepted, has no more stray pixels than allowed, and along the ink's edges
// keeps within `most` levels of the plain enlargement, whatever lay hidden.
void expect_hidden_colour_ignored(const fs::path& exe, int most) {
    engines::upscale::RunOptions cpu;
    cpu.gpu = engines::upscale::GpuUse::Never;
    for (const HiddenCase& c : hidden_colour_cases()) {
        SCOPED_TRACE(c.name);
        Image out;
        try {
            out = engines::upscale::upscale(c.in, 2, exe, 1, cpu);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const Image rgba = raster::convert(c.in, Mode::RGBA);
        EXPECT_LE(engines::upscale::worst_tile_stray_pixels(out, rgba), cpu.max_stray_pixels);
        const EdgeGap gap = edge_gap(out, raster::resize(rgba, 400, 300, raster::Filter::Lanczos));
        EXPECT_LE(gap.worst, most);
        EXPECT_EQ(gap.off_share, 0.0);
    }
}

}  // namespace

// The colour under clear pixels shows nothing, and the engine never sees it:
// a stand-in that enlarges by bicubic filtering (which mixes neighbours as
// the engine does) keeps white text white and black lines black at their edges.
TEST_F(UpscaleTest, TheHiddenColourNeverReachesTheEngine) {
    testutil::FakeUpscaler fake(_home.file("engine"));
    expect_hidden_colour_ignored(fake.exe(), 4);
    EXPECT_FALSE(temp_left());
}

// The fetched engine on the same pictures: white text over hidden black came
// back with a dark rim round every letter, and black line art over hidden
// white with stray pixels enough in a tile for the run to be refused.
TEST_F(UpscaleTest, RealEngineIgnoresTheHiddenColour) {
    if (!_engine)
        GTEST_SKIP() << "the engine is not in " << _engine_folder << " (scripts/fetch-waifu2x.sh puts it there)";
    expect_hidden_colour_ignored(*_engine, 4);
    EXPECT_FALSE(temp_left());
}

// The quick method's sharpening reaches across edges too: it sees the colour
// of the nearest visible pixels under clear ones, not the black the
// resampling leaves there, so coloured ink keeps its colour at its edges
// (a light rim of 65 levels round the blue drawing otherwise).
TEST(CpuUpscale, SharpeningSeesNoHiddenColour) {
    for (const HiddenCase& c : hidden_colour_cases()) {
        SCOPED_TRACE(c.name);
        const Image rgba = raster::convert(c.in, Mode::RGBA);
        const EdgeGap gap =
            edge_gap(engines::upscale::cpu_upscale(c.in, 2), raster::resize(rgba, 400, 300, raster::Filter::Lanczos));
        EXPECT_LE(gap.worst, 4);
    }
}
