/*
 * Checks the colour operations of engines::color against pixel values worked out by hand, and the
 * float-array helpers beneath them against known conversions, curves and percentiles. A picture
 * goes in as 8-bit, is split into an RGB float array and an optional alpha plane, is edited, and
 * returns as RGBA through clipping and truncation, which is why many expected values sit one level
 * below the rounded result. Small builders make the inputs, and an operation with its settings is
 * wrapped as an Op so that tables of cases can share one loop. The blur-based operations are
 * compared with reference pictures built from raster and OpenCV calls.
 */
#include "engines/color/coloredit.h"

#include "toolkit/cv_switch.h"
#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/random.h"
#include "support/test_util.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace engines::color;
using raster::Color;
using raster::Mode;

namespace {

using Op = std::function<Image(const Image&)>;

// With one pixel, statistics such as channel means and percentiles are those of the pixel itself,
// which the automatic operations rely on in FlatImages.
Color apply1(const Op& op, Color in) { return op(Image(1, 1, Mode::RGB, in)).pixel(0, 0); }

// Every grey level 0..255 in one row.
Image grey_ramp() {
    // Column x holds level x, so pixel(v, 0) of a pointwise result reads as entry v of the
    // operation's lookup table.
    return testutil::make_image(256, 1, Mode::RGB, [](int x, int) { return Color::grey(uint8_t(x)); });
}

// A small picture with colours, greys and varying alpha.
Image sample_rgba() {
    return testutil::make_image(7, 5, Mode::RGBA, [](int x, int y) {
        // The factors fit the 7 x 5 size so that no channel wraps in uint8_t: the largest values
        // are 226, 250, 240 and 252, and green goes no lower than 70. A larger picture would need
        // other factors. Alpha starts at 0 in the top left corner, so a fully transparent pixel is
        // covered.
        return Color(uint8_t(x * 37 + y), uint8_t(250 - x * 30), uint8_t(y * 60), uint8_t(x * 40 + y * 3));
    });
}

// One row of a hand-computed table. The result of the operation is RGBA, and out is written with
// three components, which stand for an opaque colour.
struct PixelCase {
    const char* what;
    Op op;
    Color in, out;
};

void check_cases(const std::vector<PixelCase>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(apply1(c.op, c.in), c.out) << c.what;
}

// Each operation with settings that change pixels, and whether its alpha follows the colour array's rule
// (palette transparency kept) or the narrower "RGBA"/"LA"-only rule.
struct NamedOp {
    const char* name;
    Op op;
    // True by default, so the short entries in all_ops expect a transparent palette index to
    // survive; gradient_map and noise_reduce pass false.
    bool palette_alpha = true;
};

// The lambdas fix the settings and also supply default arguments, which a plain function stored in
// std::function would lose. Do not add an entry with neutral settings: a neutral call can keep a
// colour key as alpha 0, as NeutralReturnKeepsWhatTheLibraryConversionKeeps shows, while
// AlphaRulesOfEveryOperation expects 255 for the same pixel.
std::vector<NamedOp> all_ops() {
    return {
        {"temp_tint", [](const Image& i) { return temp_tint(i, 40, -20); }},
        {"levels", [](const Image& i) { return levels(i, 10, 200, 1.5); }},
        {"curves",
         [](const Image& i) {
             return curves(i, {{0, 30}, {255, 200}});
         }},
        {"highlights_shadows", [](const Image& i) { return highlights_shadows(i, -30, 40, 10, 10); }},
        {"color_balance",
         [](const Image& i) {
             return color_balance(i, {20, 0, -20}, {0, 10, 0}, {-5, 0, 5});
         }},
        {"hsl",
         [](const Image& i) {
             return hsl(i, {{BandId::Red, {30, 20, 10}}, {BandId::Blue, {0, -50, 0}}});
         }},
        {"vibrance", [](const Image& i) { return vibrance(i, 60); }},
        {"saturation", [](const Image& i) { return saturation(i, -40); }},
        {"point_color", [](const Image& i) { return point_color(i); }},
        {"replace_color", [](const Image& i) { return replace_color(i); }},
        {"gradient_map", [](const Image& i) { return gradient_map(i); }, false},
        {"auto_white_balance", [](const Image& i) { return auto_white_balance(i); }},
        {"auto_levels", [](const Image& i) { return auto_levels(i); }},
        {"auto_contrast", [](const Image& i) { return auto_contrast(i); }},
        {"auto_color", [](const Image& i) { return auto_color(i); }},
        {"clarity", [](const Image& i) { return clarity(i, 50); }},
        {"sharpen", [](const Image& i) { return sharpen(i, 50); }},
        {"noise_reduce", [](const Image& i) { return noise_reduce(i, 0.5); }, false},
    };
}

}  // namespace

// ---- Colour array and conversions -------------------------------------------------------

TEST(ColorArray, ExitClipsAndTruncates) {
    // Rounding would turn 127.99, 0.999 and 254.999 into 128, 1 and 255. Truncation gives 127, 0
    // and 254, and values outside 0..255 are clipped before they become bytes, so 1e9 ends at 255
    // instead of wrapping.
    cv::Mat arr(1, 3, CV_32FC3);
    arr.at<cv::Vec3f>(0, 0) = {127.99f, -3.5f, 300.f};
    arr.at<cv::Vec3f>(0, 1) = {0.999f, 254.999f, 255.f};
    arr.at<cv::Vec3f>(0, 2) = {1e9f, -1e9f, 12.5f};
    // The alpha plane is copied as bytes beside the colours. A pixel with alpha 0 keeps its
    // colour: the first one comes back as (127, 0, 255, 0).
    cv::Mat a(1, 3, CV_8UC1);
    a.at<uint8_t>(0, 0) = 0, a.at<uint8_t>(0, 1) = 77, a.at<uint8_t>(0, 2) = 255;
    const Image out = engines::color::detail::back(arr, a);
    ASSERT_EQ(out.mode(), Mode::RGBA);
    EXPECT_EQ(out.pixel(0, 0), Color(127, 0, 255, 0));
    EXPECT_EQ(out.pixel(1, 0), Color(0, 254, 255, 77));
    EXPECT_EQ(out.pixel(2, 0), Color(255, 0, 12, 255));
    // An empty alpha plane means that the picture had none, and the result is opaque.
    EXPECT_EQ(engines::color::detail::back(arr, cv::Mat()).pixel(1, 0).a, 255);
}

