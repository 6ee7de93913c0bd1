#include "save/watermark.h"

#include "toolkit/imaging_text.h"
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace save::watermark;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// An opaque white logo file of the given size.
std::string logo(const testutil::TempHome& home, int w, int h) {
    const fs::path p = home.file("_logo" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (!fs::exists(p)) raster::save(Image(w, h, Mode::RGB, Color(255, 255, 255)), p, {.format = "PNG"});
    return p.string();
}

WatermarkSpec logo_spec(const std::string& path, double size_pct, const char* position = "rb") {
    return WatermarkSpec{
        .enabled = true, .logo_path = path, .size_pct = size_pct, .opacity = 100, .position = position};
}

// Where the white stamp landed on a black canvas.
std::optional<raster::Box> stamped(const Image& out) { return raster::content_box(raster::convert(out, Mode::RGB)); }

}  // namespace

// What the pickers offer does what it says: every style draws differently,
// every anchored position puts the stamp against the edges its code names
// (the centre letter between them), the per-cell row stamps nothing without
// cells, and a new record stamps at the bottom right.
TEST(CollageWatermark, EveryPickerRowDoesWhatItSays) {
    std::vector<Image> styles;
    for (const Choice& c : STYLES) {
        SCOPED_TRACE(std::string(c.code));
        const WatermarkSpec spec{.enabled = true, .text = "ⓒ 블로그", .style = std::string(c.code), .opacity = 100};
        styles.push_back(*render(spec, 1080));
        for (size_t i = 0; i + 1 < styles.size(); ++i) EXPECT_FALSE(raster::pixels_equal(styles[i], styles.back()));
    }

    testutil::TempHome home;
    const Image canvas(1000, 800, Mode::RGB);
    const std::string l = logo(home, 200, 50);  // 20 % of 1000; margins of 3 %: 30
    const auto expected_start = [](char letter, char start, char end, int area, int item) {
        return letter == start ? 30 : letter == end ? area - item - 30 : (area - item) / 2;
    };
    for (const Choice& c : WM_POSITIONS) {
        SCOPED_TRACE(std::string(c.code));
        const WatermarkSpec spec = logo_spec(l, 20, std::string(c.code).c_str());
        const std::optional<raster::Box> box = stamped(apply(canvas, spec));
        if (c.code == TILE_POS.first) {
            EXPECT_EQ(box, std::nullopt);
            continue;
        }
        ASSERT_TRUE(box);
        ASSERT_EQ(c.code.size(), 2u);
        EXPECT_EQ(box->x0, expected_start(c.code[0], 'l', 'r', 1000, 200));
        EXPECT_EQ(box->y0, expected_start(c.code[1], 't', 'b', 800, 50));
    }
    WatermarkSpec fresh = logo_spec(l, 20);
    fresh.position = WatermarkSpec{}.position;
    EXPECT_EQ(stamped(apply(canvas, fresh)), (raster::Box{770, 720, 970, 770}));
}

TEST(CollageWatermark, Usability) {
    testutil::TempHome home;
    fs::create_directory(home.file("folder"));
    struct Case {
        WatermarkSpec spec;
        bool usable;
    };
    for (const Case& c : std::vector<Case>{
             {{.enabled = false, .text = "블로그"}, false},
             {{.enabled = true, .text = "  \n "}, false},
             {{.enabled = true, .text = " ", .logo_path = home.file("missing.png").string()}, false},
             {{.enabled = true, .logo_path = home.file("folder").string()}, false},
             {{.enabled = true, .text = "블로그"}, true},
             {{.enabled = true, .logo_path = logo(home, 10, 10)}, true},
         })
        EXPECT_EQ(c.spec.is_usable(), c.usable) << c.spec.text << c.spec.logo_path;
    const Image base(20, 20, Mode::RGB, Color(1, 2, 3));
    const Image same = apply(base, WatermarkSpec{.enabled = true});
    EXPECT_TRUE(same.same_pixels(base));  // handed back itself, in its own mode
    EXPECT_EQ(same.mode(), Mode::RGB);
    EXPECT_FALSE(render(WatermarkSpec{.enabled = true}, 500).has_value());
}

TEST(CollageWatermark, TextStampSizeAndStyle) {
    WatermarkSpec spec{.enabled = true, .text = "  ⓒ 블로그 ", .style = "outline", .opacity = 100};
    // 1080 at 7 % is 75.6: 75 pixels, outlined max(1, 75 / 14) = 5 wide.
    const Image outline = toolkit::imaging::make_text_tile("ⓒ 블로그", "", 75, {.outline_w = 5});
    EXPECT_TRUE(raster::pixels_equal(*render(spec, 1080), outline));
    EXPECT_TRUE(raster::pixels_equal(save::watermark::detail::text_tile(spec, 75), outline));
    spec.style = "shadow";
    EXPECT_TRUE(raster::pixels_equal(*render(spec, 1080),
                                     toolkit::imaging::make_text_tile("ⓒ 블로그", "", 75, {.shadow = true})));
    spec.style = "무엇";  // draws like "plain"
    const Image plain = toolkit::imaging::make_text_tile("ⓒ 블로그", "", 8);
    EXPECT_TRUE(raster::pixels_equal(*render(spec, 50), plain));  // 3.5 raised to 8
    spec.size_pct = -2;                                           // counts as 0.5: 25 pixels of 5000
    EXPECT_TRUE(raster::pixels_equal(*render(spec, 5000), toolkit::imaging::make_text_tile("ⓒ 블로그", "", 25)));
}

