/*
 * Checks the picture effects of engines::fx and the FX table that dispatches to them. Flat
 * pictures blur to themselves, so many expected values can be worked out by hand; a patterned
 * picture serves where edges or texture must matter. Where an effect has an OpenCV path and a
 * fallback, a toolkit::ScopedOpenCvDisabled object selects the fallback for as long as it lives,
 * so brace scopes decide which path a call takes. The catalogue tests treat all rows alike, and
 * the later tests pin single effects by exact pixels, by comparison with raster operations, or,
 * for random grain, by averages.
 */
#include "engines/fx/fx.h"

#include "core/labels.h"

#include "toolkit/cv_switch.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace engines::fx;
namespace fx = engines::fx;
using raster::Color;
using raster::Mode;

namespace {

Image uniform(Color c, int w = 24, int h = 16) { return Image(w, h, Mode::RGB, c); }
Image grey(int v, int w = 24, int h = 16) { return uniform(Color::grey(uint8_t(v)), w, h); }

// A picture with edges, gradients and texture, so that every effect changes it.
Image photo(int w = 64, int h = 48) {
    // The red ramp reaches 255 at x = 63, so a width above 64 would wrap in the cast to uint8_t.
    // Green is clamped instead, which lets the 100-row variant work. The band adds 60 on alternate
    // 8 x 8 squares and supplies the hard edges.
    return testutil::make_image(w, h, Mode::RGB, [](int x, int y) {
        const int band = (x / 8 + y / 8) % 2 ? 60 : 0;
        return Color(uint8_t(x * 255 / 63), uint8_t(std::min(255, y * 5 + band)), uint8_t((x * 7 + y * 13) % 256));
    });
}

// Palette image whose index 1 is transparent.
Image palette_with_transparency() {
    // Row 1 is set to index 1, colour (10, 90, 250) with transparency; the tests expect rows 0 and
    // 2 to be opaque. Both the alpha rules and the split test rely on row 1 being the transparent
    // one.
    Image p(4, 3, Mode::P);
    p.palette() = {200, 120, 40, 10, 90, 250};
    for (int x = 0; x < 4; ++x) p.set_pixel(x, 1, Color::grey(1));
    p.info().transparency = raster::Transparency{.index = 1};
    return p;
}

Color at(const Image& img, int x, int y) { return img.pixel(x, y); }

// Compared with FX position by position, so a row added, moved or renamed in the table needs the
// same change here.
const std::vector<std::string> kLabels = {
    "HDR",        "틸트시프트", "모션블러", "보케",     "포스터화",   "글로우",     "렌즈플레어",
    "세피아",     "반전",       "역광보정", "안개제거", "오래된사진", "연필스케치", "크로스프로세스",
    "시아노타입", "네온글로우", "만화",     "수채화",   "몽환"};

}  // namespace

// ---- Catalogue and dispatch ------------------------------------------------------------------

TEST(FxCatalogue, RowsInDialogOrderEachIdOnce) {
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter and
    // would run past the end of a shorter kLabels.
    ASSERT_EQ(FX.size(), kLabels.size());
    std::set<Fx> ids;
    for (size_t i = 0; i < FX.size(); ++i) {
        EXPECT_EQ(FX[i].label, kLabels[i]) << i;
        EXPECT_TRUE(ids.insert(FX[i].id).second) << "a repeated id is never reached: " << kLabels[i];
    }
}

// An id without a row must not fail: the picture comes back as RGBA with equal pixels but in
// storage of its own, so writing to the result cannot alter the source.
TEST(FxCatalogue, UnknownIdGivesAnRgbaCopy) {
    const Image rgba = raster::convert(photo(), Mode::RGBA);
    for (const Fx id : {Fx(-1), Fx(FX.size()), Fx(1000)}) {
        const Image out = apply_fx(rgba, id);
        EXPECT_TRUE(raster::pixels_equal(out, rgba)) << int(id);
        EXPECT_FALSE(out.same_pixels(rgba)) << int(id);
    }
    EXPECT_EQ(apply_fx(photo(), Fx(-1)).mode(), Mode::RGBA);
}