TEST(ColorArray, EntrySetsAlphaAsideByMode) {
    Image p(3, 1, Mode::P);
    p.palette() = {10, 20, 30, 40, 50, 60};
    // In mode P the grey value is stored as a palette index, so this pixel selects the second
    // entry, (40, 50, 60). That entry is also the transparent one: its alpha becomes 0 while its
    // colour still reaches the array.
    p.set_pixel(1, 0, Color::grey(1));
    p.info().transparency = raster::Transparency{.index = 1};
    ColorArray ca = engines::color::detail::rgb_arr(p);
    ASSERT_FALSE(ca.alpha.empty());
    EXPECT_EQ(ca.alpha.at<uint8_t>(0, 0), 255);
    EXPECT_EQ(ca.alpha.at<uint8_t>(0, 1), 0);
    EXPECT_EQ(ca.arr.at<cv::Vec3f>(0, 1), cv::Vec3f(40, 50, 60));

    // In mode LA the level is taken from the first component, here 77, and spread over the three
    // channels; the zeros in the green and blue places have no effect.
    Image la(1, 1, Mode::LA, Color(77, 0, 0, 9));
    ca = engines::color::detail::rgb_arr(la);
    EXPECT_EQ(ca.arr.at<cv::Vec3f>(0, 0), cv::Vec3f(77, 77, 77));
    EXPECT_EQ(ca.alpha.at<uint8_t>(0, 0), 9);

    // A colour key on RGB does not count as alpha here.
    Image keyed(1, 1, Mode::RGB, Color(1, 2, 3));
    // The key equals the colour of the picture's single pixel, so the empty alpha plane cannot be
    // explained by a key that matched nothing.
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{1, 2, 3}};
    EXPECT_TRUE(engines::color::detail::rgb_arr(keyed).alpha.empty());
    EXPECT_TRUE(engines::color::detail::rgb_arr(Image(1, 1, Mode::L, Color::grey(5))).alpha.empty());
}

TEST(ColorArray, HsvOfKnownColours) {
    cv::Mat arr(1, 7, CV_32FC3);
    const cv::Vec3f cols[] = {{255, 128, 0}, {255, 0, 128}, {0, 0, 255}, {255, 255, 0}, {90, 90, 90}, {0, 0, 0},
                              {0, 255, 255}};
    for (int i = 0; i < 7; ++i) arr.at<cv::Vec3f>(0, i) = cols[i];
    const HsvPlanes p = engines::color::detail::rgb_to_hsv(arr);
    auto h = [&](int i) { return p.h.at<float>(0, i); };
    // Red is the largest channel, so the hue is 60 * (128 - 0) / 255 = 30.12.
    EXPECT_NEAR(h(0), 30.12, 0.01);
    EXPECT_FLOAT_EQ(p.s.at<float>(0, 0), 1.f);
    EXPECT_FLOAT_EQ(p.v.at<float>(0, 0), 1.f);
    // Here the red formula gives 60 * (0 - 128) / 255 = -30.12, and adding 360 brings it into
    // range.
    EXPECT_NEAR(h(1), 329.88, 0.01);
    EXPECT_FLOAT_EQ(h(2), 240.f);
    EXPECT_FLOAT_EQ(h(3), 60.f);  // R and G tie: the R formula
    EXPECT_FLOAT_EQ(h(6), 180.f);
    // Grey and black have no spread between channels, and black also has a maximum of 0. Both
    // divisions need a guard, or hue and saturation would become NaN instead of 0.
    for (int i : {4, 5}) {
        EXPECT_EQ(h(i), 0.f);
        EXPECT_EQ(p.s.at<float>(0, i), 0.f);
    }
    EXPECT_NEAR(p.v.at<float>(0, 4), 90 / 255.0, 1e-6);
}

TEST(ColorArray, HsvBackWrapsHue) {
    cv::Mat h(1, 3, CV_32FC1), s(1, 3, CV_32FC1, cv::Scalar(1)), v(1, 3, CV_32FC1, cv::Scalar(1));
    // A hue of -30 means 330, halfway between magenta and red, hence blue at 127.5. The value
    // stays fractional in the array and loses its half only when back() truncates it to 127. Hue
    // 360 must give the same colour as 0.
    h.at<float>(0, 0) = -30, h.at<float>(0, 1) = 360, h.at<float>(0, 2) = 0;
    const cv::Mat arr = engines::color::detail::hsv_to_rgb(h, s, v);
    EXPECT_EQ(arr.at<cv::Vec3f>(0, 0), cv::Vec3f(255, 0, 127.5f));
    EXPECT_EQ(arr.at<cv::Vec3f>(0, 1), arr.at<cv::Vec3f>(0, 2));
    EXPECT_EQ(engines::color::detail::back(arr, cv::Mat()).pixel(0, 0), Color(255, 0, 127));
}

