#include "raster/convert.h"
#include "raster/codec.h"
#include "raster/depth.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

using namespace raster;

namespace {

// A 256 x 256 16-bit grey PNG written by libpng whose pixel (x, y) holds the
// sample 256 y + x: every 16-bit value once. False when libpng failed.
bool write_every_16_bit_sample(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    static png_uint_16 rows[256][256];  // outside the jump, as libpng asks
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_swap(png);  // the rows below are in this machine's byte order
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) rows[y][x] = png_uint_16(y * 256 + x);
            png_write_row(png, reinterpret_cast<png_bytep>(rows[y]));
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

// The samples of a pixel of grey level g in `mode`, as the conversions make it.
std::vector<double> samples_of_level(Mode mode, double g) {
    switch (mode) {
    case Mode::LA: return {g, 255};
    case Mode::RGB: return {g, g, g};
    case Mode::RGBA: return {g, g, g, 255};
    case Mode::CMYK: return {255 - g, 255 - g, 255 - g, 0};  // ink, no black
    case Mode::One: return {g >= 128 ? 255.0 : 0.0};         // threshold at 128
    default: return {g};
    }
}

}  // namespace

TEST(Image, HandleSharesPixelsAndCloneDoesNot) {
    Image a(3, 2, Mode::RGB, Color(1, 2, 3));
    Image b = a;
    EXPECT_TRUE(a.same_pixels(b));
    Image c = a.clone();
    EXPECT_FALSE(a.same_pixels(c));
    c.set_pixel(0, 0, Color(9, 9, 9));
    EXPECT_EQ(a.pixel(0, 0), Color(1, 2, 3));
    EXPECT_THROW(a.pixel(3, 0), Error);
    EXPECT_THROW(Image(0, 1, Mode::L), Error);

    Image bilevel(2, 1, Mode::One);
    bilevel.set_pixel(0, 0, Color::grey(1));  // any non-zero value is "on"
    EXPECT_EQ(bilevel.pixel(0, 0).r, 255);
    EXPECT_EQ(bilevel.pixel(1, 0).r, 0);
}

TEST(Convert, LumaIsItu601Rounded) {
    // 0.299*255 = 76.245 -> 76; 0.587*255 = 149.685 -> 150; 0.114*255 = 29.07 -> 29
    EXPECT_EQ(luma(255, 0, 0), 76);
    EXPECT_EQ(luma(0, 255, 0), 150);
    EXPECT_EQ(luma(0, 0, 255), 29);
    EXPECT_EQ(luma(255, 255, 255), 255);
    EXPECT_EQ(luma(100, 150, 200), 141);  // 29.9 + 88.05 + 22.8 = 140.75
}

TEST(Convert, PaletteTransparencyBecomesAlpha) {
    Image p(2, 1, Mode::P);
    p.palette() = {10, 20, 30, 40, 50, 60};
    p.set_pixel(0, 0, Color::grey(0));
    p.set_pixel(1, 0, Color::grey(1));
    p.info().transparency = Transparency{.index = 1};
    Image rgba = convert(p, Mode::RGBA);
    EXPECT_EQ(rgba.pixel(0, 0), Color(10, 20, 30, 255));
    EXPECT_EQ(rgba.pixel(1, 0), Color(40, 50, 60, 0));
    Image rgb = convert(p, Mode::RGB);
    EXPECT_EQ(rgb.pixel(1, 0), Color(40, 50, 60, 255));
    EXPECT_FALSE(rgb.has_transparency());

    p.info().transparency = Transparency{.palette_alpha = {128}};
    EXPECT_EQ(convert(p, Mode::RGBA).pixel(0, 0).a, 128);
    EXPECT_EQ(convert(p, Mode::RGBA).pixel(1, 0).a, 255);
}

TEST(Convert, AlphaModesAndGrey) {
    Image la(1, 1, Mode::LA, Color(77, 0, 0, 128));
    EXPECT_EQ(convert(la, Mode::RGBA).pixel(0, 0), Color(77, 77, 77, 128));
    Image rgba(1, 1, Mode::RGBA, Color(255, 0, 0, 10));
    EXPECT_EQ(convert(rgba, Mode::L).pixel(0, 0).r, 76);
    EXPECT_EQ(convert(rgba, Mode::RGB).pixel(0, 0), Color(255, 0, 0));
    EXPECT_EQ(convert(Image(1, 1, Mode::RGB, Color(255, 0, 0)), Mode::LA).pixel(0, 0), Color(76, 76, 76, 255));
}

