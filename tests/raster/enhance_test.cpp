/*
 * Tests colour adjustments, blending, compositing, pasting and point operations in three ways:
 * against values worked out by hand, against the formula written out for each sample, and against
 * the same result built from simpler calls. Small helpers turn lists of colours into one-row
 * images and back, so many tests are tables of input, parameter and expected pixels. Larger
 * patterned or seeded images reach the paths that one-row images are too small for. Several tables
 * give alpha values of its own to the pixels, so an operation that should leave alpha alone is
 * caught if it changes it.
 */
#include "raster/enhance.h"
#include "raster/compose.h"
#include "raster/geometry.h"

#include "raster/convert.h"
#include "raster/pixel_ops.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace raster;

namespace {

// The column is the index into px, so for such a row pixels_of() returns the colours in the order
// they were given.
Image row_of(Mode mode, const std::vector<Color>& px) {
    return testutil::make_image(int(px.size()), 1, mode, [&](int x, int) { return px[size_t(x)]; });
}

// Goes row by row from the top, the order in which the multi-row expected lists below are written.
std::vector<Color> pixels_of(const Image& img) {
    std::vector<Color> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.push_back(img.pixel(x, y));
    return out;
}

// Values must lie in 0 to 255, because the cast wraps silently: 256 would become 0.
Image grey_row(const std::vector<int>& v) {
    return testutil::make_image(int(v.size()), 1, Mode::L,
                                [&](int x, int) { return Color::grey(uint8_t(v[size_t(x)])); });
}

// Reads the red value only, which is enough for "L" images, where it holds the grey.
std::vector<int> greys_of(const Image& img) {
    std::vector<int> out;
    for (const Color& c : pixels_of(img)) out.push_back(c.r);
    return out;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The buffer is
// filled as one block, which needs rows without padding between them, and alpha bytes become
// random like the others.
Image noise(int w, int h, Mode mode, unsigned seed) {
    Image img(w, h, mode);
    std::mt19937 gen(seed);
    uint8_t* p = img.mat().data;
    for (size_t i = 0, n = img.mat().total() * img.mat().elemSize(); i < n; ++i) p[i] = uint8_t(gen());
    return img;
}

// Factors met in the program, ties, negatives, odd decimals and ones too large
// for any shortcut.
const double kFactors[] = {0.0, 0.35, 0.5, 1.0, 1.1, 1.3, 1.4, 1.9, 2.0, -0.7, 3.7, 1.2345678, 1e-7, 100.0, 1e6};

}  // namespace

// One input row, the factor to apply and the row expected back. The output must keep the input's
// mode, so a single mode serves both.
struct EnhanceCase {
    const char* name;
    std::function<Image(const Image&, double)> op;
    Mode mode;
    std::vector<Color> in;
    double f;
    std::vector<Color> want;
};

TEST(Enhance, HandComputedBlends) {
    // Lambdas give the three operations one common signature, so they can share the op column of
    // the table.
    const auto B = [](const Image& i, double f) { return brightness(i, f); };
    const auto C = [](const Image& i, double f) { return contrast(i, f); };
    const auto S = [](const Image& i, double f) { return color(i, f); };
    // All three operations compute g + f * (I - g) and differ in g: black for brightness, the mean
    // luma for contrast, the pixel's own luma for colour. "contrast half" gives 128 + 0.5 * 127 =
    // 191.5, so 192; "color half" gives 76 + 0.5 * 179 = 165.5, so 166.
    const EnhanceCase cases[] = {
        // Brightness: f * I, rounded half away from zero, clipped.
        {"brightness half", B, Mode::RGB, {{10, 100, 3}}, 0.5, {{5, 50, 2}}},      // 1.5 -> 2
        {"brightness up", B, Mode::RGB, {{10, 100, 200}}, 1.5, {{15, 150, 255}}},  // 300 clips
        {"brightness decimal ties", B, Mode::RGB, {{5, 5, 5}}, 0.3, {{2, 2, 2}}},  // 1.5 as written
        {"brightness 1.1", B, Mode::RGB, {{5, 15, 25}}, 1.1, {{6, 17, 28}}},       // 5.5, 16.5, 27.5
        {"brightness zero keeps alpha", B, Mode::RGBA, {{10, 100, 200, 77}}, 0.0, {{0, 0, 0, 77}}},
        {"brightness LA", B, Mode::LA, {Color(100, 0, 0, 9)}, 0.25, {Color(25, 25, 25, 9)}},
        // Contrast: lumas 0 and 255 average 127.5, grey 128.
        {"contrast half", C, Mode::RGB, {{0, 0, 0}, {255, 255, 255}}, 0.5, {{64, 64, 64}, {192, 192, 192}}},
        {"contrast flat", C, Mode::RGB, {{0, 0, 0}, {255, 255, 255}}, 0.0, {{128, 128, 128}, {128, 128, 128}}},
        {"contrast double", C, Mode::RGB, {{0, 0, 0}, {255, 255, 255}}, 2.0, {{0, 0, 0}, {255, 255, 255}}},
        // Lumas 76 (pure red) and 0: grey 38; red 38 + 0.5 * 217 = 146.5.
        {"contrast luma mean",
         C,
         Mode::RGBA,
         {{255, 0, 0, 10}, {0, 0, 0, 200}},
         0.5,
         {{147, 19, 19, 10}, {19, 19, 19, 200}}},
        // Colour: luma of (255, 0, 0) is 76.
        {"color grey", S, Mode::RGB, {{255, 0, 0}}, 0.0, {{76, 76, 76}}},
        {"color half", S, Mode::RGB, {{255, 0, 0}}, 0.5, {{166, 38, 38}}},
        {"color double", S, Mode::RGBA, {{255, 0, 0, 50}}, 2.0, {{255, 0, 0, 50}}},
        {"color of grey image", S, Mode::L, {Color::grey(90)}, 3.0, {Color::grey(90)}},
    };
    for (const auto& c : cases) {
        const Image in = row_of(c.mode, c.in);
        const Image out = c.op(in, c.f);
        EXPECT_EQ(out.mode(), c.mode) << c.name;
        EXPECT_EQ(pixels_of(out), c.want) << c.name;
        // The result must not share storage with the input, even where the values are equal, as in
        // "color of grey image". Otherwise drawing on the result would change the source.
        EXPECT_FALSE(out.same_pixels(in)) << c.name;
    }
}

// The smoothed value is rounded before it is mixed with the original. For f = 0.5 this matters: 45
// + 0.5 * 55 = 72.5 gives 73, while the unrounded 44.6 would lead to 72.3 and so 72.
TEST(Enhance, SharpnessBlendsWithSmoothedCentre) {
    // Centre 100 among 10s: smoothed (8 * 10 + 5 * 100) / 13 = 44.6 -> 45.
    const Image in = testutil::make_image(3, 3, Mode::RGBA, [](int x, int y) {
        // Blue is 0 everywhere and has to stay so, which would show a mix-up between bands. The
        // centre's alpha is 1 * 3 + 1 * 80 = 83, the value expected below.
        const uint8_t v = x == 1 && y == 1 ? 100 : 10;
        return Color(v, v, 0, uint8_t(x * 3 + y * 80));
    });
    const struct {
        double f;
        int centre;
    } cases[] = {{0.0, 45}, {0.5, 73 /* 72.5 */}, {2.0, 155}, {4.0, 255}};
    for (const auto& c : cases) {
        const Image out = sharpness(in, c.f);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const Color want = x == 1 && y == 1 ? Color(uint8_t(c.centre), uint8_t(c.centre), 0, 83)
                                                    : in.pixel(x, y);  // the border stays as it is
                EXPECT_EQ(out.pixel(x, y), want) << "f " << c.f << " at " << x << "," << y;
            }
    }
    // With a single row there is no pixel that has all eight neighbours, so the whole image counts
    // as border and comes back unchanged even for a strong factor.
    const Image tiny = row_of(Mode::RGB, {{1, 2, 3}, {200, 100, 0}});
    EXPECT_TRUE(pixels_equal(sharpness(tiny, 3.0), tiny));
}