// Pins how each row turns the strength into the effect's own parameter. The posterize cases fit 6
// bits less the whole part of 5 * v: 0.59 gives 2.95, so 4 bits, while 0.6 gives 3, so 3 bits. The
// motion blur cases fit 4 + 40 * v, which is 28 at 0.6 and 44 at 1.0.
TEST(FxCatalogue, RowsPassTheirArgument) {
    const Image p = photo();
    struct Case {
        Fx id;
        double v;
        Image want;
    };
    toolkit::ScopedOpenCvDisabled plain;  // the OpenCV rows are compared on their fallbacks
    // The wanted pictures are computed while this array is initialised, so the switch has to be
    // declared before it; otherwise the two sides could take different paths. Old photo appears at
    // strength 0 because its grain differs from call to call at higher strengths and could not
    // match exactly.
    const Case cases[] = {
        {Fx::Hdr, 0.6, hdr(p, 0.6)},
        {Fx::TiltShift, 0.6, tilt_shift(p, 0.5, 0.28, 14)},
        {Fx::TiltShift, 0.1, tilt_shift(p, 0.5, 0.28, 5)},
        {Fx::MotionBlur, 0.6, motion_blur(p, 28)},
        {Fx::MotionBlur, 1.0, motion_blur(p, 44)},
        {Fx::Bokeh, 0.6, bokeh(p, 17)},
        {Fx::Bokeh, 1.0, bokeh(p, 27)},
        {Fx::Posterize, 0.1, fx::posterize(p, 6)},
        {Fx::Posterize, 0.59, fx::posterize(p, 4)},
        {Fx::Posterize, 0.6, fx::posterize(p, 3)},
        {Fx::Posterize, 1.0, fx::posterize(p, 1)},
        {Fx::Posterize, 0.0, fx::posterize(p, 6)},
        {Fx::Glow, 0.3, glow(p, 0.3)},
        {Fx::LensFlare, 0.4, lens_flare(p, 0.72, 0.28, 0.4)},
        {Fx::Sepia, 0.1, sepia(p)},
        {Fx::Invert, 1.0, fx::invert(p)},
        {Fx::Backlight, 0.4, backlight(p, 0.4)},
        {Fx::Dehaze, 0.4, dehaze(p, 0.4)},
        {Fx::OldPhoto, 0.0, old_photo(p, 0.0)},
        {Fx::PencilSketch, 0.4, pencil_sketch(p, 0.4)},
        {Fx::CrossProcess, 0.4, cross_process(p, 0.4)},
        {Fx::Cyanotype, 0.5, cyanotype(p)},
        {Fx::Neon, 0.4, neon(p, 0.4)},
        {Fx::Cartoon, 0.5, cartoon(p)},
        {Fx::Watercolor, 0.4, watercolor(p, 0.4)},
        {Fx::Dreamy, 0.4, dreamy(p, 0.4)},
    };
    for (const Case& c : cases) {
        const std::string label(core::labels::row_of(FX, c.id).label);
        // Tolerance 0 asks for identical pixels, so even a slightly different parameter shows up.
        EXPECT_TRUE(testutil::images_near(apply_fx(p, c.id, c.v), c.want, 0, "row_" + label)) << label << " at " << c.v;
    }
    // The rows that ignore the strength.
    for (const Fx id : {Fx::Sepia, Fx::Invert, Fx::Cyanotype, Fx::Cartoon})
        EXPECT_TRUE(raster::pixels_equal(apply_fx(p, id, 0.1), apply_fx(p, id, 1.0))) << int(id);
    // A NaN strength must end in raster::Error and not reach a conversion to a sample count.
    EXPECT_THROW(apply_fx(p, Fx::MotionBlur, std::nan("")), raster::Error);
}