// Ink to light: each ink and the black let through what they do not absorb,
// R = (255 - C)(255 - K) / 255 rounded, worked out by hand for each row.
TEST(Convert, CmykInkLetsThroughWhatItDoesNotAbsorb) {
    struct Case {
        Color ink;  // C, M, Y, K
        Color rgb;
    };
    for (const Case& c : {
             Case{Color(0, 0, 0, 0), Color(255, 255, 255)},
             Case{Color(255, 255, 255, 255), Color(0, 0, 0)},
             Case{Color(0, 129, 129, 128), Color(127, 63, 63)},   // 127 * 126 / 255 = 62.75
             Case{Color(0, 255, 100, 50), Color(205, 0, 125)},    // 155 * 205 / 255 = 124.6
             Case{Color(200, 50, 0, 60), Color(42, 157, 195)},    // 55 * 195 / 255 = 42.06, 205 * 195 / 255 = 156.8
             Case{Color(100, 100, 100, 200), Color(33, 33, 33)},  // 155 * 55 / 255 = 33.4: shadows keep their detail
             Case{Color(30, 90, 160, 0), Color(225, 165, 95)},
         }) {
        const Image cmyk(2, 1, Mode::CMYK, c.ink);
        EXPECT_EQ(convert(cmyk, Mode::RGB).pixel(1, 0), c.rgb)
            << int(c.ink.r) << "," << int(c.ink.g) << "," << int(c.ink.b) << "," << int(c.ink.a);
        EXPECT_EQ(convert(cmyk, Mode::RGBA).pixel(0, 0), Color(c.rgb.r, c.rgb.g, c.rgb.b, 255));
    }
    // Colour to ink and back is the identity: no black is added.
    const Image rgb(1, 1, Mode::RGB, Color(12, 130, 250));
    EXPECT_EQ(convert(rgb, Mode::CMYK).pixel(0, 0), Color(243, 125, 5, 0));
    EXPECT_EQ(convert(convert(rgb, Mode::CMYK), Mode::RGB).pixel(0, 0), Color(12, 130, 250));
}