TEST(ColorArray, CurveTables) {
    // Outside the given points the table holds the end values: 32 up to entry 64 and 224 from
    // entry 192. Between them it is linear, so entry 128 is 32 + 64 * 192 / 128 = 128.
    const CurveTable t = engines::color::detail::lut_from_points({{64, 32}, {192, 224}});
    for (int i = 0; i <= 64; ++i) EXPECT_EQ(t[size_t(i)], 32) << i;
    EXPECT_EQ(t[128], 128);
    for (int i = 192; i < 256; ++i) EXPECT_EQ(t[size_t(i)], 224) << i;
    // The points are put in order of x first, so the caller may list them in either order.
    EXPECT_EQ(engines::color::detail::lut_from_points({{192, 224}, {64, 32}}), t);
    // A single point makes a constant table, and its 300 is clipped to 255.
    const CurveTable one = engines::color::detail::lut_from_points({{128, 300}});
    for (double v : one) EXPECT_EQ(v, 255);
    // Points beyond the range: no extension, interpolation covers 0..255.
    const CurveTable wide = engines::color::detail::lut_from_points({{-255, 0}, {255, 255}});
    // Entry 0 lies halfway between x = -255 and x = 255. The table keeps the fraction, so
    // truncation is left to a later step.
    EXPECT_EQ(wide[0], 127.5);
    EXPECT_THROW(engines::color::detail::lut_from_points({}), std::invalid_argument);
}

TEST(ColorArray, PercentileStretch) {
    // The 0.5th and 99.5th percentiles are interpolated at positions 0.015 and 2.985 of the sorted
    // values, which gives 0.15 and 29.85 and a range of 29.7. So 10 becomes 9.85 * 255 / 29.7 =
    // 84.57 and 20 becomes 170.43. The ends fall slightly outside 0..255; stretch leaves them
    // there, and back() clips them.
    cv::Mat ch = (cv::Mat_<float>(1, 4) << 0, 10, 20, 30);
    const cv::Mat s = engines::color::detail::stretch(ch);
    EXPECT_NEAR(s.at<float>(0, 0), -0.15 * 255 / 29.7, 1e-4);
    cv::Mat arr;
    cv::merge(std::vector<cv::Mat>{s, s, s}, arr);
    const Image out = engines::color::detail::back(arr, cv::Mat());
    EXPECT_EQ(out.pixel(0, 0).r, 0);
    EXPECT_EQ(out.pixel(1, 0).r, 84);
    EXPECT_EQ(out.pixel(2, 0).r, 170);
    EXPECT_EQ(out.pixel(3, 0).r, 255);

    // Both percentiles are 42, so there is no range to divide by and the channel must come back
    // exactly as it was.
    const cv::Mat flat(3, 3, CV_32FC1, cv::Scalar(42));
    EXPECT_EQ(cv::norm(engines::color::detail::stretch(flat), flat, cv::NORM_INF), 0);
    // 999 pixels at 10 and one at 10.0005: both percentiles 10 (and a hair): unchanged.
    cv::Mat nearly(1, 1000, CV_32FC1, cv::Scalar(10));
    nearly.at<float>(0, 999) = 10.0005f;
    EXPECT_EQ(cv::norm(engines::color::detail::stretch(nearly), nearly, cv::NORM_INF), 0);
}

TEST(ColorArray, AlphaRulesOfEveryOperation) {
    const Image rgba = sample_rgba();
    const Image before = rgba.clone();

    Image la = testutil::make_image(4, 2, Mode::LA, [](int x, int y) { return Color(uint8_t(x * 60), 0, 0, uint8_t(y * 100 + x)); });
    Image grey = testutil::make_image(4, 2, Mode::L, [](int x, int y) { return Color::grey(uint8_t(x * 60 + y)); });
    Image pal(4, 1, Mode::P);
    pal.palette() = {200, 30, 30, 20, 200, 40, 90, 90, 90};
    // The indices run 0, 1, 2, 0, so pixel 1 is the transparent one and pixel 0 is opaque.
    for (int x = 0; x < 4; ++x) pal.set_pixel(x, 0, Color::grey(uint8_t(x % 3)));
    pal.info().transparency = raster::Transparency{.index = 1};
    Image keyed = testutil::make_image(3, 1, Mode::RGB, [](int x, int) { return Color(uint8_t(x * 100), 50, 20); });
    // The key matches the middle pixel, (100, 50, 20), which is the one checked at the end of the
    // loop.
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{100, 50, 20}};

    for (const auto& op : all_ops()) {
        SCOPED_TRACE(op.name);
        const Image out = op.op(rgba);
        // Mode and size are asserted before the bands are compared, as the comparisons below make
        // sense only for RGBA results of equal size.
        ASSERT_EQ(out.mode(), Mode::RGBA);
        ASSERT_EQ(out.size(), rgba.size());
        EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(out), raster::alpha_band(rgba)));
        EXPECT_TRUE(raster::pixels_equal(rgba, before));  // input untouched

        EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(op.op(la)), raster::alpha_band(la)));
        const Image g = op.op(grey);
        // Band 3 is alpha. Counting the entries that differ from 255 checks the whole plane at
        // once.
        EXPECT_EQ(cv::countNonZero(raster::band(g, 3).mat() != 255), 0);

        const Image p = op.op(pal);
        // The transparent index splits the operations into two groups: those that read alpha
        // through the colour array keep 0, the other two return the pixel opaque.
        EXPECT_EQ(p.pixel(1, 0).a, op.palette_alpha ? 0 : 255);
        EXPECT_EQ(p.pixel(0, 0).a, 255);
        EXPECT_EQ(op.op(keyed).pixel(1, 0).a, 255);
    }
}

