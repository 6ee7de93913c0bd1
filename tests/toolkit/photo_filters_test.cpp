/*
 * Checks the colour arithmetic of photo filters from the bottom up: single filter functions,
 * blending with a flat colour, blending with a left-to-right fade, then the named looks. The first
 * three groups run on pictures of one colour, so expected values can be worked out by hand. The
 * named looks are compared with the input and with one another, not with fixed colours.
 */
#include "toolkit/photo_filters.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace toolkit::photo_filters;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Color one(const Image& img) { return img.pixel(0, 0); }
Image px(Color c) { return Image(1, 1, Mode::RGB, c); }

// Red and green rise across and down to 47 * 5 = 235 and 15 * 16 = 240, so neither overflows a
// byte; blue is wrapped by the modulo.
Image scene() {
    return testutil::make_image(48, 16, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(x * 5), uint8_t(y * 16), uint8_t((x * 11 + y * 7) % 256));
    });
}

}  // namespace

TEST(PhotoFilters, CssFilterFunctions) {
    struct Case {
        const char* what;
        // Computed while the table is built, so a filter that throws ends the test before the
        // trace can name its row.
        Image out;
        Color want;
    };
    // Results are clamped to 0..255: contrast turns 255 into 318.75 and 0 into -63.75, which
    // become 255 and 0.
    const Case cases[] = {
        // (100 - 127.5) * 1.5 + 127.5 = 86.25
        {"contrast about mid-grey", contrast(px({100, 255, 0}), 1.5), {86, 255, 0}},
        {"brightness multiplies", brightness(px({100, 200, 10}), 1.2), {120, 240, 12}},
        // grey = 0.213 R + 0.715 G + 0.072 B
        {"saturate 0 is grey", saturate(px({255, 0, 0}), 0.0), {54, 54, 54}},
        {"saturate 1 is unchanged", saturate(px({12, 200, 77}), 1.0), {12, 200, 77}},
        {"sepia 1 on white", sepia(px({255, 255, 255}), 1.0), {255, 255, 239}},
        {"sepia 0 is unchanged", sepia(px({12, 200, 77}), 0.0), {12, 200, 77}},
        {"hue-rotate keeps grey", hue_rotate(px({90, 90, 90}), 123.0), {90, 90, 90}},
        {"hue-rotate 0 is unchanged", hue_rotate(px({12, 200, 77}), 0.0), {12, 200, 77}},
        // A third of a turn moves red over to green: 0.213 + 0.1065 + 0.143 * sin 120 = 0.4434.
        {"hue-rotate 120 on red", hue_rotate(px({255, 0, 0}), 120.0), {0, 113, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.out.mode(), Mode::RGB);
        EXPECT_EQ(one(c.out), c.want);
    }
}

TEST(PhotoFilters, BlendModes) {
    struct Case {
        const char* what;
        Blend mode;
        Color backdrop, layer;
        // Mixes the blended result with the backdrop: in the 0.25 row, 200 * 0.75 + 0 * 0.25 =
        // 150.
        double alpha;
        Color want;
    };
    // On a 0..1 scale, exclusion is b + s - 2bs, so a white layer turns 10 into 245. Overlay on 51
    // gives 2 * 0.2 * 1 = 0.4, or 102. Dodge gives 100 / (1 - 128 / 255) = 201. Soft light with
    // black squares the backdrop, taking 64 to 16.
    const Case cases[] = {
        {"darken takes the smaller", Blend::Darken, {10, 200, 100}, {50, 50, 50}, 1.0, {10, 50, 50}},
        {"exclusion with white inverts", Blend::Exclusion, {10, 200, 100}, {255, 255, 255}, 1.0, {245, 55, 155}},
        {"exclusion with black keeps", Blend::Exclusion, {10, 200, 100}, {0, 0, 0}, 1.0, {10, 200, 100}},
        // Overlay: 2 * b * s below mid-grey, screen above.
        {"overlay", Blend::Overlay, {51, 204, 0}, {255, 0, 255}, 1.0, {102, 153, 0}},
        {"color dodge", Blend::ColorDodge, {0, 100, 200}, {128, 128, 255}, 1.0, {0, 201, 255}},
        {"soft light with white lifts", Blend::SoftLight, {64, 0, 255}, {255, 255, 255}, 1.0, {128, 0, 255}},
        {"soft light with black lowers", Blend::SoftLight, {64, 0, 255}, {0, 0, 0}, 1.0, {16, 0, 255}},
        {"opacity mixes", Blend::Darken, {200, 200, 200}, {0, 0, 0}, 0.25, {150, 150, 150}},
        {"opacity zero keeps", Blend::Overlay, {33, 66, 99}, {255, 0, 255}, 0.0, {33, 66, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(one(blend_fill(px(c.backdrop), c.mode, c.layer, c.alpha)), c.want);
    }
}

TEST(PhotoFilters, GradientFadesFromLeftToRight) {
    const Image white(100, 2, Mode::RGB, Color::grey(255));
    // Opacity is taken at pixel centres: x = 50 lies at 50.5 / 100, so it is 1 - 0.505 = 0.495,
    // and 255 * 0.505 rounds to 129.
    const Image out = blend_gradient(white, Blend::Darken, Color(0, 0, 0), 1.0, 0.0);
    EXPECT_EQ(out.pixel(0, 0), Color::grey(1));     // opacity 0.995 at the first pixel centre
    EXPECT_EQ(out.pixel(50, 1), Color::grey(129));  // 0.495
    EXPECT_EQ(out.pixel(99, 0), Color::grey(254));
}

TEST(PhotoFilters, NamedLooks) {
    const Image img = scene();
    std::vector<Image> results;
    for (std::string_view name : NAMES) {
        SCOPED_TRACE(std::string(name));
        const Image out = apply(name, img);
        EXPECT_EQ(out.mode(), Mode::RGB);
        EXPECT_EQ(out.size(), img.size());
        EXPECT_GT(testutil::max_channel_diff(out, img), 8) << "a look must change the picture";
        // Each look is held against the ones before it, so two names giving nearly the same
        // picture fail.
        for (const Image& other : results) EXPECT_GT(testutil::max_channel_diff(out, other), 4);
        results.push_back(out);
    }
    // Any mode is taken as RGB.
    const Image grey(4, 4, Mode::LA, Color(100, 0, 0, 0));
    EXPECT_EQ(apply("gingham", grey).mode(), Mode::RGB);
    // A name that is not known throws instead of returning the picture unchanged.
    EXPECT_THROW(apply("1977", img), raster::Error);
    EXPECT_THROW(apply("Clarendon", img), raster::Error);
}