TEST(Enhance, SharpnessMatchesTheFilterWrittenOut) {
    // Widths around the 16-sample steps of the vector loop and its tails, every colour layout.
    for (const Mode mode : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA})
        for (const int w : {3, 7, 18, 41}) {
            // Four rows leave two inner rows, and width 3 leaves a single inner column, the
            // smallest case in which anything is filtered.
            const Image in = noise(w, 4, mode, unsigned(w));
            const int ch = in.channels();
            const bool alpha = mode_has_alpha(mode);
            for (const double f : kFactors) {
                const Image out = sharpness(in, f);
                // Mismatches are counted and checked once per image, so a broken loop reports one
                // line for each combination rather than one for each sample.
                int wrong = 0;
                for (int y = 0; y < in.height(); ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < ch; ++c) {
                            const int v = in.row(y)[x * ch + c];
                            int want = v;
                            // Only inner pixels are filtered, and the last band is left out when
                            // it is alpha. Everything else must equal the input exactly.
                            if (x > 0 && y > 0 && x < w - 1 && y < in.height() - 1 && !(alpha && c == ch - 1)) {
                                // The centre weighs 5 and its eight neighbours 1 each, 13 in all.
                                // Neighbours of the same band are ch samples apart, so (x + dx) *
                                // ch + c never mixes bands. The order of mix()'s arguments
                                // matters: factor 0 gives the smoothed value and 1 the original.
                                int sum = 0;
                                for (int dy = -1; dy <= 1; ++dy)
                                    for (int dx = -1; dx <= 1; ++dx)
                                        sum += in.row(y + dy)[(x + dx) * ch + c] * (dx == 0 && dy == 0 ? 5 : 1);
                                want = detail::mix(detail::round_clip(sum / 13.0), v, f);
                            }
                            wrong += out.row(y)[x * ch + c] != want;
                        }
                EXPECT_EQ(wrong, 0) << mode_name(mode) << " width " << w << " f " << f;
            }
        }
}