TEST(ColorArray, NeutralReturnKeepsWhatTheLibraryConversionKeeps) {
    Image keyed = testutil::make_image(2, 1, Mode::RGB, [](int x, int) { return Color(uint8_t(x * 100), 50, 20); });
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{100, 50, 20}};
    // With settings that change nothing, these calls skip the array path and return a plain
    // conversion to RGBA. That conversion turns the keyed colour into alpha 0, which the array
    // path does not.
    const std::vector<Op> neutral_calls = {
        [](const Image& i) { return temp_tint(i); },
        [](const Image& i) { return highlights_shadows(i); },
        [](const Image& i) { return color_balance(i); },
        [](const Image& i) { return hsl(i, {}); },
        [](const Image& i) {
            // An unknown band is accepted as long as its settings are all zero; with a hue of 1
            // the same band throws at the end of this test.
            return hsl(i, {{BandId(-1), {0, 0, 0}}, {BandId::Red, {0, 0, 0}}});
        },
        [](const Image& i) { return vibrance(i); },
        [](const Image& i) { return saturation(i); },
        [](const Image& i) { return clarity(i); },
        [](const Image& i) { return sharpen(i); },
        [](const Image& i) { return noise_reduce(i, 0); },
    };
    for (const auto& op : neutral_calls) {
        const Image out = op(keyed);
        EXPECT_EQ(out.pixel(0, 0), Color(0, 50, 20, 255));
        EXPECT_EQ(out.pixel(1, 0), Color(100, 50, 20, 0));
        EXPECT_FALSE(out.same_pixels(keyed));
    }
    // The array path brings the same picture back opaque.
    EXPECT_EQ(curves(keyed).pixel(1, 0), Color(100, 50, 20, 255));
    EXPECT_THROW(hsl(keyed, {{BandId(-1), {1, 0, 0}}}), std::invalid_argument);
}

// ---- Tone -------------------------------------------------------------------------------

TEST(Tone, HandComputedPixels) {
    // Temperature 100 moves red by +50 and blue by -50, and tint 100 moves green by -40. Shadows
    // at 100 lift black by 120, and blacks add 100 more, giving 220. On mid grey the four tone
    // settings together move the value by less than one level, which truncation removes. Balance
    // at 100 shifts the matching end by 60, with the other side clipped: -60 on black stays 0. The
    // midtone case expects 157 and not 158, because the shift is a hair below 30 and the fraction
    // is dropped.
    check_cases({
        {"temp 100", [](const Image& i) { return temp_tint(i, 100); }, Color::grey(128), Color(178, 128, 78)},
        {"tint 100", [](const Image& i) { return temp_tint(i, 0, 100); }, Color::grey(128), Color(128, 88, 128)},
        {"temp -100 clips", [](const Image& i) { return temp_tint(i, -100); }, Color(30, 0, 230), Color(0, 0, 255)},
        {"shadows on black", [](const Image& i) { return highlights_shadows(i, 0, 100); }, Color::grey(0),
         Color::grey(120)},
        {"shadows+blacks on black", [](const Image& i) { return highlights_shadows(i, 0, 100, 0, 100); },
         Color::grey(0), Color::grey(220)},
        {"highlights -100 on white", [](const Image& i) { return highlights_shadows(i, -100); }, Color::grey(255),
         Color::grey(135)},
        {"all four on mid grey", [](const Image& i) { return highlights_shadows(i, 100, 100, 100, 100); },
         Color::grey(128), Color::grey(128)},
        {"balance shadows on black", [](const Image& i) { return color_balance(i, {100, 0, -100}); }, Color::grey(0),
         Color(60, 0, 0)},
        {"balance highs on white", [](const Image& i) { return color_balance(i, {0, 0, 0}, {0, 0, 0}, {-100, 0, 100}); },
         Color::grey(255), Color(195, 255, 255)},
        {"balance mids on mid grey", [](const Image& i) { return color_balance(i, {0, 0, 0}, {50, 0, 0}); },
         Color::grey(128), Color(157, 128, 128)},
    });
}

TEST(Tone, CurvesComposeThroughTruncation) {
    const Image img = sample_rgba();
    // The default curves are the identity, and the comparison includes alpha because the sample is
    // already RGBA.
    EXPECT_TRUE(raster::pixels_equal(curves(img), img));
    EXPECT_TRUE(raster::pixels_equal(curves(img, {{0, 0}, {255, 255}}), img));
    // The master curve takes 128 to 127.9; the red curve then reads entry 127 (0), not 128 (255).
    const Image out = curves(Image(1, 1, Mode::RGB, Color::grey(128)), {{0, 0}, {128, 127.9}, {255, 255}},
                             {{127, 0}, {128, 255}});
    // Green and blue have no curve of their own here, so they show the master's truncated 127.
    EXPECT_EQ(out.pixel(0, 0), Color(0, 127, 127));
    // The lists are master, red, green and blue. An empty list leaves its channel alone in curves,
    // although lut_from_points throws on one.
    const Image inv = curves(grey_ramp(), {}, {}, {}, {{0, 255}, {255, 0}});
    EXPECT_EQ(inv.pixel(10, 0), Color(10, 10, 245));
}

