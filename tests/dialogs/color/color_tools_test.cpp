/*
 * Checks the logic behind a colour dialog: preview sizes, slider tables, the adjustment pipeline,
 * the tone curve model, the histogram and the store of hue bands. The pipeline tests mostly pass
 * in a recording engine, so they compare the text of the calls made rather than pixels, and one
 * test runs the default engine against direct engine calls. Curve tests drive a model through
 * press, move and release in widget pixels, where a move only has an effect while a point is held.
 * Two image comparisons are used throughout: same_pixels asks whether two images share one buffer,
 * pixels_equal whether their contents match.
 */
#include "dialogs/color/color_tools.h"

#include "core/labels.h"
#include "raster/convert.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace dc = dialogs::color;
namespace ce = engines::color;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// An engine whose every call is written down as "name(args)" and returns a copy of its input.
struct Recorder {
    std::vector<std::string> calls;
    dc::Engine engine() {
        dc::Engine e;
        // The step lambdas copy this closure, but each copy still points at this Recorder, so the
        // engine must not be used after the Recorder is gone.
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        // Default stream formatting drops trailing zeros, so 1.0 is logged as "1" and 1.01 as
        // "1.01". A negative zero would print as "-0" and fail the comparisons that expect "0".
        auto num = [](double v) {
            std::ostringstream o;
            o << v;
            return o.str();
        };
        e.temp_tint = [=](const Image& i, double t, double g) {
            log("temp_tint(" + num(t) + "," + num(g) + ")");
            // The clone has its own buffer, which lets a test tell from same_pixels whether any
            // step ran at all.
            return i.clone();
        };
        e.levels = [=](const Image& i, double ib, double iw, double g, double ob, double ow) {
            log("levels(" + num(ib) + "," + num(iw) + "," + num(g) + "," + num(ob) + "," + num(ow) + ")");
            return i.clone();
        };
        e.curves = [=](const Image& i, const dc::CurveArgs& c) {
            // An absent curve is logged as "none" and a present one by its number of points, so
            // the log shows which channels were passed but not their values.
            auto n = [](const auto& o) { return o ? std::to_string(o->size()) : std::string("none"); };
            log("curves(" + n(c.master) + "," + n(c.r) + "," + n(c.g) + "," + n(c.b) + ")");
            return i.clone();
        };
        e.hsl = [=](const Image& i, const ce::BandSettings& bands) {
            std::string s = "hsl(";
            for (const auto& [id, v] : bands)
                s += std::string(core::labels::row_of(ce::BANDS, id).label) + ":" + num(v[0]) + "/" + num(v[1]) + "/" +
                     num(v[2]) + ";";
            log(s + ")");
            return i.clone();
        };
        e.highlights_shadows = [=](const Image& i, double h, double s, double w, double b) {
            log("highlights_shadows(" + num(h) + "," + num(s) + "," + num(w) + "," + num(b) + ")");
            return i.clone();
        };
        e.color_balance = [=](const Image& i, const ce::Triple& sh, const ce::Triple& hi) {
            log("color_balance(" + num(sh[0]) + "," + num(sh[1]) + "," + num(sh[2]) + "|" + num(hi[0]) + "," +
                num(hi[1]) + "," + num(hi[2]) + ")");
            return i.clone();
        };
        auto one = [=](const char* name) {
            return [=](const Image& i, double a) {
                log(std::string(name) + "(" + num(a) + ")");
                return i.clone();
            };
        };
        e.noise_reduce = one("noise_reduce");
        e.vibrance = one("vibrance");
        e.saturation = one("saturation");
        e.clarity = one("clarity");
        e.sharpen = one("sharpen");
        return e;
    }
};

// The factors keep every channel within 0 to 255 at this size, so no cast wraps: at x = 5 red is
// 200 and blue 100. Alpha differs by row, from 100 to 220, so a step that disturbs it shows up.
Image small() {
    return testutil::make_image(6, 4, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 40), uint8_t(y * 60), uint8_t(200 - x * 20), uint8_t(100 + y * 40));
    });
}

}  // namespace