// Every row on every kind of input: an RGBA result of the input's size, the input untouched,
// and the alpha kept or dropped as the effect's split says.
TEST(FxCatalogue, AlphaRules) {
    // These effects carry a palette's transparency into the result; for the other rows the palette
    // picture must come out opaque.
    const std::vector<Fx> array_split = {Fx::MotionBlur, Fx::Glow, Fx::Backlight, Fx::Dehaze, Fx::CrossProcess};
    // Alpha differs at every pixel (x * 60 + y, at most 243), so a shifted, transposed or constant
    // alpha plane would be noticed.
    const Image rgba = testutil::make_image(5, 4, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(40 * x), uint8_t(50 * y), 90, uint8_t(x * 60 + y));
    });
    const Image la = testutil::make_image(
        5, 4, Mode::LA, [](int x, int y) { return Color(uint8_t(30 * x + 20 * y), 0, 0, uint8_t(200 - 10 * x - y)); });
    Image cmyk(3, 3, Mode::CMYK, Color(10, 200, 30, 40));
    Image wide(3, 2, Mode::I16);
    Image bilevel(3, 2, Mode::One, Color::grey(255));
    // Every pixel equals the transparent key colour, yet alpha 255 is expected below: a colour key
    // on an RGB picture does not make the result transparent.
    Image keyed = grey(100, 4, 4);
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{100, 100, 100}};
    const Image pal = palette_with_transparency();

    for (const FxRow& row : FX) {
        const bool keeps_palette = std::find(array_split.begin(), array_split.end(), row.id) != array_split.end();
        const Image* inputs[] = {&rgba, &la, &pal, &cmyk, &wide, &bilevel, &keyed};
        for (const Image* in : inputs) {
            // A separate copy is needed as reference, since an effect writing through shared
            // pixels would change both sides of the later comparison.
            const Image before = in->clone();
            const Image out = row.apply(*in, 0.5);
            // Mode and size are asserted, not merely expected, because the loop below reads the
            // result at the input's coordinates.
            ASSERT_EQ(out.mode(), Mode::RGBA) << row.label << " " << in->mode_name();
            ASSERT_EQ(out.size(), in->size()) << row.label;
            EXPECT_TRUE(raster::pixels_equal(*in, before)) << row.label << " changed its input";
            for (int y = 0; y < in->height(); ++y)
                for (int x = 0; x < in->width(); ++x) {
                    // Opaque is the default. RGBA and LA keep their own alpha under every effect,
                    // and the palette picture has alpha 0 in row 1 only for the effects listed in
                    // array_split.
                    int want = 255;
                    if (in == &rgba || in == &la) want = in->pixel(x, y).a;
                    if (in == &pal && keeps_palette) want = y == 1 ? 0 : 255;
                    ASSERT_EQ(out.pixel(x, y).a, want) << row.label << " " << in->mode_name() << " " << x << "," << y;
                }
        }
        // One pixel is the smallest picture, where a radius or a scaled size could drop to zero.
        EXPECT_EQ(row.apply(grey(7, 1, 1), 0.5).size(), cv::Size(1, 1)) << row.label;
    }
    // Under the suffix split a formerly transparent palette pixel shows its own colour.
    EXPECT_EQ(at(fx::invert(pal), 0, 1), Color(245, 165, 5, 255));
}

// The two splits differ on purpose: the array split takes palette transparency out as an alpha
// plane, while the suffix split reports no alpha for the same picture. The colour under a
// transparent index survives in pil_rgb.
TEST(FxSplits, ArrayAndSuffixSplits) {
    const Image pal = palette_with_transparency();
    const ArraySplit s = engines::fx::detail::arr(pal);
    EXPECT_EQ(s.arr.type(), CV_32FC3);
    ASSERT_TRUE(s.a.has_value());
    EXPECT_EQ(s.a->pixel(0, 1).r, 0);
    EXPECT_FALSE(engines::fx::detail::suffix_split(pal).a.has_value());
    EXPECT_EQ(engines::fx::detail::pil_rgb(pal).pixel(0, 1), Color(10, 90, 250));

    // Nine floats fill three RGB pixels of one contiguous row. Going back to bytes clamps to
    // 0..255, drops fractions and turns NaN into 0, so (254.9, 300, -3) becomes (254, 255, 0).
    // With no alpha plane given, the result is opaque.
    cv::Mat arr(1, 3, CV_32FC3);
    const float values[] = {254.9f, 300, -3, std::numeric_limits<float>::quiet_NaN(), 0.5f, 127.99f, 1, 2, 3};
    std::copy(values, values + 9, arr.ptr<float>());
    const Image back = engines::fx::detail::back(arr, std::nullopt);
    EXPECT_EQ(at(back, 0, 0), Color(254, 255, 0, 255));
    EXPECT_EQ(at(back, 1, 0), Color(0, 0, 127, 255));
}

// ---- Tone and detail -----------------------------------------------------------------------