TEST(CollageWatermark, OpacityIsClamped) {
    WatermarkSpec spec{.enabled = true, .text = "A"};
    const Image full = save::watermark::detail::text_tile(spec, 40);
    struct Case {
        int opacity, alpha;
    };
    for (const Case& c : std::vector<Case>{{70, 178}, {150, 255}, {100, 255}, {-5, 0}, {0, 0}}) {
        spec.opacity = c.opacity;
        const Image s = *render(spec, 40 * 100 / 7 + 1);
        ASSERT_EQ(s.size(), full.size());
        int max_alpha = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) max_alpha = std::max<int>(max_alpha, s.pixel(x, y).a);
        EXPECT_EQ(max_alpha, c.alpha) << c.opacity;
    }
}

TEST(CollageWatermark, LogoScaledToTheStampWidth) {
    testutil::TempHome home;
    // 2000 at 7.5 % is 150: a 300 x 201 logo becomes 150 x 100 (100.5 to the even 100).
    const auto s = render(logo_spec(logo(home, 300, 201), 7.5), 2000);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->size(), cv::Size(150, 100));
    EXPECT_EQ(s->mode(), Mode::RGBA);
    // A narrow logo is enlarged.
    EXPECT_EQ(render(logo_spec(logo(home, 10, 4), 7.5), 2000)->size(), cv::Size(150, 60));

    // A file that is no picture gives no stamp at all, not the text.
    const fs::path junk = home.file("junk.png");
    std::ofstream(junk) << "not a picture";
    WatermarkSpec bad = logo_spec(junk.string(), 7.5);
    bad.text = "글자";
    EXPECT_FALSE(render(bad, 2000).has_value());
    const Image base(100, 80, Mode::RGB, Color(9, 9, 9));
    const Image out = apply(base, bad);
    EXPECT_EQ(out.mode(), Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(out, raster::convert(base, Mode::RGBA)));
}

TEST(CollageWatermark, SingleStampPlacement) {
    testutil::TempHome home;
    const Image canvas(1080, 1350, Mode::RGB);
    // 18.52 % of 1080 is a 200-pixel stamp; the margin is 3 % of the width on both axes: 32.
    const std::string l = logo(home, 200, 50);
    EXPECT_EQ(stamped(apply(canvas, logo_spec(l, 18.52))), (raster::Box{848, 1268, 1048, 1318}));
    WatermarkSpec lt = logo_spec(l, 18.52, "lt");
    EXPECT_EQ(stamped(apply(canvas, lt)), (raster::Box{32, 32, 232, 82}));
    lt.margin_pct = -4;  // counts as 0
    EXPECT_EQ(stamped(apply(canvas, lt)), (raster::Box{0, 0, 200, 50}));
    // An unknown code centres the stamp and ignores the margin.
    EXPECT_EQ(stamped(apply(canvas, logo_spec(l, 18.52, ""))), (raster::Box{440, 650, 640, 700}));
    // A stamp wider than the canvas at "rb" starts at x = 0 and is cut off on the right.
    const Image small(100, 100, Mode::RGB);
    EXPECT_EQ(stamped(apply(small, logo_spec(logo(home, 300, 30), 150))), (raster::Box{0, 82, 100, 97}));
}

TEST(CollageWatermark, OneStampPerCell) {
    testutil::TempHome home;
    const Image canvas(1080, 1000, Mode::RGB);
    const WatermarkSpec spec = logo_spec(logo(home, 200, 75), 18.52, "tile");  // a 200 x 75 stamp
    // No cells: no stamp, never a fall-back to one anchored stamp.
    EXPECT_EQ(stamped(apply(canvas, spec)), std::nullopt);
    const std::vector<cv::Rect> none;
    EXPECT_EQ(stamped(apply(canvas, spec, none)), std::nullopt);

    struct Case {
        cv::Rect cell;
        std::optional<raster::Box> box;
    };
    for (const Case& c : std::vector<Case>{
             {{10, 10, 23, 400}, std::nullopt},                       // under 24 pixels wide: skipped
             {{10, 10, 24, 24}, raster::Box{12, 18, 31, 25}},         // 19 x 7, centred
             {{100, 100, 400, 60}, raster::Box{236, 106, 364, 154}},  // fit 0.64: 128 x 48
             {{0, 0, 600, 600}, raster::Box{200, 262, 400, 337}},     // never enlarged
         }) {
        const std::vector<cv::Rect> cells = {c.cell};
        EXPECT_EQ(stamped(apply(canvas, spec, cells)), c.box) << c.cell;
    }
    // Each cell scales from the full stamp.
    const std::vector<cv::Rect> two = {{0, 0, 24, 24}, {500, 500, 400, 60}};
    const Image out = apply(canvas, spec, two);
    EXPECT_EQ(stamped(raster::crop(out, 400, 400, 1080, 1000)), (raster::Box{236, 106, 364, 154}));
}
