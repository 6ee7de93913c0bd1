/*
 * Checks a catalogue of picture presets and effects: its lookup by id, the alpha its operations
 * leave, and the pixel values of some of them. scene() builds one small picture in a chosen mode,
 * and each_row() hands a check the row's label, its own operation and a closure that reaches the
 * operation through apply_preset or apply_effect. The OpenCV switch is state the tests share, so a
 * test that turns it off has to turn it on again, by hand or through ScopedOpenCvDisabled. Results
 * of the OpenCV path must be computed while the switch is on.
 */
#include "toolkit/imaging_presets.h"

#include "toolkit/cv_switch.h"
#include "toolkit/imaging_grades.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <type_traits>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Alpha is x * 20 + y and runs from 0 to 229, so the RGBA scene has no fully opaque pixel and a
// lost alpha shows at once. Blue wraps at 256: at (11, 9) it is 506 % 256 = 250.
Image scene(Mode mode) {
    Image rgba = testutil::make_image(12, 10, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(20 + x * 18), uint8_t(200 - y * 15), uint8_t((x * 37 + y * 11) % 256),
                     uint8_t(x * 20 + y));
    });
    // Pixels of a palette picture are indices, so it is filled by hand: (x + y) % 4 picks one of
    // four entries of three numbers each. Index 2, the green entry, is transparent, so (2, 0) is
    // see-through and (1, 0) is not.
    if (mode == Mode::P) {
        Image p(12, 10, Mode::P);
        p.palette() = {0, 0, 0, 250, 20, 20, 20, 250, 20, 20, 20, 250};
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) p.set_pixel(x, y, Color::grey(uint8_t((x + y) % 4)));
        p.info().transparency = raster::Transparency{.index = 2};
        return p;
    }
    return mode == Mode::RGBA ? rgba : raster::convert(rgba, mode);
}

// The alpha a catalogue operation must keep for this input.
Image expected_alpha(const Image& in) {
    // These two modes carry no alpha, so a solid 255 band is expected. For P the conversion below
    // turns the transparent index into alpha.
    if (in.mode() == Mode::RGB || in.mode() == Mode::L)
        return Image(in.width(), in.height(), Mode::L, Color::grey(255));
    return raster::alpha_band(raster::convert(in, Mode::RGBA));
}

}  // namespace

// Every row of a table in order, as the alpha test walks both tables.
template <class Row, class F>
void each_row(const std::vector<Row>& table, F&& f) {
    // The closure holds row by reference, so f has to use it before returning.
    for (const Row& row : table)
        f(std::string(row.label), row.apply, [&](const Image& in) {
            // Decided at compile time, so that only the call that fits the row's id type is
            // instantiated.
            if constexpr (std::is_same_v<Row, PresetRow>)
                return apply_preset(in, row.id);
            else
                return apply_effect(in, row.id);
        });
}

// The editor picks an operation by its id: every id is reached (none repeats
// an earlier one) and reaches its own row's operation; no two buttons carry
// the same label.
TEST(Presets, EveryIdAppliesItsOwnRow) {
    const Image in = scene(Mode::RGB);
    // A failed ASSERT leaves only this lambda, so EFFECTS is still checked when PRESETS is empty.
    auto check = [&](const auto& table) {
        ASSERT_FALSE(table.empty());
        std::set<std::string_view> labels;
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(row.label));
            EXPECT_TRUE(labels.insert(row.label).second) << "a repeated label";
            EXPECT_EQ(std::count_if(table.begin(), table.end(), [&](const auto& r) { return r.id == row.id; }), 1)
                << "a repeated id is never reached";
        }
        each_row(table, [&](const std::string&, const ImageOp& apply, const auto& by_id) {
            // Two runs tell fixed rows from random ones; only when both agree is the lookup by id
            // held to the same pixels.
            const Image own = apply(in);
            // A row that draws random numbers (the grain) gives no fixed pixels to compare.
            if (!raster::pixels_equal(own, apply(in))) return;
            EXPECT_TRUE(raster::pixels_equal(by_id(in), own));
        });
    };
    check(PRESETS);
    check(EFFECTS);
    // Every house grade is offered as a preset of its own, under the grade's label.
    for (const HouseGrade& g : HOUSE_GRADES) {
        const auto it =
            std::find_if(PRESETS.begin(), PRESETS.end(), [&](const PresetRow& r) { return r.id == PresetId(g.id); });
        // The iterator is dereferenced next, so a grade that is not found must end the test here.
        ASSERT_NE(it, PRESETS.end()) << g.label;
        EXPECT_EQ(it->label, g.label);
    }
}