TEST(ColorProxy, SizesFollowTheLongestSideRule) {
    struct Case {
        int w, h, pw, ph;
    };
    // The longer side is capped at 760 and the other is scaled and cut down, not rounded: 1080 *
    // 760 / 1920 = 427.5 gives 427. A side never falls below 1, as with 1 x 5000, and images that
    // already fit are not enlarged.
    for (const Case c :
         {Case{4032, 3024, 760, 570}, Case{1920, 1080, 760, 427}, Case{3000, 2000, 760, 506}, Case{761, 100, 760, 99},
          Case{1, 5000, 1, 760}, Case{500, 300, 500, 300}, Case{760, 760, 760, 760}, Case{5000, 1, 760, 1}}) {
        EXPECT_EQ(dc::proxy_size(c.w, c.h), (dc::Size{c.pw, c.ph})) << c.w << "x" << c.h;
    }
    const Image big(1600, 400, Mode::RGBA, Color(10, 20, 30, 40));
    const Image p = dc::make_proxy(big);
    EXPECT_EQ(p.width(), 760);
    EXPECT_EQ(p.height(), 190);
    EXPECT_EQ(p.mode(), Mode::RGBA);
    EXPECT_EQ(p.pixel(100, 100), Color(10, 20, 30, 40));
    // An image that fits is still a fresh copy of the same size and pixels.
    const Image s = small();
    const Image ps = dc::make_proxy(s);
    EXPECT_FALSE(ps.same_pixels(s));
    EXPECT_TRUE(raster::pixels_equal(ps, s));
}

TEST(ColorSliders, TwentyThreeKeysWithTheirNeutrals) {
    std::set<std::string_view> keys;
    auto add = [&](const auto& table) {
        for (const dc::SliderSpec& s : table) {
            // The set spans all four tables, so a key used twice would count once and the total
            // would fall short of the expected number.
            keys.insert(s.key);
            EXPECT_LE(s.lo, s.neutral);
            EXPECT_GE(s.hi, s.neutral);
            EXPECT_EQ(dc::neutral_value(s.key), s.neutral);
        }
    };
    add(dc::TONE_SLIDERS);
    add(dc::LEVEL_SLIDERS);
    add(dc::BALANCE_SLIDERS);
    add(dc::HSL_SLIDERS);
    EXPECT_EQ(keys.size(), 23u);
    EXPECT_EQ(dc::neutral_value("gamma"), 100);
    EXPECT_EQ(dc::neutral_value("in_white"), 255);
    EXPECT_EQ(dc::neutral_value("out_white"), 255);
    EXPECT_EQ(dc::neutral_value("temp"), 0);
}

TEST(ColorPipeline, NeutralRunsNothingAndReturnsTheInputItself) {
    Recorder rec;
    const Image im = small();
    dc::Adjustments adj;
    // These sliders are stored explicitly at their neutral values while the others are missing
    // from the map, and both must count as untouched. Some neutrals are not zero, such as 255 for
    // in_white, so a test against zero would not do.
    for (const dc::SliderSpec& s : dc::LEVEL_SLIDERS) adj.sliders[std::string(s.key)] = s.neutral;
    const Image out = dc::pipeline(im, adj, rec.engine());
    EXPECT_TRUE(rec.calls.empty());
    // With no step to run the result shares the input's buffer instead of being a copy.
    EXPECT_TRUE(out.same_pixels(im));
}

TEST(ColorPipeline, EachControlCallsItsStepWithTheDialogsArguments) {
    struct Case {
        std::map<std::string, int, std::less<>> sliders;
        std::vector<std::string> calls;
    };
    // Each expected list holds the whole log, so a second step running would fail too. Gamma is
    // divided by 100 (101 becomes 1.01) and nr 50 becomes 0.5, while sharp goes through unscaled.
    // In the balance case t = 20 and g = 10 give the triple (t, -g, -t) = (20, -10, -20). Black
    // above white, 200 and 100, is handed on without being swapped.
    const std::vector<Case> cases = {
        {{{"gamma", 101}}, {"levels(0,255,1.01,0,255)"}},
        {{{"gamma", 20}}, {"levels(0,255,0.2,0,255)"}},
        {{{"gamma", 300}, {"in_black", 200}, {"in_white", 100}}, {"levels(200,100,3,0,255)"}},
        {{{"out_white", 254}}, {"levels(0,255,1,0,254)"}},
        {{{"tint", -5}}, {"temp_tint(0,-5)"}},
        {{{"bk", 7}}, {"highlights_shadows(0,0,0,7)"}},
        {{{"cb_sh_t", 20}, {"cb_sh_g", 10}}, {"color_balance(20,-10,-20|0,0,0)"}},
        {{{"cb_hi_g", -30}}, {"color_balance(0,0,0|0,30,0)"}},
        {{{"nr", 50}}, {"noise_reduce(0.5)"}},
        {{{"sharp", 100}}, {"sharpen(100)"}},
    };
    for (const Case& c : cases) {
        Recorder rec;
        dc::Adjustments adj;
        adj.sliders = c.sliders;
        dc::pipeline(small(), adj, rec.engine());
        EXPECT_EQ(rec.calls, c.calls) << c.calls.front();
    }
}