TEST(Blend, MatchesTheMixOfEverySample) {
    // The seeds must differ: with equal images every factor would give the same result and the
    // test would prove nothing.
    const Image a = noise(37, 3, Mode::RGBA, 1), b = noise(37, 3, Mode::RGBA, 2);
    for (const double t : kFactors) {
        const Image out = blend(a, b, t);
        int wrong = 0;
        // total() counts pixels, hence the factor 4 for the bands. Alpha is mixed like the colours
        // here, unlike in the enhancement functions.
        for (size_t k = 0; k < a.mat().total() * 4; ++k)
            wrong += out.mat().data[k] != detail::mix(a.mat().data[k], b.mat().data[k], t);
        EXPECT_EQ(wrong, 0) << "t " << t;
    }
}

TEST(Enhance, UnsupportedModesFail) {
    Image p(2, 2, Mode::P);
    // One black entry gives index 0 a colour, so what is refused is the palette mode itself and
    // not a picture lacking its palette.
    p.palette() = {0, 0, 0};
    EXPECT_THROW(brightness(p, 2), Error);
    EXPECT_THROW(autocontrast(p), Error);
    EXPECT_THROW(blend(p, p, 0.5), Error);
    EXPECT_THROW(brightness(Image(), 2), Error);
}

TEST(Blend, LinearMixOfAllBands) {
    const Image a = row_of(Mode::RGBA, {{0, 100, 200, 255}});
    const Image b = row_of(Mode::RGBA, {{100, 0, 201, 0}});
    const struct {
        double t;
        Color want;
    } cases[] = {
        {0.0, {0, 100, 200, 255}},
        {0.5, {50, 50, 201, 128}},   // 200.5 and 127.5 round up
        {1.5, {150, 0, 202, 0}},     // -50 and -127.5 clip to 0
        {-0.5, {0, 150, 200, 255}},  // 199.5 -> 200
    };
    for (const auto& c : cases) EXPECT_EQ(blend(a, b, c.t).pixel(0, 0), c.want) << "t " << c.t;
    EXPECT_THROW(blend(a, row_of(Mode::RGB, {{0, 0, 0}}), 0.5), Error);
}