TEST(FxTone, BacklightOnGreys) {
    // The lift is 150 * amount at black and fades to nothing at 160, above which greys stay as
    // they are. For 50 at 0.6 it is 90 * (1 - 50 / 160) = 61.875, and 111.875 is stored as 111.
    const struct {
        int in;
        double amount;
        int want;
    } cases[] = {{0, 0.6, 90},    {0, 1.0, 150},   {50, 0.6, 111},  {128, 0.6, 145},
                 {159, 0.6, 159}, {160, 0.6, 160}, {200, 0.6, 200}, {255, 0.6, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(at(backlight(grey(c.in), c.amount), 3, 3), Color::grey(uint8_t(c.want))) << c.in << " " << c.amount;
}

// The expected values fit a veil V = 0.55 * amount * v removed as (v - V) / (1 - V / 255), with
// the fraction dropped. For 128 at 0.6, V is 42.24 and 85.76 / 0.834 is about 102.8, hence 102.
TEST(FxTone, DehazeOnGreys) {
    const struct {
        int in;
        double amount;
        int want;
    } cases[] = {{0, 0.6, 0}, {255, 0.6, 255}, {50, 0.6, 35}, {128, 0.6, 102}, {128, 1.0, 79}, {200, 0.6, 180}};
    for (const auto& c : cases)
        EXPECT_EQ(at(dehaze(grey(c.in), c.amount), 5, 5), Color::grey(uint8_t(c.want))) << c.in << " " << c.amount;
    // Past the point where the divisor would vanish the veil removal stops growing.
    EXPECT_TRUE(raster::pixels_equal(dehaze(grey(128), 1.8), dehaze(grey(128), 50.0)));
    // White must stay white however strong the effect, since its numerator and divisor shrink by
    // the same factor.
    EXPECT_EQ(at(dehaze(grey(255), 50.0), 0, 0), Color::grey(255));
}

// The fallback compresses the range: shadows rise a little and highlights fall, with black fixed.
// White loses 64 levels at amount 1, and 0.6 of that leaves 216.6, stored as 216.
TEST(FxTone, HdrFallbackOnGreys) {
    toolkit::ScopedOpenCvDisabled plain;
    const struct {
        int in;
        double amount;
        int want;
    } cases[] = {{0, 0.6, 0}, {50, 0.6, 54}, {128, 0.6, 127}, {200, 0.6, 182}, {255, 0.6, 216}, {255, 1.0, 191}};
    for (const auto& c : cases)
        EXPECT_EQ(at(hdr(grey(c.in), c.amount), 4, 4), Color::grey(uint8_t(c.want))) << c.in << " " << c.amount;
}

TEST(FxTone, HdrOpenCvPathAndSwitch) {
    const Image p = photo();
    Image plain;
    {
        // The switch ends with this block, so the hdr call further down uses OpenCV again; plain
        // is declared outside to outlive it.
        toolkit::ScopedOpenCvDisabled off;
        plain = hdr(p, 1.0);
    }
    // At amount 1 the detail-enhanced picture alone, under the colour factor 1.3.
    cv::Mat bgr, enhanced, rgb;
    // OpenCV works in BGR order while the picture is RGB, so the channels are swapped before the
    // enhancement and back after it. Leaving out either swap would exchange red and blue in the
    // reference.
    cv::cvtColor(p.mat(), bgr, cv::COLOR_RGB2BGR);
    cv::detailEnhance(bgr, enhanced, 12, 0.15f);
    cv::cvtColor(enhanced, rgb, cv::COLOR_BGR2RGB);
    const Image want = raster::convert(raster::color(Image(rgb, Mode::RGB), 1.3), Mode::RGBA);
    const Image with_cv = hdr(p, 1.0);
    EXPECT_TRUE(testutil::images_near(with_cv, want, 0, "hdr_opencv"));
    // Shows that the switch really selects another path; if both gave the same picture, the
    // comparison above would say nothing about OpenCV.
    EXPECT_GT(testutil::max_channel_diff(with_cv, plain), 10);
}

// ---- Blur ----------------------------------------------------------------------------------

TEST(FxBlur, TiltMaskRows) {
    // With d the distance from row 500, the mask is 255 up to d = 140 (half of 0.28 * 1000) and
    // falls to 0 at d = 476, a fade of 336 rows. Row 100 has d = 400, so 255 * 76 / 336 = 57.7,
    // stored as 57. Columns 0 and 2 are both read because the mask must not vary across a row.
    const Image m = engines::fx::detail::tilt_mask(3, 1000, 0.5, 0.28);
    const struct {
        int row, want;
    } rows[] = {{0, 0},     {25, 0},    {100, 57},  {200, 133}, {300, 209}, {360, 255},
                {500, 255}, {640, 255}, {700, 209}, {900, 57},  {975, 0},   {999, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(m.pixel(0, r.row).r, r.want) << r.row;
        EXPECT_EQ(m.pixel(2, r.row).r, r.want) << r.row;
    }
    EXPECT_LT(m.pixel(0, 359).r, 255);
    EXPECT_GT(m.pixel(0, 26).r, 0);
    // A row's position is its index divided by the height. Row 0 therefore lies 0.5 from the
    // centre, beyond the fade's end at 0.476, and gives 0 even in a one-pixel picture; row 1 of 2
    // lies exactly on the centre.
    EXPECT_EQ(engines::fx::detail::tilt_mask(1, 1, 0.5, 0.28).pixel(0, 0).r, 0);
    EXPECT_EQ(engines::fx::detail::tilt_mask(1, 2, 0.5, 0.28).pixel(0, 0).r, 0);
    EXPECT_EQ(engines::fx::detail::tilt_mask(1, 2, 0.5, 0.28).pixel(0, 1).r, 255);
    // A band of zero or negative width is rejected, both by the mask itself and through
    // tilt_shift.
    EXPECT_THROW(engines::fx::detail::tilt_mask(4, 4, 0.5, 0.0), raster::Error);
    EXPECT_THROW(tilt_shift(photo(), 0.5, -0.1), raster::Error);
}

// Row 50 sits on the centre, where the mask is 255 and the result is the sharp picture with colour
// raised by 1.15. Row 1 is 0.49 of the height away, past the fade, so it must equal the plain
// blur.
TEST(FxBlur, TiltShiftSharpBandAndBlurredEdges) {
    const Image p = photo(40, 100);
    const Image out = tilt_shift(p, 0.5, 0.28, 6);
    const Image sharp = raster::convert(raster::color(p, 1.15), Mode::RGBA);
    const Image blurred = raster::convert(raster::gaussian_blur(p, 6), Mode::RGBA);
    for (int x = 0; x < 40; x += 3) {
        EXPECT_EQ(out.pixel(x, 50), sharp.pixel(x, 50)) << x;
        EXPECT_EQ(out.pixel(x, 1), blurred.pixel(x, 1)) << x;
    }
}

TEST(FxBlur, MotionBlurOffsetsAndWrap) {
    const int w = 40, h = 30;
    // A single bright line means each output pixel can receive it from at most one of the 18
    // samples, so the lit pixels show the offsets directly, each at 255 / 18 = 14.17, stored as
    // 14.
    const Image column =
        testutil::make_image(w, h, Mode::RGB, [](int x, int) { return Color::grey(x == 0 ? 255 : 0); });
    const Image row = testutil::make_image(w, h, Mode::RGB, [](int, int y) { return Color::grey(y == 0 ? 255 : 0); });

    // 18 samples at offsets -9 .. 8: the column reaches columns 0..8 and, wrapping, W-9..W-1.
    const Image out = motion_blur(column, 18, 0);
    for (int x = 0; x < w; ++x) {
        const int want = (x <= 8 || x >= w - 9) ? 14 : 0;
        EXPECT_EQ(out.pixel(x, 7), Color::grey(uint8_t(want))) << x;
    }
    // Vertical at 90 degrees: rows only, columns untouched.
    const Image up = motion_blur(row, 18, 90);
    for (int y = 0; y < h; ++y) {
        // Positive angles point up, so the offsets are mirrored compared with the horizontal case:
        // offset -9 lands on row 9 and offset 8 wraps to row h - 8. That makes 10 rows at the top
        // and 8 at the bottom.
        const int want = (y <= 9 || y >= h - 8) ? 14 : 0;
        EXPECT_EQ(up.pixel(3, y), Color::grey(uint8_t(want))) << y;
    }
    // Blurring along the line must leave it exact, which also shows that the horizontal offset
    // rounds to 0 at 90 degrees.
    EXPECT_TRUE(raster::pixels_equal(motion_blur(column, 18, 90), raster::convert(column, Mode::RGBA)));
    // Fewer than two samples count as two, at offsets -1 and 0.
    for (double len : {0.0, 1.0, 1.9}) {
        // The two samples share the light, so each lit column holds 255 / 2 with the fraction
        // dropped, 127.
        const Image two = motion_blur(column, len);
        EXPECT_EQ(two.pixel(0, 0).r, 127) << len;
        EXPECT_EQ(two.pixel(w - 1, 0).r, 127) << len;
        EXPECT_EQ(two.pixel(1, 0).r, 0) << len;
    }
    // Long blurs (more than 257 samples) and a uniform picture.
    EXPECT_TRUE(raster::pixels_equal(motion_blur(uniform(Color(9, 99, 199)), 300, 33),
                                     raster::convert(uniform(Color(9, 99, 199)), Mode::RGBA)));
    // An absurd length is refused with an error instead of starting a billion samples.
    EXPECT_THROW(motion_blur(column, 1e9), raster::Error);
}

// Up to 180 nothing is lifted; above that the lift grows to 60 at 255 and the sum is clamped. Grey
// 240 gains 48 and saturates. Pure red keeps its zero channels, so one bright channel alone does
// not lift the others.
TEST(FxBlur, BokehLiftsHighlights) {
    EXPECT_EQ(at(bokeh(grey(100)), 2, 2), Color::grey(100));
    EXPECT_EQ(at(bokeh(grey(180)), 2, 2), Color::grey(180));
    EXPECT_EQ(at(bokeh(grey(240)), 2, 2), Color::grey(255));
    EXPECT_EQ(at(bokeh(grey(255)), 2, 2), Color::grey(255));
    EXPECT_EQ(at(bokeh(grey(182)), 2, 2), Color::grey(183));  // lifted by 60 * 2 / 75
    EXPECT_EQ(at(bokeh(uniform(Color(255, 0, 0))), 2, 2), Color(255, 0, 0));
}

// ---- Light ---------------------------------------------------------------------------------

TEST(FxLight, GlowScreensTheBlur) {
    // Screening 128 with itself gives 255 - 127 * 127 / 255 = 191.7, and the default strength goes
    // about 0.6 of the way there, to 166. Black and white are fixed points of the screen.
    EXPECT_EQ(at(glow(grey(128)), 3, 3), Color::grey(166));
    EXPECT_EQ(at(glow(grey(255)), 3, 3), Color::grey(255));
    EXPECT_EQ(at(glow(grey(0)), 3, 3), Color::grey(0));
    EXPECT_TRUE(raster::pixels_equal(glow(photo(), 0.0), raster::convert(photo(), Mode::RGBA)));
}

// On black the flare layer appears alone, so disc colours can be read off directly. Ghosts lie on
// the line from the source through the picture's centre: at t = 1.2 the x position is 20 - 1.2 *
// 8.8 = 9.44.
TEST(FxLight, LensFlareLayer) {
    EXPECT_TRUE(raster::pixels_equal(lens_flare(photo(), 0.72, 0.28, 0.0), raster::convert(photo(), Mode::RGBA)));
    // Short side under 50: no blur. m = 40, source (28.8, 11.2): core 6, ring 12, halo 22.
    const Image small = lens_flare(grey(0, 40, 40), 0.72, 0.28, 0.9);
    EXPECT_EQ(at(small, 29, 11), Color(229, 216, 180));      // core (255, 240, 200) x 0.9
    // Column 38 is 9.2 from the source, between core radius 6 and ring radius 12; column 11 below
    // is 17.8 away, between the ring and halo radius 22.
    EXPECT_EQ(at(small, 29 + 9, 11), Color(229, 180, 108));  // ring
    EXPECT_EQ(at(small, 29 - 18, 11), Color(108, 81, 36));   // halo
    EXPECT_EQ(at(small, 9, 31), Color(81, 72, 45));          // the farthest ghost, t = 1.2, at (9.44, 30.56)
    EXPECT_EQ(at(small, 0, 39), Color(0, 0, 0));
    // A 1000 x 1000 black picture: the centred discs, blurred by 20, far from their edges.
    const Image big = lens_flare(grey(0, 1000, 1000));
    EXPECT_EQ(at(big, 720, 280), Color(229, 216, 180));
    EXPECT_EQ(at(big, 960, 280), Color(229, 180, 108));
    EXPECT_EQ(at(big, 270, 280), Color(108, 81, 36));
    EXPECT_EQ(at(big, 50, 950), Color(0, 0, 0));
    // A source far outside still gives a picture, discs clipped away.
    EXPECT_EQ(lens_flare(grey(50), 1e12, -1e12).size(), grey(50).size());
}

// ---- Colour and film -----------------------------------------------------------------------

TEST(FxColour, TwoColourToning) {
    // Toning runs linearly between a dark and a light colour, with fractions dropped. Sepia red
    // goes from 38 to 255, so level 64 gives 38 + 217 * 64 / 255 = 92.46, stored as 92. Levels 1
    // and 254 check the steps next to the ends.
    const int levels[] = {0, 1, 64, 128, 254, 255};
    const Image ramp =
        testutil::make_image(6, 1, Mode::RGB, [&](int x, int) { return Color::grey(uint8_t(levels[x])); });
    const Image s = sepia(ramp), c = cyanotype(ramp);
    const Color sepia_want[] = {{38, 27, 18},    {38, 27, 18},    {92, 80, 67},
                                {146, 133, 116}, {254, 239, 213}, {255, 240, 214}};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.pixel(x, 0), sepia_want[x]) << levels[x];
    EXPECT_EQ(c.pixel(0, 0), Color(5, 20, 60));
    EXPECT_EQ(c.pixel(3, 0), Color(102, 124, 157));
    EXPECT_EQ(c.pixel(4, 0), Color(199, 227, 254));
    EXPECT_EQ(c.pixel(5, 0), Color(200, 228, 255));
}

TEST(FxColour, InvertAndPosterize) {
    const Image p = raster::convert(photo(), Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(fx::invert(fx::invert(p)), p));
    const int levels[] = {0, 31, 127, 128, 200, 255};
    const Image ramp =
        testutil::make_image(6, 1, Mode::RGB, [&](int x, int) { return Color::grey(uint8_t(levels[x])); });
    // Bit counts outside 1..8 act as the nearest end: 9 changes nothing, like 8, and 0 or -4 keep
    // just the top bit, like 1, so 127 falls to 0 and 128 stays.
    for (int bits : {8, 9})
        EXPECT_TRUE(raster::pixels_equal(fx::posterize(ramp, bits), raster::convert(ramp, Mode::RGBA)));
    for (int bits : {1, 0, -4}) {
        const Image out = fx::posterize(ramp, bits);
        const int want[] = {0, 0, 0, 128, 128, 128};
        for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pixel(x, 0).r, want[x]) << bits;
    }
    // Three bits keep multiples of 32: 255 becomes 224, and 31 is the last level that still falls
    // to 0.
    const Image three = fx::posterize(ramp, 3);
    EXPECT_EQ(three.pixel(5, 0).r, 224);
    EXPECT_EQ(three.pixel(1, 0).r, 0);
}

TEST(FxColour, CrossProcessTints) {
    // Black at 0.7 becomes (0, 8, 15) before the contrast step 1.084.
    const Image tinted = raster::contrast(uniform(Color(0, 8, 15)), 1 + 0.12 * 0.7);
    // The contrast step comes from raster::contrast, so this pins the tint and its order before
    // contrast. At white the tint has no room and must clamp.
    EXPECT_EQ(at(cross_process(grey(0)), 1, 1), at(tinted, 1, 1));
    EXPECT_EQ(at(cross_process(grey(255)), 1, 1), Color::grey(255));
}

TEST(FxColour, OldPhoto) {
    const Image p = photo();
    // At strength 0 grain and vignette vanish, but the sepia tone and the 0.9 contrast remain, so
    // the result is still not the input.
    const Image toned = raster::convert(raster::contrast(raster::convert(sepia(p), Mode::RGB), 0.9), Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(old_photo(p, 0.0), toned));
    EXPECT_THROW(old_photo(p, -0.1), raster::Error);

    // At 0.8: grain of standard deviation 10.2, the same on all channels; vignette 0.657 at the
    // middle of each edge, 1 in the middle. Checked on averages of a wide flat picture.
    const int w = 400, h = 3000;
    // Grey 180 leaves room on both sides of the grain, so clamping does not skew the averages. The
    // great height supplies many rows close to the vertical middle, where the vignette depends
    // almost entirely on x.
    const Image flat = grey(180, w, h);
    const Image out = old_photo(flat, 0.8), again = old_photo(flat, 0.8);
    // Grain is drawn anew on each call, which is why the checks below use averages and not exact
    // pixels.
    EXPECT_GT(testutil::max_channel_diff(out, again), 0);
    const Color base = raster::contrast(raster::convert(sepia(grey(180, 2, 2)), Mode::RGB), 0.9).pixel(0, 0);
    auto mean_red = [&](int x0, int x1, int y0, int y1) {
        double s = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) s += out.pixel(x, y).r;
        return s / ((x1 - x0) * (y1 - y0));
    };
    // Dropping the fraction costs half a level on average, hence base.r - 0.5. Over 20,000 samples
    // the mean strays by about 10.2 / sqrt(20000) = 0.07; the single edge column below has 200
    // samples and needs a wider tolerance.
    EXPECT_NEAR(mean_red(150, 250, 1400, 1600), base.r - 0.5, 0.5);
    EXPECT_NEAR(mean_red(0, 1, 1400, 1600), base.r * (1 - 0.48 * 0.5 / 0.7) - 0.5, 2.5);
    // The spread over the whole middle block (20,000 samples) is far steadier than the tolerance.
    const double middle = mean_red(150, 250, 1400, 1600);
    double sq = 0;
    for (int y = 1400; y < 1600; ++y)
        for (int x = 150; x < 250; ++x) sq += std::pow(out.pixel(x, y).r - middle, 2);
    // The divisor is the number of pixels in the block, 100 x 200, and has to change with its
    // bounds.
    EXPECT_NEAR(std::sqrt(sq / 20000), 10.2, 2.0);
    for (int x = 150; x < 250; ++x) {
        const Color c = out.pixel(x, 1500);
        EXPECT_EQ(c.r - base.r, c.b - base.b) << x;  // monochrome grain
    }
}