TEST(ColorPipeline, ElevenStepsRunInTheirFixedOrder) {
    Recorder rec;
    dc::Adjustments adj;
    // One slider or more for each step except hsl and curves, which are set below. The values are
    // all different, so arguments passed in the wrong place would show in the log.
    adj.sliders = {{"sharp", 1}, {"clar", 2}, {"sat", 3}, {"vib", 4},   {"nr", 5},       {"cb_hi_t", 6},
                   {"hi", 7},    {"sh", 8},   {"wt", 9},  {"temp", 10}, {"in_black", 11}};
    // band_values returns a reference into the store, so this assignment changes adj itself; index
    // 1 is the middle number in the logged "0/30/0".
    dc::band_values(adj.hsl, ce::BandId::Blue)[1] = 30;
    adj.curves.r = ce::CurvePoints{{0, 0}, {255, 200}};
    const Image im = small();
    const Image out = dc::pipeline(im, adj, rec.engine());
    const std::vector<std::string> names = [&] {
        std::vector<std::string> n;
        for (const auto& c : rec.calls) n.push_back(c.substr(0, c.find('(')));
        return n;
    }();
    EXPECT_EQ(names,
              (std::vector<std::string>{"temp_tint", "levels", "curves", "hsl", "highlights_shadows", "color_balance",
                                        "noise_reduce", "vibrance", "saturation", "clarity", "sharpen"}));
    EXPECT_EQ(rec.calls[2], "curves(none,2,none,none)");
    // All eight bands go to the engine, in table order, the untouched ones as zeros.
    EXPECT_EQ(rec.calls[3],
              "hsl(빨강:0/0/0;주황:0/0/0;노랑:0/0/0;초록:0/0/0;청록:0/0/0;파랑:0/30/0;보라:0/0/0;자홍:0/0/0;)");
    EXPECT_EQ(rec.calls[4], "highlights_shadows(7,8,9,0)");
    EXPECT_FALSE(out.same_pixels(im));
}

TEST(ColorPipeline, RealEngineKeepsAlphaAndMatchesTheEngineCalls) {
    const Image im = small();
    dc::Adjustments adj;
    adj.sliders = {{"sat", 40}, {"gamma", 150}};
    const Image out = dc::pipeline(im, adj);
    // Levels is the inner call because it runs before saturation; the slider value 150 arrives as
    // gamma 1.5.
    const Image want = ce::saturation(ce::levels(im, 0, 255, 1.5, 0, 255), 40);
    EXPECT_TRUE(raster::pixels_equal(out, want));
    // Alpha is compared with the source, since the expected image went through the same engine and
    // would hide a change made by both.
    for (int x = 0; x < im.width(); ++x) EXPECT_EQ(out.pixel(x, 3).a, im.pixel(x, 3).a);
}

// ---- Curves ----

TEST(ColorCurve, MappingAtTheFixedSize) {
    // Values 0 to 255 span 228 pixels inside a margin of 6, with y pointing down, so value 0 lies
    // at y = 234. Going back, (120 - 6) / 228 * 255 = 127.5, and positions outside the plot are
    // clamped to the range.
    const dc::CurveModel m;
    auto near = [](std::pair<double, double> a, double x, double y) {
        EXPECT_NEAR(a.first, x, 1e-9);
        EXPECT_NEAR(a.second, y, 1e-9);
    };
    near(m.to_px(0, 0), 6, 234);
    near(m.to_px(255, 255), 234, 6);
    near(m.to_px(128, 128), 6 + 128 / 255.0 * 228, 234 - 128 / 255.0 * 228);
    near(m.to_val(120, 120), 127.5, 127.5);
    near(m.to_val(2, -40), 0, 255);
    near(m.to_val(400, 400), 255, 0);
}