// A grey key names one grey; wherever that grey becomes one value of its own
// the key follows it, and where alpha is made it becomes alpha.
TEST(Convert, AGreyKeyFollowsItsGrey) {
    Image grey(3, 1, Mode::L);
    grey.set_pixel(0, 0, Color::grey(90));
    grey.set_pixel(1, 0, Color::grey(91));
    grey.set_pixel(2, 0, Color::grey(90));
    grey.info().transparency = Transparency{.key = std::array<int, 3>{90, 0, 0}};
    const Image rgb = convert(grey, Mode::RGB);
    ASSERT_TRUE(rgb.has_transparency());
    EXPECT_EQ(rgb.info().transparency->key, (std::array<int, 3>{90, 90, 90}));
    for (const Image& alpha : {convert(grey, Mode::RGBA), convert(grey, Mode::LA), convert(rgb, Mode::RGBA)}) {
        SCOPED_TRACE(alpha.mode_name());
        EXPECT_EQ(alpha.pixel(0, 0).a, 0);
        EXPECT_EQ(alpha.pixel(1, 0).a, 255);
        EXPECT_EQ(alpha.pixel(2, 0).a, 0);
        EXPECT_FALSE(alpha.has_transparency());
    }
    const Image wide = convert(grey, Mode::I16);
    ASSERT_TRUE(wide.has_transparency());
    EXPECT_EQ((*wide.info().transparency->key)[0], 90);

    Image bilevel(2, 1, Mode::One);
    bilevel.set_pixel(1, 0, Color::grey(255));
    bilevel.info().transparency = Transparency{.key = std::array<int, 3>{255, 0, 0}};
    const Image bilevel_rgb = convert(bilevel, Mode::RGB);
    ASSERT_TRUE(bilevel_rgb.has_transparency());
    EXPECT_EQ(bilevel_rgb.info().transparency->key, (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(convert(bilevel, Mode::RGBA).pixel(1, 0), Color(255, 255, 255, 0));
    EXPECT_EQ(convert(bilevel, Mode::RGBA).pixel(0, 0), Color(0, 0, 0, 255));
    // Colour made grey shares its greys among many colours: the key goes.
    EXPECT_FALSE(convert(rgb, Mode::L).has_transparency());
}

// A 16-bit grey file opens with its greys in every mode, not clipped to
// white: each sample v becomes round(v / 257), so 257 k is k and 65535 is
// 255, and the odd values between round to the nearer level.
TEST(Convert, SixteenBitGreyIsScaledToEightBitsInEveryMode) {
    testutil::TempHome home;
    ASSERT_TRUE(write_every_16_bit_sample(home.file("deep.png")));
    const Image deep = decode_file(home.file("deep.png"));
    ASSERT_EQ(deep.mode(), Mode::I16);
    const auto level = [](int x, int y) { return int(std::lround((y * 256 + x) / 257.0)); };
    ASSERT_EQ(level(0, 0), 0);
    ASSERT_EQ(level(1, 1), 1);        // 257
    ASSERT_EQ(level(128, 0), 0);      // 128 / 257 = 0.498
    ASSERT_EQ(level(129, 0), 1);      // 129 / 257 = 0.502
    ASSERT_EQ(level(255, 255), 255);  // 65535
    ASSERT_EQ(level(127, 128), 128);  // 32895 / 257 = 127.996
    for (const Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::CMYK, Mode::One, Mode::I, Mode::F}) {
        SCOPED_TRACE(std::string(mode_name(mode)));
        const Image out = convert(deep, mode);
        ASSERT_EQ(out.mode(), mode);
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) wrong += out.samples(x, y) != samples_of_level(mode, level(x, y));
        EXPECT_EQ(wrong, 0);
    }
    const Image stored = to_8_bits(deep);
    ASSERT_EQ(stored.mode(), Mode::L);
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) wrong += stored.row(y)[x] != level(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(Convert, SplitMergePointRoundTrip) {
    Image img = testutil::make_image(5, 3, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 40), uint8_t(y * 60), uint8_t(x + y), uint8_t(200 - x));
    });
    auto bands = split(img);
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_TRUE(pixels_equal(merge(Mode::RGBA, bands), img));
    Table inv = make_table([](int v) { return 255 - v; });
    Image out = point(img, inv);
    EXPECT_EQ(out.pixel(2, 1), Color(255 - 80, 255 - 60, 255 - 3, 255 - 198));
    std::array<Table, 4> t = {inv, make_table([](int v) { return v; }), inv, make_table([](int) { return 7; })};
    EXPECT_EQ(point(img, t).pixel(2, 1), Color(175, 60, 252, 7));
}

namespace {

// The first 20 bytes of a profile: what says which colour model it describes.
std::string profile_of(const char* space) {
    std::string p(132, '\0');
    std::copy_n(space, 4, p.begin() + 16);
    return p;
}

}  // namespace

// Flattening for a JPEG and every conversion inside one colour model carry
// the metadata (a Display P3 photo stays P3); a profile leaves only when the
// samples leave its model, so no grey file is tagged with a colour profile.
TEST(Convert, AProfileStaysWhileTheSamplesStayInItsModel) {
    const std::string rgb = profile_of("RGB "), grey = profile_of("GRAY");
    struct Case {
        Mode from;
        std::string icc;
        Mode to;
        bool kept;
    };
    for (const Case& c : {Case{Mode::RGBA, rgb, Mode::RGB, true}, Case{Mode::RGB, rgb, Mode::RGBA, true},
                          Case{Mode::P, rgb, Mode::RGB, true}, Case{Mode::RGB, rgb, Mode::L, false},
                          Case{Mode::RGBA, rgb, Mode::LA, false}, Case{Mode::L, grey, Mode::LA, true},
                          Case{Mode::LA, grey, Mode::RGBA, false}, Case{Mode::RGB, "", Mode::L, true}}) {
        SCOPED_TRACE(std::to_string(int(c.from)) + " -> " + std::to_string(int(c.to)) + " " +
                     (c.icc.empty() ? "none" : c.icc.substr(16, 4)));
        Image img(4, 3, c.from);
        if (c.from == Mode::P) img.palette() = {1, 2, 3};
        img.info().icc = c.icc;
        img.info().exif = "exif";
        const Image out = convert(img, c.to);
        EXPECT_EQ(out.info().icc, c.kept ? c.icc : "");
        EXPECT_EQ(out.info().exif, "exif");
    }
}