TEST(Tone, LevelsMapping) {
    const Image ramp = grey_ramp();
    // The ramp is grey, so one channel is enough, and column v holds the result for input level v.
    auto level = [](const Image& out, int v) { return out.pixel(v, 0).r; };

    // With the white point below the black point the range shrinks to a single step above black:
    // 200 still maps to 0, and 201 already reaches 255.
    const Image swapped = levels(ramp, 200, 100);
    EXPECT_EQ(level(swapped, 200), 0);
    EXPECT_EQ(level(swapped, 201), 255);

    // The range is 127 levels wide, so 128 maps to 64 * 255 / 127 = 128.5, truncated to 128.
    // Inputs beyond the two points clip to 0 and 255.
    const Image mid = levels(ramp, 64, 191);
    for (auto [in, out] : {std::pair{0, 0}, {64, 0}, {128, 128}, {191, 255}, {255, 255}}) EXPECT_EQ(level(mid, in), out) << in;

    // Gamma works as the exponent 1 / gamma: 255 * sqrt(64 / 255) = 127.7 and 255 * sqrt(128 /
    // 255) = 180.7.
    const Image g2 = levels(ramp, 0, 255, 2.0);
    EXPECT_EQ(level(g2, 64), 127);
    EXPECT_EQ(level(g2, 128), 180);
    // A gamma this close to 1 would raise a level by less than 0.05, so nothing may change after
    // truncation.
    EXPECT_TRUE(raster::pixels_equal(levels(ramp, 0, 255, 1.0005), raster::convert(ramp, Mode::RGBA)));
    // Gamma has a floor of 0.05, which keeps 1 / gamma finite; the resulting exponent is 20.
    EXPECT_TRUE(raster::pixels_equal(levels(ramp, 0, 255, 0), levels(ramp, 0, 255, 0.05)));
    EXPECT_EQ(level(levels(ramp, 0, 255, 0), 250), 171);  // (250/255)^20 = 0.673

    // An output range that runs from 255 down to 0 is allowed and inverts the picture exactly.
    const Image neg = levels(ramp, 0, 255, 1.0, 255, 0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(level(neg, v), 255 - v) << v;
}

// ---- Hue and saturation -----------------------------------------------------------------

TEST(Hue, HandComputedPixels) {
    using B = BandSettings;
    // The settings are captured by value because the returned function outlives the argument. A
    // hue setting of 100 means 90 degrees at full weight, and the weight falls with distance from
    // the band's centre. For example (200, 75, 0) has hue 60 * 75 / 200 = 22.5, gets half of the
    // turn, and at 67.5 degrees becomes (175, 200, 0).
    auto band = [](B b) { return [b](const Image& i) { return hsl(i, b); }; };
    // Value is the largest channel, so removing the saturation of (200, 100, 50) gives grey 200,
    // not its luminance. Saturation +50 takes 0.5 to 0.75; the smallest channel would be exactly
    // 50, but the float result lands just below and truncates to 49. Point colour scales
    // saturation by closeness to the chosen hue, while replace colour turns the hue by a weighted
    // share of the shorter way round. The gradient has its middle stop at 128, so level 64 lies
    // halfway: (20 + 200) / 2 = 110 for red.
    check_cases({
        {"blue +90", band({{BandId::Blue, {100, 0, 0}}}), Color(0, 0, 255), Color(255, 0, 127)},
        {"red -90 wraps", band({{BandId::Red, {-100, 0, 0}}}), Color(255, 0, 0), Color(127, 0, 255)},
        {"red lighter", band({{BandId::Red, {0, 0, 100}}}), Color(128, 0, 0), Color(243, 0, 0)},
        {"red darker", band({{BandId::Red, {0, 0, -100}}}), Color(128, 0, 0), Color(51, 0, 0)},
        {"red desaturated", band({{BandId::Red, {0, -100, 0}}}), Color(255, 0, 0), Color(255, 255, 255)},
        {"half weight 22.5 degrees away", band({{BandId::Red, {100, 0, 0}}}), Color(200, 75, 0), Color(175, 200, 0)},
        {"no weight 60 degrees away", band({{BandId::Red, {100, 100, 100}}}), Color(255, 255, 0), Color(255, 255, 0)},
        {"vibrance lifts 0.25 to 0.85", [](const Image& i) { return vibrance(i, 100); }, Color(200, 200, 150),
         Color(200, 200, 30)},
        {"vibrance keeps full colour", [](const Image& i) { return vibrance(i, 100); }, Color(0, 255, 0),
         Color(0, 255, 0)},
        {"vibrance -100", [](const Image& i) { return vibrance(i, -100); }, Color(200, 100, 50), Color::grey(200)},
        {"saturation -150 clips at grey", [](const Image& i) { return saturation(i, -150); }, Color(200, 100, 50),
         Color::grey(200)},
        {"saturation +50", [](const Image& i) { return saturation(i, 50); }, Color(200, 150, 100), Color(200, 125, 49)},
        {"point colour keeps red", [](const Image& i) { return point_color(i); }, Color(255, 0, 0), Color(255, 0, 0)},
        {"point colour greys green", [](const Image& i) { return point_color(i); }, Color(0, 255, 0),
         Color(255, 255, 255)},
        {"point colour at 20 degrees keeps half", [](const Image& i) { return point_color(i); }, Color(255, 85, 0),
         Color(255, 170, 127)},
        // Red (hue 0) lies 40 degrees from 320 the short way across 0: a third of its saturation stays.
        {"point colour across 0 degrees", [](const Image& i) { return point_color(i, 320, 60); }, Color(255, 0, 0),
         Color(255, 170, 170)},
        {"replace red with green", [](const Image& i) { return replace_color(i); }, Color(255, 0, 0), Color(0, 255, 0)},
        // 30 degrees from 330 across 0, a quarter weight: 330 -> 30 is +60, so red turns +15.
        {"replace across 0 degrees", [](const Image& i) { return replace_color(i, 330, 30, 40); }, Color(255, 0, 0),
         Color(255, 63, 0)},
        {"replace 15 degrees half way to 75", [](const Image& i) { return replace_color(i); }, Color(200, 50, 0),
         Color(150, 200, 0)},
        {"replace 350 -> 10 turns +20", [](const Image& i) { return replace_color(i, 350, 10); }, Color(240, 0, 40),
         Color(240, 40, 0)},
        {"replace 0 -> 180 turns -180", [](const Image& i) { return replace_color(i, 0, 180); }, Color(255, 0, 0),
         Color(0, 255, 255)},
        {"replace equal hues", [](const Image& i) { return replace_color(i, 40, 40); }, Color(255, 170, 0),
         Color(255, 170, 0)},
        {"replace skips weak colour", [](const Image& i) { return replace_color(i); }, Color(200, 170, 170),
         Color(200, 170, 170)},
        {"gradient black", [](const Image& i) { return gradient_map(i); }, Color::grey(0), Color(20, 20, 60)},
        {"gradient 64", [](const Image& i) { return gradient_map(i); }, Color::grey(64), Color(110, 55, 90)},
        {"gradient 128", [](const Image& i) { return gradient_map(i); }, Color::grey(128), Color(200, 90, 120)},
        {"gradient white", [](const Image& i) { return gradient_map(i); }, Color::grey(255), Color(255, 240, 200)},
    });
}

TEST(Hue, BandsAddUp) {
    // Hue 15 with saturation 0.3: (200, 155, 140). Red (0) and orange (30) each give 0.2, so s = 0.42.
    const Image out =
        hsl(Image(1, 1, Mode::RGB, Color(200, 155, 140)), {{BandId::Red, {0, 100, 0}}, {BandId::Orange, {0, 100, 0}}});
    // The 8-bit result is converted back to measure its saturation: (200 - 116) / 200 = 0.42. The
    // band shares are summed, 0.3 * (1 + 0.2 + 0.2); applying them one after the other would give
    // 0.3 * 1.2 * 1.2 = 0.432.
    cv::Mat arr(1, 1, CV_32FC3);
    const Color c = out.pixel(0, 0);
    arr.at<cv::Vec3f>(0, 0) = {float(c.r), float(c.g), float(c.b)};
    EXPECT_EQ(c, Color(200, 137, 116));
    EXPECT_NEAR(engines::color::detail::rgb_to_hsv(arr).s.at<float>(0, 0), 0.42, 1e-6);
}

TEST(Hue, GreyPassesUnchangedAndNegativeVibranceIsSaturation) {
    const Image ramp = grey_ramp();
    const Image expect = raster::convert(ramp, Mode::RGBA);
    // rgb_to_hsv reports hue 0 for greys, which is also the hue of red. Strong red settings and a
    // replacement starting at 0 are therefore the cases that would tint or lighten greys if
    // saturation were not taken into account.
    for (const Op& op : std::vector<Op>{
             [](const Image& i) {
                 return hsl(i, {{BandId::Red, {100, 100, 100}}, {BandId::Blue, {-50, 80, -60}}});
             },
             [](const Image& i) { return vibrance(i, 100); }, [](const Image& i) { return saturation(i, 100); },
             [](const Image& i) { return point_color(i, 200, 10); },
             [](const Image& i) { return replace_color(i, 0, 90, 180); }})
        EXPECT_TRUE(raster::pixels_equal(op(ramp), expect));
    const Image img = sample_rgba();
    EXPECT_TRUE(raster::pixels_equal(vibrance(img, -35), saturation(img, -35)));
    // A range of 0 gives the same picture as a range of 1, so the closeness to the hue never has
    // to be divided by zero.
    EXPECT_TRUE(raster::pixels_equal(point_color(img, 0, 0), point_color(img, 0, 1)));
}

// ---- Automatic --------------------------------------------------------------------------

TEST(Automatic, FlatImages) {
    // The channel means of a black picture are 0, so a gain of grey / mean needs a guard here; the
    // picture must stay black.
    const Image black(4, 4, Mode::RGB, Color::grey(0));
    for (const Op& op : std::vector<Op>{auto_white_balance, auto_levels, auto_contrast, auto_color})
        EXPECT_EQ(op(black).pixel(2, 2), Color(0, 0, 0, 255));
    // The grey target is the mean of the channel means, 350 / 3 = 116.67, and the gains bring the
    // three channels to it.
    EXPECT_EQ(apply1(auto_white_balance, Color(200, 100, 50)), Color::grey(116));
    EXPECT_EQ(apply1(auto_levels, Color(200, 100, 50)), Color(200, 100, 50));
    // Green and blue have a mean of 0 and stay 0, but they still count in the target: 255 / 3 =
    // 85.
    EXPECT_EQ(apply1(auto_white_balance, Color(255, 0, 0)), Color(85, 0, 0));

    // Two colours of one luminance (100): contrast has nothing to stretch, levels stretches each channel.
    Image same_lum(2, 1, Mode::RGB);
    same_lum.set_pixel(0, 0, Color(100, 100, 100));
    // 0.299 * 152 + 0.587 * 84 + 0.114 * 46 = 100, the same luminance as the grey pixel.
    same_lum.set_pixel(1, 0, Color(152, 84, 46));
    const Image c = auto_contrast(same_lum);
    EXPECT_EQ(c.pixel(1, 0), Color(152, 84, 46, 255));
    const Image l = auto_levels(same_lum);
    // With two pixels, the smaller value of a channel falls just below its low percentile and the
    // larger just above its high one, so they clip to 0 and 255. The grey pixel is lowest in red
    // and highest in green and blue.
    EXPECT_EQ(l.pixel(0, 0), Color(0, 255, 255, 255));
    EXPECT_EQ(l.pixel(1, 0), Color(255, 0, 0, 255));
    EXPECT_TRUE(raster::pixels_equal(auto_contrast(Image(3, 3, Mode::RGB, Color::grey(128))),
                                     Image(3, 3, Mode::RGBA, Color::grey(128))));
}

TEST(Automatic, StretchIgnoresRareOutliers) {
    // 1000 pixels from 50 to 149 (ten of each) plus 4 outliers (0.4 %) at 0 and 255.
    Image img(1004, 1, Mode::RGB);
    for (int x = 0; x < 1000; ++x) img.set_pixel(x, 0, Color::grey(uint8_t(50 + x / 10)));
    // Even columns get 0 and odd ones 255, two of each, so columns 1000 and 1001 below show one
    // outlier at either end.
    for (int x = 1000; x < 1004; ++x) img.set_pixel(x, 0, Color::grey(x % 2 ? 255 : 0));
    // Sorted: two 0s, then 50..149, then two 255s. The 0.5th percentile sits at position 5.015 (value 50),
    // the 99.5th at 997.985 (value 149), so 50 -> 0, 149 -> 255 and the outliers clip.
    for (const Op& op : std::vector<Op>{auto_levels, auto_contrast}) {
        // For grey pixels the luminance equals the channel value, so both operations must reach
        // the same numbers.
        const Image out = op(img);
        EXPECT_EQ(out.pixel(0, 0).r, 0);
        EXPECT_EQ(out.pixel(999, 0).r, 255);
        EXPECT_EQ(out.pixel(500, 0).r, 128);  // (100 - 50) * 255 / 99 = 128.8
        EXPECT_EQ(out.pixel(1000, 0).r, 0);
        EXPECT_EQ(out.pixel(1001, 0).r, 255);
    }
}

TEST(Automatic, TransparentColoursCountAndColourCastIsRemoved) {
    // A visible (120, 100, 80) and a transparent (0, 20, 220): means (60, 60, 150), gray 90, gains 1.5, 1.5, 0.6.
    Image img(2, 1, Mode::RGBA);
    img.set_pixel(0, 0, Color(120, 100, 80, 255));
    img.set_pixel(1, 0, Color(0, 20, 220, 0));
    const Image wb = auto_white_balance(img);
    // 120 * 1.5 = 180, 100 * 1.5 = 150 and 80 * 0.6 = 48. The transparent pixel is corrected with
    // the same gains and keeps its alpha of 0.
    EXPECT_EQ(wb.pixel(0, 0), Color(180, 150, 48, 255));
    EXPECT_EQ(wb.pixel(1, 0), Color(0, 30, 132, 0));
    // auto_color then stretches each channel of that 8-bit result to the full range.
    const Image ac = auto_color(img);
    EXPECT_EQ(ac.pixel(0, 0), Color(255, 255, 0, 255));
    EXPECT_EQ(ac.pixel(1, 0), Color(0, 0, 255, 0));
}

// ---- Detail -----------------------------------------------------------------------------

namespace {

// A picture with detail at several scales, so blurs of different sizes differ everywhere.
Image textured(int w, int h) {
    return testutil::make_image(w, h, Mode::RGB, [](int x, int y) {
        return Color(uint8_t((x * 7 + y * 3) % 256), uint8_t(((x / 5 + y / 7) % 2) * 180 + 30), uint8_t((x * y) % 97 + 80));
    });
}

// value * a + blur * b per channel, clipped and truncated, with blur = gaussian_blur(img, sigma).
Image mix_with_blur(const Image& img, double sigma, float a, float b) {
    // Reference for an unsharp mask, value + k * (value - blur), written as two weights. The
    // callers pass weights that add up to 1, so flat areas keep their level. Alpha is set to 255,
    // so the input has to be opaque.
    const Image blur = raster::gaussian_blur(img, sigma);
    Image out(img.width(), img.height(), Mode::RGBA);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Color v = img.pixel(x, y), bl = blur.pixel(x, y);
            auto f = [&](uint8_t p, uint8_t q) { return raster::clip_trunc(float(p) * a + float(q) * b); };
            out.set_pixel(x, y, Color(f(v.r, bl.r), f(v.g, bl.g), f(v.b, bl.b), 255));
        }
    return out;
}

}  // namespace