TEST(ColorCurve, PressGrabsWithinReachElseAdds) {
    dc::CurveModel m;
    // The middle point sits at about (120.45, 119.55); reach is a Manhattan distance below 12.
    const auto [cx, cy] = m.to_px(128, 128);
    // press returns false when it grabs an existing point and true when it adds one; either way
    // the point is held until release.
    EXPECT_FALSE(m.press(cx + 11.9, cy));
    EXPECT_EQ(m.held(), 1u);
    EXPECT_EQ(m.pts().size(), 3u);
    m.release();
    EXPECT_FALSE(m.held());
    EXPECT_TRUE(m.press(cx + 6, cy + 6));  // exactly 12 px: a new point
    EXPECT_EQ(m.pts().size(), 4u);
    EXPECT_EQ(m.held(), 2u);  // sorted in after (128, 128)
    EXPECT_TRUE(m.curve_args().master.has_value());
    // A grab and release without movement leaves the points as they were.
    dc::CurveModel g;
    EXPECT_FALSE(g.press(6, 234));
    g.release();
    EXPECT_FALSE(g.curve_args().any());
}

TEST(ColorCurve, EarlierPointInTheListWinsAGrab) {
    dc::CurveModel m;
    const auto [ax, ay] = m.to_px(128, 128);
    ASSERT_TRUE(m.press(ax + 14, ay));  // out of reach of every point: added as index 2
    m.release();
    // Both points are within reach, and the first in list order is taken rather than the nearest.
    EXPECT_FALSE(m.press(ax + 9, ay));  // 9 px from the middle point, 5 px from the new one
    EXPECT_EQ(m.held(), 1u);
}

TEST(ColorCurve, DragsKeepEndsAndNeighbours) {
    dc::CurveModel m;
    const auto [mx, my] = m.to_px(128, 128);
    ASSERT_FALSE(m.press(mx, my));
    // An inner point stops one unit short of its neighbours, here at 255 - 1 = 254, so the x
    // values stay in strictly rising order.
    EXPECT_TRUE(m.move(500, -50));  // past the right neighbour and above the widget
    EXPECT_EQ(m.pts()[1], (std::pair<double, double>{254, 255}));
    EXPECT_TRUE(m.move(-500, 500));  // past the left neighbour and below
    EXPECT_EQ(m.pts()[1], (std::pair<double, double>{1, 0}));
    m.release();

    // End points move only vertically.
    ASSERT_FALSE(m.press(234, 6));
    // The x of 100 is ignored for an end point; only y counts, and (234 - 120) / 228 * 255 =
    // 127.5.
    EXPECT_TRUE(m.move(100, 120));
    EXPECT_EQ(m.pts()[2].first, 255);
    EXPECT_NEAR(m.pts()[2].second, (234 - 120) / 228.0 * 255, 1e-9);
    m.release();

    // A press on the left edge above the first point shares x = 0 until its first move.
    dc::CurveModel e;
    ASSERT_TRUE(e.press(2, 100));
    EXPECT_EQ(e.held(), 1u);
    EXPECT_EQ(e.pts()[1].first, 0);
    // Moving to the very same position still applies the neighbour limit, which pushes x from 0 to
    // 0 + 1.
    e.move(2, 100);
    EXPECT_EQ(e.pts()[1].first, 1);
}

TEST(ColorCurve, IdentityIsJudgedByValue) {
    dc::CurveModel m;
    ASSERT_FALSE(m.press(6, 234));
    // The point is still held after this move, so the next one can bring it back without another
    // press.
    m.move(6, 120);
    EXPECT_TRUE(m.curve_args().master.has_value());
    m.move(6, 234);  // back to (0, 0) exactly
    EXPECT_FALSE(m.curve_args().any());

    // Only the red channel edited: only r carries points, in list order.
    m.release();
    m.set_channel(1);
    ASSERT_TRUE(m.press(120, 60));
    const dc::CurveArgs a = m.curve_args();
    EXPECT_FALSE(a.master || a.g || a.b);
    ASSERT_TRUE(a.r);
    EXPECT_EQ(*a.r, m.points(1));
    EXPECT_EQ(m.points(0).size(), 3u);
}