// Mask value 255 selects a, 0 selects b, and values between weigh the two. A mask of another size
// is an error; it is not stretched or repeated.
TEST(Composite, ThroughMask) {
    const Image a = row_of(Mode::RGB, std::vector<Color>(4, Color(200, 0, 0)));
    const Image b = row_of(Mode::RGB, std::vector<Color>(4, Color(0, 0, 100)));
    const Image m = grey_row({0, 255, 128, 51});
    // 200 * 128 / 255 = 100.4; 100 * 127 / 255 = 49.8; 200 * 51 / 255 = 40; 100 * 204 / 255 = 80.
    EXPECT_EQ(pixels_of(composite(a, b, m)), (std::vector<Color>{{0, 0, 100}, {200, 0, 0}, {100, 0, 50}, {40, 0, 80}}));
    EXPECT_THROW(composite(a, b, grey_row({0})), Error);
}

// Colours are not premultiplied, so the blended colour is divided by the resulting alpha. A source
// pixel with alpha 0 leaves the destination as it is, including the hidden colour under an alpha
// of 0. Both images need an alpha band, so "RGB" throws.
TEST(AlphaComposite, StraightAlphaOver) {
    const struct {
        Color dst, src, want;
    } cases[] = {
        {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        // Both half transparent: alpha 0.502 + 0.502 * 0.498 = 191.75 / 255; red (200 * 0.502 + 100 * 0.25) / 0.752.
        {{100, 100, 100, 128}, {200, 0, 0, 128}, {167, 33, 33, 192}},
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},
        {{10, 20, 30, 40}, {200, 100, 50, 0}, {10, 20, 30, 40}},
        {{10, 20, 30, 0}, {200, 100, 50, 0}, {10, 20, 30, 0}},
        {{10, 20, 30, 40}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        // Over an opaque pixel: (240 + 10 * 254) / 255 = 10.9, (3 + 200 * 254) / 255 = 199.2, 99.004.
        {{10, 200, 99, 255}, {240, 3, 100, 1}, {11, 199, 99, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alpha_composite(row_of(Mode::RGBA, {c.dst}), row_of(Mode::RGBA, {c.src})).pixel(0, 0), c.want);
    EXPECT_THROW(alpha_composite(row_of(Mode::RGB, {{0, 0, 0}}), row_of(Mode::RGB, {{0, 0, 0}})), Error);
}

TEST(Paste, ClipsAtEveryEdge) {
    // src(x, y) = 1 + x + 10 y, 3 x 2, into a 4 x 3 black "L" image.
    const Image src =
        testutil::make_image(3, 2, Mode::L, [](int x, int y) { return Color::grey(uint8_t(1 + x + 10 * y)); });
    // At (-2, 1) only source column 2 is left, with values 3 and 13. They land in column 0 of rows
    // 1 and 2, which are entries 4 and 8 of the list. The last three offsets put the source just
    // past an edge, where nothing may be written.
    const struct {
        int x, y;
        std::vector<int> want;  // 4 x 3, row by row
    } cases[] = {
        {0, 0, {1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0, 0}},
        {-1, -1, {12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {-2, 1, {0, 0, 0, 0, 3, 0, 0, 0, 13, 0, 0, 0}},
        {4, 0, std::vector<int>(12, 0)},
        {0, -2, std::vector<int>(12, 0)},
        {-3, 0, std::vector<int>(12, 0)},
    };
    for (const auto& c : cases) {
        Image dst(4, 3, Mode::L);
        paste(dst, src, c.x, c.y);
        EXPECT_EQ(greys_of(dst), c.want) << "at " << c.x << "," << c.y;
    }
    Image small(2, 2, Mode::L);
    paste(small, src, -1, 0);  // larger than dst on one side
    EXPECT_EQ(greys_of(small), (std::vector<int>{2, 3, 12, 13}));
}

TEST(Paste, MaskAndModeConversion) {
    // An "RGBA" source onto "RGB" through its own alpha, placed partly outside.
    const Image src = row_of(Mode::RGBA, {{200, 0, 0, 0}, {200, 0, 0, 255}, {200, 0, 0, 51}});
    Image dst = row_of(Mode::RGB, std::vector<Color>(3, Color(0, 0, 100)));
    // The source is its own mask, and the mask has to move with it. Its first pixel falls off the
    // left edge, the one with alpha 255 lands at column 0, and the one with alpha 51 at column 1:
    // 200 * 51 / 255 = 40 red and 100 * 204 / 255 = 80 blue.
    paste(dst, src, -1, 0, src);
    EXPECT_EQ(pixels_of(dst), (std::vector<Color>{{200, 0, 0}, {40, 0, 80}, {0, 0, 100}}));

    Image rgb = row_of(Mode::RGB, {{1, 2, 3}, {1, 2, 3}});
    paste(rgb, grey_row({77}), 1, 0);  // grey copied to all three bands
    EXPECT_EQ(pixels_of(rgb), (std::vector<Color>{{1, 2, 3}, {77, 77, 77}}));

    EXPECT_THROW(paste(rgb, src, 0, 0, grey_row({0, 0})), Error);  // mask size differs from src
}

TEST(FillRect, HalfOpenAndClipped) {
    Image img(4, 3, Mode::LA);
    // The right and bottom bounds are exclusive, so after clipping this covers columns 0 and 1 of
    // rows 1 and 2. The "LA" image takes its grey from the red value 9.
    fill_rect(img, -5, 1, 2, 9, Color(9, 0, 0, 80));
    fill_rect(img, 3, 0, 3, 3, Color(1, 1, 1));  // empty
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(img.pixel(x, y), (x < 2 && y >= 1) ? Color(9, 9, 9, 80) : Color(0, 0, 0, 0)) << x << "," << y;
}

TEST(Autocontrast, CutoffTrimsBothEnds) {
    // Ten samples make each 10 % of cutoff equal to one sample, which keeps the table easy to
    // check by counting.
    const std::vector<int> in = {0, 40, 40, 60, 60, 80, 80, 100, 100, 255};
    // A high cutoff of -1 means the same as low, while 0 trims nothing at that end. Results are
    // cut down, not rounded: with 40 to 255 stretched, 60 becomes 20 * 255 / 215 = 23.7, so 23.
    const struct {
        double low, high;
        std::vector<int> want;
    } cases[] = {
        {0, -1, in},                                           // already spans 0..255
        {10, -1, {0, 0, 0, 85, 85, 170, 170, 255, 255, 255}},  // one sample off each end: 40..100
        {20, -1, {0, 0, 0, 85, 85, 170, 170, 255, 255, 255}},  // two off: one 40 and one 100 remain
        {30, -1, {0, 0, 0, 0, 0, 255, 255, 255, 255, 255}},    // three off: 60..80
        {10, 0, {0, 0, 0, 23, 23, 47, 47, 71, 71, 255}},       // low end only: 40..255
    };
    for (const auto& c : cases) EXPECT_EQ(greys_of(autocontrast(grey_row(in), c.low, c.high)), c.want) << c.low;

    // Bands are stretched apart; alpha is kept; a flat band stays as it is.
    const Image rgba = row_of(Mode::RGBA, {{10, 50, 7, 1}, {20, 150, 7, 2}, {30, 250, 7, 3}});
    // Red spans 10 to 30 and green 50 to 250, yet both middle values give 127.5 and so 127, as
    // each band uses its own range.
    EXPECT_EQ(pixels_of(autocontrast(rgba)), (std::vector<Color>{{0, 0, 7, 1}, {127, 127, 7, 2}, {255, 255, 7, 3}}));
}

TEST(Equalize, CumulativeHistogram) {
    // 256 samples of 10, 255 of 20, one of 30: step (512 - 1) / 255 = 2.
    const Image img = testutil::make_image(32, 16, Mode::L, [](int x, int y) {
        // The running index gives exact counts in an image of 512 pixels: 0 to 255 hold 10, 256 to
        // 510 hold 20, and the last one holds 30.
        const int i = y * 32 + x;
        return Color::grey(i < 256 ? 10 : i < 511 ? 20 : 30);
    });
    const Image out = equalize(img);
    // Each result is the number of darker samples divided by the step: 0 / 2 = 0, 256 / 2 = 128
    // and 511 / 2 = 255. Pixel (0, 8) has index 256, the first of the 20s.
    EXPECT_EQ(out.pixel(0, 0).r, 0);
    EXPECT_EQ(out.pixel(0, 8).r, 128);
    EXPECT_EQ(out.pixel(31, 15).r, 255);
    // Here (3 - 1) / 255 is 0 in whole numbers. Dividing by that step is impossible, so the image
    // has to come back unchanged.
    const Image flat = grey_row({5, 5, 9});
    EXPECT_EQ(greys_of(equalize(flat)), (std::vector<int>{5, 5, 9}));  // too few samples for a step
}

TEST(PointOps, InvertPosterizeSolarize) {
    const Image in = row_of(Mode::RGBA, {{0, 63, 127, 10}, {128, 200, 255, 20}});
    EXPECT_EQ(pixels_of(invert(in)), (std::vector<Color>{{255, 192, 128, 10}, {127, 55, 0, 20}}));
    // Two bits keep multiples of 64: 63 drops to 0, 127 to 64, and both 200 and 255 to 192. With 8
    // bits nothing is dropped, and 0 bits is refused.
    EXPECT_EQ(pixels_of(posterize(in, 2)), (std::vector<Color>{{0, 0, 64, 10}, {128, 192, 192, 20}}));
    EXPECT_TRUE(pixels_equal(posterize(in, 8), in));
    // The default threshold lies between the neighbours 127 and 128: the first stays, the second
    // is inverted to 127.
    EXPECT_EQ(pixels_of(solarize(in)), (std::vector<Color>{{0, 63, 127, 10}, {127, 55, 0, 20}}));
    EXPECT_THROW(posterize(in, 0), Error);
}

TEST(Enhance, LargeImagesMatchPixelByPixelResults) {
    // Big images run in bands on worker threads; every pixel must still get its own result.
    auto pattern = [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 5 + 3), uint8_t((x + 2 * y) % 256));
    };
    const Image a = testutil::make_image(800, 600, Mode::RGBA, pattern);
    const Image b = testutil::make_image(800, 600, Mode::RGBA, [&](int x, int y) { return pattern(y, x); });
    // These three depend only on the pixel itself, so a one-pixel image gives a valid reference.
    // Contrast would not fit here, since its grey is the mean of the whole picture.
    const Image col = color(a, 1.7), mix = blend(a, b, 0.3), over = alpha_composite(a, b);
    // Steps of 37 and 41 check 17 * 20 = 340 pixels spread over the full height, so different
    // bands are sampled without building a reference image for every pixel.
    for (int y = 0; y < 600; y += 37)
        for (int x = 0; x < 800; x += 41) {
            const Image pa = row_of(Mode::RGBA, {a.pixel(x, y)}), pb = row_of(Mode::RGBA, {b.pixel(x, y)});
            ASSERT_EQ(col.pixel(x, y), color(pa, 1.7).pixel(0, 0));
            ASSERT_EQ(mix.pixel(x, y), blend(pa, pb, 0.3).pixel(0, 0));
            ASSERT_EQ(over.pixel(x, y), alpha_composite(pa, pb).pixel(0, 0));
        }
}

// Laid in place at an offset, the layer gives what "over" of the covered part
// gives, the rest of the canvas untouched; a layer that shares the canvas's
// pixels (the canvas itself, or a copy of its handle) is read as it was.
TEST(AlphaCompositeAt, SameAsOverOfTheCoveredPartAtEveryOffset) {
    const auto pattern = [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 5 + 3), uint8_t((x + 2 * y) % 256));
    };
    const Image base = testutil::make_image(700, 520, Mode::RGBA, pattern);
    const Image layer = testutil::make_image(610, 480, Mode::RGBA, [&](int x, int y) { return pattern(y, x); });
    // Builds the reference by cutting out the overlap of both images, compositing that part and
    // pasting it back. At (-100, -70) the overlap is 0..510 by 0..410 on the canvas, which is
    // 100..610 by 70..480 in the layer.
    const auto want = [](const Image& dst, const Image& src, int x, int y) {
        Image out = dst.clone();
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        const int x1 = std::min(dst.width(), x + src.width()), y1 = std::min(dst.height(), y + src.height());
        // The offsets (-610, 0) and (700, 10) make the layer only touch the canvas: x0 equals x1,
        // the crop would be empty, and the canvas is expected unchanged.
        if (x1 <= x0 || y1 <= y0) return out;
        const Image under = crop(dst, x0, y0, x1, y1), over = crop(src, x0 - x, y0 - y, x1 - x, y1 - y);
        paste(out, alpha_composite(under, over), x0, y0);
        return out;
    };
    for (const auto& [x, y] : {std::pair{0, 0}, {45, 30}, {-100, -70}, {300, 200}, {-610, 0}, {700, 10}}) {
        Image canvas = base.clone();
        alpha_composite_at(canvas, layer, x, y);
        EXPECT_TRUE(testutil::images_near(canvas, want(base, layer, x, y), 0, "over")) << x << "," << y;
    }
    Image self = base.clone();
    // With a shift of (13, 9), pixels that are still to be read as source may already have been
    // written as canvas. The result is right only if the source is read as it was before the call.
    alpha_composite_at(self, self, 13, 9);
    EXPECT_TRUE(testutil::images_near(self, want(base, base, 13, 9), 0, "self"));
    Image canvas = base.clone();
    const Image handle = canvas;
    alpha_composite_at(canvas, handle, -7, 21);
    EXPECT_TRUE(testutil::images_near(canvas, want(base, base, -7, 21), 0, "shared"));
    // Writing to canvas must not show through the other handle, which still has to hold the
    // original picture.
    EXPECT_TRUE(testutil::images_near(handle, base, 0, "untouched"));
}

TEST(EnhanceChain, SamePixelsAsTheStepsOneAfterAnother) {
    // Large enough to run in bands on worker threads, with every alpha value.
    const Image rgba = testutil::make_image(701, 433, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 5 + 3), uint8_t((x + 2 * y) % 256));
    });
    const Image rgb = convert(rgba, Mode::RGB);
    const Table up = make_table([](int v) { return std::min(255, v + 9); });
    // The identity table serves twice: as the unchanged middle band of one chain and, in the
    // comparison below, as the table for alpha.
    const Table same = make_table([](int v) { return v; });
    const Table down = make_table([](int v) { return std::max(0, v - 9); });
    const struct {
        EnhanceChain chain;
    } cases[] = {
        {{}},
        {{.brightness = 1.3}},
        {{.contrast = 0.6}},
        {{.color = 1.8}},
        {{.sharpness = 2.0}},
        {{.brightness = 0.8, .contrast = 1.4, .color = 0.3, .sharpness = 1.7, .after = std::array{up, same, down}}},
        {{.brightness = 1.2, .contrast = 1.3, .color = 1.4, .sharpness = 0.2}},
    };
    for (const Image* img : std::initializer_list<const Image*>{&rgba, &rgb})
        for (const auto& c : cases) {
            const EnhanceChain& k = c.chain;
            SCOPED_TRACE(std::string(mode_name(img->mode())) + " " + std::to_string(k.brightness) + " " +
                         std::to_string(k.contrast) + " " + std::to_string(k.color) + " " + std::to_string(k.sharpness));
            // The order is part of the contract: brightness, contrast, colour, sharpness, then the
            // tables. Each step rounds and clips, and contrast takes its mean from the already
            // brightened picture, so swapping or merging steps changes pixels. Factors of 1.0 are
            // skipped here because they change nothing.
            Image want = *img;
            if (k.brightness != 1.0) want = brightness(want, k.brightness);
            if (k.contrast != 1.0) want = contrast(want, k.contrast);
            if (k.color != 1.0) want = color(want, k.color);
            if (k.sharpness != 1.0) want = sharpness(want, k.sharpness);
            if (k.after) {
                // The chain has tables for the three colours only, while point() is given one per
                // channel. The identity table fills the alpha place, and the span leaves it out
                // for "RGB", which has three channels.
                const std::array<Table, 4> tables = {(*k.after)[0], (*k.after)[1], (*k.after)[2], same};
                want = point(want, std::span<const Table>(tables.data(), size_t(img->channels())));
            }
            const Image got = enhance_chain(*img, k);
            ASSERT_EQ(got.mode(), img->mode());
            EXPECT_TRUE(pixels_equal(got, want));
        }
    // Even a chain that does nothing is refused for a mode that is neither "RGB" nor "RGBA".
    EXPECT_THROW(enhance_chain(convert(rgb, Mode::L), {}), Error);
}