TEST(Presets, UnknownIdHandsBackTheInputItself) {
    for (Mode mode : {Mode::RGB, Mode::P, Mode::L}) {
        const Image in = scene(mode);
        const Image p1 = apply_preset(in, Look(-1)), p2 = apply_preset(in, Grade(-1)), e = apply_effect(in, Effect(-1));
        for (const Image* out : {&p1, &p2, &e}) {
            EXPECT_TRUE(out->same_pixels(in));
            // A known id gives RGBA, but here the mode must stay, so P and L pictures come back
            // unconverted.
            EXPECT_EQ(out->mode(), mode);
        }
    }
}

TEST(Presets, EveryRowKeepsTheAlphaRuleOnBothPaths) {
    for (bool opencv : {true, false}) {
        toolkit::set_opencv_enabled(opencv);
        for (Mode mode : {Mode::RGB, Mode::RGBA, Mode::LA, Mode::P, Mode::L}) {
            const Image in = scene(mode);
            // Taken before a row has run, to compare with the input after both tables have been
            // applied to it.
            const Image before = in.clone();
            const Image want_alpha = expected_alpha(in);
            auto check = [&](const std::string& label, const ImageOp&, const auto& by_id) {
                SCOPED_TRACE(label + " on " + std::string(raster::mode_name(mode)) + (opencv ? "" : " without OpenCV"));
                const Image out = by_id(in);
                ASSERT_EQ(out.mode(), Mode::RGBA);
                ASSERT_EQ(out.size(), in.size());
                EXPECT_FALSE(out.same_pixels(in));
                // Tolerance 0: the colours may change, the alpha may not differ by even one step.
                EXPECT_TRUE(testutil::images_near(raster::alpha_band(out), want_alpha, 0, "preset_alpha"));
            };
            each_row(PRESETS, check);
            each_row(EFFECTS, check);
            EXPECT_TRUE(raster::pixels_equal(in, before)) << "the input must not change";
        }
    }
    // The ASSERTs above sit inside the lambda, so a failed one ends only that row's check and this
    // line still runs. Without it the tests that follow would start on the path without OpenCV.
    toolkit::set_opencv_enabled(true);
}

TEST(Presets, WorkedValues) {
    // Warmth cuts fractions: red 100 + 19.2 gives 119, and blue 100 - 19.2 = 80.8 gives 80.
    const Image grey(3, 2, Mode::RGB, Color::grey(100));
    // Saturation leaves a grey pixel grey, then warmth 32 moves red and blue by 19.2.
    EXPECT_EQ(apply_preset(grey, Look::Warm).pixel(1, 1), Color(119, 100, 80));
    // Cool moves the same two channels the other way by 18: red falls to 82, blue rises to 118.
    EXPECT_EQ(apply_preset(grey, Look::Cool).pixel(1, 1), Color(82, 100, 118));
    // Vintage: saturation keeps grey, warmth 26 gives (115, 100, 84); contrast 0.92 about
    // the mean luma 103 gives (114, 100, 86); brightness 1.05 then (120, 105, 90).
    EXPECT_EQ(apply_preset(grey, Look::Vintage).pixel(2, 0), Color(120, 105, 90));

    const Image img = raster::convert(scene(Mode::RGBA), Mode::RGB);
    const Image bw = apply_preset(img, Look::Bw);
    for (int y = 0; y < bw.height(); ++y)
        for (int x = 0; x < bw.width(); ++x) {
            const Color c = bw.pixel(x, y);
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
        }
    EXPECT_TRUE(testutil::images_near(apply_preset(img, Look::Gingham),
                                      toolkit::imaging::detail::photo_filter("gingham")(img), 0, "ginger"));
    // The look and the grade have similar names but must stay different operations, so at least
    // one channel has to differ.
    EXPECT_GT(testutil::max_channel_diff(apply_preset(img, Look::Vintage), apply_preset(img, Grade::VintageFilm)), 0);
}