TEST(ColorCurve, ChannelSwitchAndResetLetGoOfTheHeldPoint) {
    dc::CurveModel m;
    ASSERT_TRUE(m.press(100, 60));  // master now has 4 points, index 2 held
    m.set_channel(3);               // blue has 3 points
    EXPECT_FALSE(m.held());
    // A held index belongs to the list of one channel. Were it kept across the switch, this move
    // would drag a point of the blue curve that nobody pressed.
    EXPECT_FALSE(m.move(100, 100));
    EXPECT_FALSE(m.curve_args().b);

    m.set_channel(0);
    ASSERT_FALSE(m.press(6, 234));
    m.reset();
    EXPECT_FALSE(m.held());
    EXPECT_FALSE(m.move(6, 6));
    // The point added to the master curve earlier is gone as well, so reset restores the points
    // and does not merely drop the hold.
    EXPECT_FALSE(m.curve_args().any());
    EXPECT_EQ(m.channel(), 0);
}

// ---- Histogram ----

TEST(ColorHistogram, BinsShareOneMaximum) {
    // One row per level: 3 -> bin 0, 4 -> bin 1, 251 -> 62, 252..255 -> 63.
    const std::vector<int> levels = {3, 4, 251, 252, 253, 254, 255};
    Image img(1, int(levels.size()), Mode::RGBA);
    // Alpha is 0 in every pixel, so the counts below also show that transparent pixels are
    // included.
    for (int y = 0; y < img.height(); ++y) img.set_pixel(0, y, Color(uint8_t(levels[y]), 0, 0, 0));
    const dc::Histogram hs = dc::tone_histogram(img);
    // Green and blue hold all seven pixels at level 0: the shared maximum.
    EXPECT_EQ(hs[1][0], 1.0);
    EXPECT_EQ(hs[2][0], 1.0);
    // Bins are four levels wide, and all channels are divided by the same largest count, 7. Level
    // 3 is alone in red's bin 0, hence 1/7, while 252 to 255 share bin 63, hence 4/7.
    EXPECT_DOUBLE_EQ(hs[0][0], 1 / 7.0);
    EXPECT_DOUBLE_EQ(hs[0][1], 1 / 7.0);
    EXPECT_DOUBLE_EQ(hs[0][62], 1 / 7.0);
    EXPECT_DOUBLE_EQ(hs[0][63], 4 / 7.0);

    const dc::Histogram one = dc::tone_histogram(Image(1, 1, Mode::RGB, Color(128, 128, 128)));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < dc::HIST_BINS; ++k) EXPECT_EQ(one[c][k], k == 32 ? 1.0 : 0.0);

    // A palette image counts its colours, not its indices.
    Image pal(2, 1, Mode::P);
    // Entry 0 is black and entry 1 pure red. Both pixels use entry 1, so red level 255 lands in
    // bin 63, whereas counting the index 1 would fill bin 0.
    pal.palette() = {0, 0, 0, 255, 0, 0};
    pal.row(0)[0] = 1;
    pal.row(0)[1] = 1;
    EXPECT_EQ(dc::tone_histogram(pal)[0][63], 1.0);
}

TEST(ColorHsl, StoreHasEveryBandInTableOrder) {
    dc::HslStore s = dc::fresh_hsl_store();
    ASSERT_EQ(s.size(), ce::BANDS.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].first, ce::BANDS[i].id);
        EXPECT_EQ(s[i].second, (std::array<int, 3>{0, 0, 0}));
    }
    dc::band_values(s, ce::BandId::Purple)[2] = -5;
    EXPECT_EQ(s[6].second[2], -5);
    // An id that is not in the store throws instead of adding a band, so the store keeps its fixed
    // size and order.
    EXPECT_THROW(dc::band_values(s, ce::BandId(-1)), std::out_of_range);
}