// A transparent picture made white for a JPEG is the same picture in the same
// colour space: its profile and EXIF stay, its transparency entry goes.
TEST(Flatten, KeepsTheMetadataOfThePicture) {
    std::string p3(132, '\0');
    // Bytes 16 to 19 of an ICC header name the colour space of the data, so this otherwise blank
    // profile counts as one for RGB pictures.
    std::copy_n("RGB ", 4, p3.begin() + 16);
    for (const Mode mode : {Mode::RGBA, Mode::RGB, Mode::P}) {
        SCOPED_TRACE(int(mode));
        Image img(5, 4, mode, mode == Mode::P ? Color::grey(0) : Color(200, 100, 50, 0));
        if (mode == Mode::P) {
            img.palette() = {200, 100, 50};
            // Every pixel holds index 0, so marking that one entry transparent hides the whole
            // picture, like the alpha of 0 in the "RGBA" case.
            img.info().transparency = Transparency{.index = 0};
        }
        img.info().icc = p3;
        // The length is needed because the text contains a zero byte; without it the string would
        // end after "MM".
        img.info().exif = std::string("MM\0*", 4);
        const Image flat = flatten(img, Color(255, 255, 255));
        EXPECT_EQ(flat.mode(), Mode::RGB);
        EXPECT_EQ(flat.info().icc, p3);
        EXPECT_EQ(flat.info().exif, img.info().exif);
        EXPECT_FALSE(flat.has_transparency());
        // "RGB" has no alpha, so the 0 in its fill colour has no effect and the colour stays. The
        // other two are fully transparent and show only the white background.
        EXPECT_EQ(flat.pixel(2, 2), mode == Mode::RGB ? Color(200, 100, 50) : Color(255, 255, 255));
    }
}