TEST(Detail, ClarityAndSharpenAreUnsharpMasks) {
    // clarity -100: 1.2 blur - 0.2 value; sharpen -50: 0.1 value + 0.9 blur. A one-level tolerance covers
    // the float evaluation order of the operation.
    struct Case {
        int w, h;
        double sigma;
    };
    // The blur of clarity grows with the picture: sigma 2 for the small one, 3 at 240 x 200 and 13
    // at 1200 x 800.
    for (auto [w, h, sigma] : {Case{100, 50, 2}, Case{240, 200, 3}, Case{1200, 800, 13}}) {
        const Image img = textured(w, h);
        EXPECT_TRUE(testutil::images_near(clarity(img, -100), mix_with_blur(img, sigma, -0.2f, 1.2f), 1, "clarity"))
            << w << "x" << h;
    }
    const Image img = textured(100, 50);
    // A counter-check: with sigma 3 instead of 2 the comparison has to fail, which shows that the
    // one-level tolerance can still tell neighbouring blur sizes apart.
    EXPECT_FALSE(testutil::images_near(clarity(img, -100), mix_with_blur(img, 3, -0.2f, 1.2f), 1, "clarity_sigma3"));
    EXPECT_TRUE(testutil::images_near(sharpen(img, -50), mix_with_blur(img, 1.4, 0.1f, 0.9f), 1, "sharpen"));
    // Sharpening a flat picture changes nothing.
    const Image flat(20, 20, Mode::RGB, Color(10, 200, 90));
    // On a flat picture value - blur is 0, so even full strength adds nothing.
    EXPECT_TRUE(raster::pixels_equal(sharpen(flat, 100), raster::convert(flat, Mode::RGBA)));
}