TEST(Presets, LowLightToneTableAndFallback) {
    // The curve holds both ends and darkens what lies between: 128 goes down to 72, 192 to 152.
    const auto t = toolkit::imaging::detail::lowlight_tone_table();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[64], 20);
    EXPECT_EQ(t[128], 72);
    EXPECT_EQ(t[192], 152);
    EXPECT_EQ(t[255], 255);

    const Image dark = testutil::make_image(40, 30, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x + 10), uint8_t(y * 2 + 5), uint8_t((x + y) % 50));
    });
    // Must run before the switch is turned off below, or both results would come from the fallback
    // and the last comparison in the block would find no difference.
    const Image with_cv = toolkit::imaging::detail::p_lowlight(dark);
    {
        toolkit::ScopedOpenCvDisabled off;
        EXPECT_FALSE(toolkit::imaging::detail::lowlight_cv(dark).has_value());
        const Image fallback = toolkit::imaging::detail::p_lowlight(dark);
        // The fallback spelled out, innermost call first: brighten by 1.4, stretch the contrast
        // with a cutoff of 1.0, then convert to RGBA.
        const Image want = raster::convert(raster::autocontrast(raster::brightness(dark, 1.4), 1.0), Mode::RGBA);
        EXPECT_TRUE(testutil::images_near(fallback, want, 0, "lowlight_fallback"));
        EXPECT_GT(testutil::max_channel_diff(fallback, with_cv), 0);
    }
    // The guard went out of scope with the block, so the OpenCV path must answer again.
    ASSERT_TRUE(toolkit::imaging::detail::lowlight_cv(dark).has_value());
}

TEST(Presets, AutomaticCorrectionBalancesAColourCast) {
    // A reddish picture: grey-world balance pulls the channel means together.
    const Image cast = testutil::make_image(64, 48, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(std::min(255, 120 + x * 2)), uint8_t(60 + y), uint8_t(40 + (x + y) / 2));
    });
    // Only the first three entries count: cv::mean returns four, and the unused fourth is 0, which
    // would always be the minimum.
    auto spread = [](const Image& img) {
        const cv::Scalar m = cv::mean(img.mat());
        return std::max({m[0], m[1], m[2]}) - std::min({m[0], m[1], m[2]});
    };
    const auto fixed = toolkit::imaging::detail::auto_enhance_cv(cast);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->mode(), Mode::RGB);
    // The means of the cast are 183, 83.5 and 67.25, a spread of 115.75, so the corrected picture
    // must stay below about 38.6.
    EXPECT_LT(spread(*fixed), spread(cast) / 3);

    // The balance step alone: a black channel stays black, equal means change nothing.
    const Image no_blue = testutil::make_image(16, 16, Mode::RGB,
                                               [](int x, int y) { return Color(uint8_t(x * 16), uint8_t(y * 16), 0); });
    // Red and green average 120 and blue 0, so the common grey is (120 + 120 + 0) / 3 = 80 and the
    // gain for red and green is 80 / 120. No gain can be worked out for blue, whose mean is 0.
    const Image nb = toolkit::imaging::detail::grey_world_balance(no_blue);
    EXPECT_EQ(cv::mean(nb.mat())[2], 0.0);
    EXPECT_EQ(nb.pixel(15, 0), Color(160, 0, 0));  // 240 * 80 / 120
    // Blue runs through the same 16 steps in each row, so all three means are 120 and each gain is
    // 1.
    const Image even = testutil::make_image(16, 16, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 16), uint8_t(y * 16), uint8_t(((x + y) % 16) * 16));
    });
    EXPECT_TRUE(testutil::images_near(toolkit::imaging::detail::grey_world_balance(even), even, 0, "grey_world_even"));

    // Lasts to the end of the test, so the checks that need OpenCV have to come before it.
    toolkit::ScopedOpenCvDisabled off;
    EXPECT_FALSE(toolkit::imaging::detail::auto_enhance_cv(cast).has_value());
    const Image fallback = toolkit::imaging::detail::p_auto(cast);
    const Image want =
        raster::convert(raster::sharpness(raster::color(raster::autocontrast(cast, 1.0), 1.12), 1.3), Mode::RGBA);
    EXPECT_TRUE(testutil::images_near(fallback, want, 0, "auto_fallback"));
}