// ---- Artistic ------------------------------------------------------------------------------

TEST(FxArt, PencilSketchFallbackAndMix) {
    const Image p = photo();
    Image plain;
    {
        toolkit::ScopedOpenCvDisabled off;
        // On a flat grey v the fallback gives v * 255 / (v + 1) with the fraction dropped: 128
        // gives 253.02 and 10 gives 231.8. The 1 in the divisor keeps black at 0 instead of
        // dividing by zero.
        EXPECT_EQ(at(pencil_sketch(grey(255)), 3, 3), Color::grey(254));
        EXPECT_EQ(at(pencil_sketch(grey(128)), 3, 3), Color::grey(253));
        EXPECT_EQ(at(pencil_sketch(grey(10)), 3, 3), Color::grey(231));
        EXPECT_EQ(at(pencil_sketch(grey(0)), 3, 3), Color::grey(0));
        plain = pencil_sketch(p);
        EXPECT_TRUE(raster::pixels_equal(pencil_sketch(p, 0.0), raster::convert(p, Mode::RGBA)));
        // Strengths above 1 count as 1, and the default draws the full sketch.
        EXPECT_TRUE(raster::pixels_equal(pencil_sketch(p, 2.0), plain));
    }
    const Image drawn = pencil_sketch(p);
    EXPECT_GT(testutil::max_channel_diff(drawn, plain), 10);
    EXPECT_EQ(drawn.pixel(10, 10).r, drawn.pixel(10, 10).g);  // a grey sketch
    EXPECT_TRUE(raster::pixels_equal(pencil_sketch(p, 0.0), raster::convert(p, Mode::RGBA)));
}