namespace {

Image noisy(int w, int h, Mode mode) {
    // Mid grey with a +-6 pattern, and a hard step from dark to light at x = w / 2.
    return testutil::make_image(w, h, mode, [w](int x, int y) {
        const int base = x < w / 2 ? 60 : 190;
        // The remainder runs from 0 to 12, so n covers -6..6. Green gets the opposite sign and
        // blue half the amount, which makes the noise differ in colour as well as in brightness.
        const int n = ((x * 73 + y * 151) % 13) - 6;
        return Color(uint8_t(base + n), uint8_t(base - n), uint8_t(base + n / 2), uint8_t(100 + x % 100));
    });
}

// Mean absolute change of red against the left and upper neighbours, over columns x0 + 1 to x1 - 1
// and from row 1 on. The range must hold at least one such pixel, or the final division is 0 / 0.
double roughness(const Image& img, int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (int y = 1; y < img.height(); ++y)
        for (int x = x0 + 1; x < x1; ++x) {
            sum += std::abs(img.pixel(x, y).r - img.pixel(x - 1, y).r) + std::abs(img.pixel(x, y).r - img.pixel(x, y - 1).r);
            ++n;
        }
    return sum / n;
}

}  // namespace

TEST(Detail, NoiseReduceWithTheDenoiser) {
    const Image img = noisy(64, 48, Mode::RGBA);
    const Image out = noise_reduce(img, 1.0);
    EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(out), raster::alpha_band(img)));
    // Columns 4 to 28 stay clear of the picture edge and of the step at column 32, so the figure
    // measures noise and not the step.
    EXPECT_LT(roughness(out, 4, 28), roughness(img, 4, 28) / 2);

    // At amount 1 and above the result is the denoised picture itself (strength 3 + 12 x amount),
    // the same pixels as one call over the whole picture however many bands it is filtered in, with
    // the full search window and with the one of a held slider.
    for (const int height : {48, 230})
        for (const int window : {NR_SEARCH_WINDOW, NR_DRAG_SEARCH_WINDOW}) {
            SCOPED_TRACE(std::to_string(height) + " " + std::to_string(window));
            const Image tall = noisy(64, height, Mode::RGBA);
            cv::Mat bgr, den, den_rgb;
            // OpenCV's coloured denoiser expects BGR and separates brightness from colour
            // internally, so passing RGB would give other pixels.
            cv::cvtColor(raster::convert(tall, Mode::RGB).mat(), bgr, cv::COLOR_RGB2BGR);
            // Strength 27 is 3 + 12 * 2.0 for the amount used below, so the strength keeps growing
            // past amount 1. The 7 is the patch size.
            cv::fastNlMeansDenoisingColored(bgr, den, 27, 27, 7, window);
            cv::cvtColor(den, den_rgb, cv::COLOR_BGR2RGB);
            // The match has to be exact even where two bands meet, so a band must be filtered with
            // enough rows around it to fill the search window and the patches.
            const Image twice = noise_reduce(tall, 2.0, window);
            EXPECT_TRUE(raster::pixels_equal(raster::convert(twice, Mode::RGB), Image(den_rgb, Mode::RGB)));
        }
}

TEST(Detail, NoiseReduceFallbackSmoothsFlatAreasAndKeepsEdges) {
    // Must be a named object: it holds until the end of the test, so both noise_reduce calls below
    // take the fallback, whereas an unnamed temporary would end with its own statement.
    toolkit::ScopedOpenCvDisabled no_cv;
    // Colour noise of one luminance (100): the grey picture is flat, no pixel counts as an edge, and the
    // result is the median-and-Gaussian smoothing itself.
    const Image speckled = testutil::make_image(16, 12, Mode::RGB, [](int x, int y) {
        return (x * 3 + y) % 5 == 0 ? Color(152, 84, 46) : Color(100, 100, 100);
    });
    // Median first, then Gaussian; the exact comparison below depends on this order and on both
    // sizes.
    const Image smooth = raster::gaussian_blur(raster::median_filter(speckled, 3), 1.2);
    const Image flat_out = noise_reduce(speckled, 1.0);
    EXPECT_TRUE(raster::pixels_equal(raster::convert(flat_out, Mode::RGB), smooth));
    // Makes sure that the smoothing changes this input, as otherwise the equality above would also
    // hold for an operation that does nothing.
    EXPECT_FALSE(raster::pixels_equal(raster::convert(flat_out, Mode::RGB), speckled));

    // Beside a hard step the grey differs from its blur by 32 levels or more: the input stays exactly.
    const Image img = noisy(64, 48, Mode::LA);
    const Image out = noise_reduce(img, 1.0);
    EXPECT_TRUE(raster::pixels_equal(raster::alpha_band(out), raster::alpha_band(img)));
    // The operation returns RGBA, so input and output are both brought to RGB before their pixels
    // are compared.
    const Image rgb = raster::convert(img, Mode::RGB);
    for (int y = 0; y < 48; ++y)
        for (int x : {31, 32}) EXPECT_EQ(raster::convert(out, Mode::RGB).pixel(x, y), rgb.pixel(x, y)) << x << "," << y;
    // The fallback only has to lower the noise, a weaker demand than the halving expected of the
    // denoiser.
    EXPECT_LT(roughness(out, 4, 28), roughness(rgb, 4, 28));
}