// A flat picture has no inner edges, so only the darkened base remains there, a quarter of each
// channel: 200 becomes 50.
TEST(FxArt, NeonDarkensAndLightsEdges) {
    const Image out = neon(uniform(Color(200, 100, 40)));
    EXPECT_EQ(at(out, 8, 8), Color(50, 25, 10));
    EXPECT_GT(at(out, 0, 0).r, 100);  // the unfiltered border glows
    EXPECT_TRUE(raster::pixels_equal(neon(grey(0)), raster::convert(grey(0), Mode::RGBA)));
}

TEST(FxArt, CartoonBothPaths) {
    const Image p = photo();
    Image plain;
    {
        toolkit::ScopedOpenCvDisabled off;
        const Image flat = cartoon(uniform(Color(200, 100, 50)));
        // Each channel keeps its upper four bits, so 200, 100 and 50 become 192, 96 and 48. The
        // outermost pixels turn black like an ink line, while (1, 1) shows that the line is one
        // pixel wide.
        EXPECT_EQ(at(flat, 5, 5), Color(192, 96, 48));
        EXPECT_EQ(at(flat, 0, 5), Color(0, 0, 0));
        EXPECT_EQ(at(flat, 23, 15), Color(0, 0, 0));
        EXPECT_EQ(at(flat, 1, 1), Color(192, 96, 48));
        // A dark border (grey 40 or less) draws no line.
        EXPECT_EQ(at(cartoon(grey(40)), 0, 0), Color::grey(32));
        plain = cartoon(p);
    }
    EXPECT_GT(testutil::max_channel_diff(cartoon(p), plain), 10);
}

TEST(FxArt, WatercolorFallsBackToDreamy) {
    const Image p = photo();
    Image plain;
    {
        toolkit::ScopedOpenCvDisabled off;
        plain = watercolor(p, 0.5);
        // Without OpenCV the result must be exactly dreamy at the same strength, so a change to
        // dreamy also changes this fallback.
        EXPECT_TRUE(raster::pixels_equal(plain, dreamy(p, 0.5)));
    }
    EXPECT_GT(testutil::max_channel_diff(watercolor(p, 0.5), plain), 10);
}

TEST(FxArt, Dreamy) {
    EXPECT_EQ(at(dreamy(grey(0)), 3, 3), Color::grey(0));
    EXPECT_EQ(at(dreamy(grey(255)), 3, 3), Color::grey(255));
    const Image p = photo();
    // Strength 0 still raises the colour by 1.1, unlike glow or pencil_sketch, which return the
    // picture unchanged there.
    EXPECT_TRUE(raster::pixels_equal(dreamy(p, 0.0), raster::convert(raster::color(p, 1.1), Mode::RGBA)));
}
