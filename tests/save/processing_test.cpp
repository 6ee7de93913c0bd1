#include "save/processing.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/enhance.h"
#include "raster/resample.h"
#include "raster/truetype.h"
#include "support/font_env.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace save::processing;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

const char* kNanumBold = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// A picture whose pixel (x, y) tells where it came from.
Image coords(int w, int h) {
    return testutil::make_image(w, h, Mode::RGB, [](int x, int y) { return Color(uint8_t(x), uint8_t(y), 7); });
}

// Records the draws it hands on.
struct Counting : raster::random::Source {
    raster::random::Seeded inner;
    std::vector<std::string> log;
    explicit Counting(uint64_t seed) : inner(seed) {}
    double uniform(double a, double b) override {
        log.push_back("uniform");
        return inner.uniform(a, b);
    }
    int64_t randint(int64_t a, int64_t b) override {
        log.push_back("randint " + std::to_string(a) + " " + std::to_string(b));
        return inner.randint(a, b);
    }
};

ImageOptions neutral() { return ImageOptions{.target_height = 0}; }

}  // namespace

TEST(ProcessImage, DefaultsResizeToEightHundredHigh) {
    const Image src(1600, 1200, Mode::RGB, Color(20, 40, 60));
    const Image out = process_image(src, ImageOptions{});
    EXPECT_EQ(out.mode(), Mode::RGBA);
    EXPECT_EQ(out.size(), cv::Size(1067, 800));
    EXPECT_EQ(out.pixel(500, 400), Color(20, 40, 60, 255));

    struct Case {
        int w, target, expect_w;
    };
    for (const Case& c : std::vector<Case>{{1001, 500, 500}, {1003, 500, 502}, {10, 2000, 20}, {1, 100, 1}}) {
        const Image r = process_image(Image(c.w, 1000, Mode::RGB), ImageOptions{.target_height = c.target});
        EXPECT_EQ(r.size(), cv::Size(c.expect_w, c.target)) << c.w;
    }
}

TEST(ProcessImage, NeutralOptionsOnlyConvert) {
    const Image src = coords(60, 800);
    for (const ImageOptions& opt : {ImageOptions{}, neutral(), ImageOptions{.target_height = 0, .brightness = 1.0005},
                                    ImageOptions{.target_height = 0, .sharpness = Sharpen::None}}) {
        const Image out = process_image(src, opt);
        EXPECT_TRUE(raster::pixels_equal(out, raster::convert(src, Mode::RGBA)));
        EXPECT_FALSE(out.same_pixels(src));
    }
    const Image rgba = raster::convert(src, Mode::RGBA);
    // From RGBA nothing is copied, yet the result is a picture of its own:
    // drawing on it leaves the source as it was.
    Image out = process_image(rgba, neutral());
    EXPECT_TRUE(raster::pixels_equal(out, rgba));
    out.set_pixel(0, 0, Color(1, 2, 3, 4));
    EXPECT_EQ(rgba.pixel(0, 0), raster::convert(src, Mode::RGBA).pixel(0, 0));
}

// A plan drawn for the full size, carried out on a reduced picture (as a
// reducing JPEG decode hands it over): the plan's size exactly, the crop and
// the mirror where the full picture has them, and least_source asks for
// the result and the filter's reach around it, only where the crop is larger.
TEST(ProcessImage, PlannedOnAReducedPictureLikeOnTheFullOne) {
    const Image full = testutil::make_image(1200, 900, Mode::RGB, [](int x, int y) {
        return Color(uint8_t(128 + 100 * std::sin(x * 0.02)), uint8_t(128 + 100 * std::cos(y * 0.03)), uint8_t((x + y) / 9));
    });
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        const ImageOptions opt{.target_height = 150, .flip_horizontal = flip, .random_crop = true, .brightness = 1.1};
        raster::random::Seeded rng(5);
        const Plan plan = plan_image(full.size(), opt, &rng);
        raster::random::Seeded again(5);
        const Image reference = process_image(full, opt, &again);
        ASSERT_EQ(reference.size(), plan.out);
        const cv::Size least = least_source(plan);
        // The crop's share holds the result and the filter's reach on both sides, and not a row more than it needs.
        const int margin = 2 * raster::filter_reach(raster::Filter::Lanczos);
        EXPECT_GE(least.height * int64_t(plan.crop.height), (plan.out.height + margin) * int64_t(full.height()));
        EXPECT_LT((least.height - 1) * int64_t(plan.crop.height), (plan.out.height + margin) * int64_t(full.height()));
        EXPECT_LT(least.width, full.width());
        const Image reduced = raster::resize(full, least.width, least.height, raster::Filter::Box);
        const Image out = process_planned(reduced, opt, plan);
        ASSERT_EQ(out.size(), plan.out);
        EXPECT_GT(cv::PSNR(raster::convert(out, Mode::RGB).mat(), raster::convert(reference, Mode::RGB).mat()), 35.0);
    }
    // A result within the filter's reach of the crop's size: no reduction.
    EXPECT_EQ(least_source(plan_image(full.size(), ImageOptions{.target_height = 894})), full.size());
    EXPECT_LT(least_source(plan_image(full.size(), ImageOptions{.target_height = 893})).height, full.height());
    EXPECT_EQ(least_source(plan_image(full.size(), neutral())), full.size());
}

TEST(ProcessImage, RandomCropDrawsInOrderAndRepeatsWithTheSeed) {
    const Image src = coords(100, 100);
    for (uint64_t seed : {1u, 2u, 3u, 99u}) {
        Counting rng(seed);
        const Image out = process_image(src, ImageOptions{.target_height = 0, .random_crop = true}, &rng);
        raster::random::Seeded again(seed);
        const double pct = again.uniform(0.03, 0.07);
        const int d = int(100 * pct);
        const int ox = int(again.randint(0, d)), oy = int(again.randint(0, d));
        ASSERT_GE(d, 3);
        ASSERT_LE(d, 7);
        EXPECT_EQ(rng.log, (std::vector<std::string>{"uniform", "randint 0 " + std::to_string(d),
                                                     "randint 0 " + std::to_string(d)}));
        EXPECT_EQ(out.size(), cv::Size(100 - d, 100 - d));
        EXPECT_EQ(out.pixel(0, 0), Color(uint8_t(ox), uint8_t(oy), 7));
        Counting twin(seed);
        EXPECT_TRUE(raster::pixels_equal(
            out, process_image(src, ImageOptions{.target_height = 0, .random_crop = true}, &twin)));
    }
    // 14 x 0.07 is under one pixel: nothing is cut and only the share is drawn.
    Counting rng(5);
    const Image small = process_image(coords(14, 14), ImageOptions{.target_height = 0, .random_crop = true}, &rng);
    EXPECT_EQ(small.size(), cv::Size(14, 14));
    EXPECT_EQ(rng.log, std::vector<std::string>{"uniform"});
    // A wide strip loses columns only: no draw for the rows.
    Counting strip(6);
    EXPECT_EQ(process_image(coords(200, 10), ImageOptions{.target_height = 0, .random_crop = true}, &strip).height(),
              10);
    EXPECT_EQ(strip.log.size(), 2u);
}

TEST(ProcessImage, CropThenMirrorThenResize) {
    // The order shows in the result: the mirror acts on the cropped picture
    // and the resize keeps the cropped aspect.
    raster::random::Seeded rng(11);
    const Image out = process_image(
        coords(200, 100), ImageOptions{.target_height = 0, .flip_horizontal = true, .random_crop = true}, &rng);
    raster::random::Seeded again(11);
    const double pct = again.uniform(0.03, 0.07);
    const int dx = int(200 * pct), dy = int(100 * pct);
    const int ox = int(again.randint(0, dx)), oy = int(again.randint(0, dy));
    EXPECT_EQ(out.pixel(out.width() - 1, 0), Color(uint8_t(ox), uint8_t(oy), 7));
    EXPECT_EQ(out.pixel(0, 0), Color(uint8_t(ox + 200 - dx - 1), uint8_t(oy), 7));
}

TEST(ProcessImage, BrightnessKeepsAlpha) {
    const Image src(4, 4, Mode::RGBA, Color(100, 200, 250, 90));
    EXPECT_EQ(process_image(src, ImageOptions{.target_height = 0, .brightness = 1.002}).pixel(1, 1),
              Color(100, 200, 251, 90));
    EXPECT_EQ(process_image(src, ImageOptions{.target_height = 0, .brightness = 0.0}).pixel(1, 1), Color(0, 0, 0, 90));
    EXPECT_EQ(process_image(src, ImageOptions{.target_height = 0, .brightness = 2.0}).pixel(1, 1),
              Color(200, 255, 255, 90));
}

TEST(ProcessImage, SharpeningChangesEdgesOnly) {
    const Image src = testutil::make_image(
        9, 9, Mode::RGBA, [](int x, int) { return x < 4 ? Color(60, 60, 60, 255) : Color(180, 180, 180, 255); });
    const Image out = process_image(src, ImageOptions{.target_height = 0, .sharpness = Sharpen::Strong});
    EXPECT_LT(out.pixel(3, 4).r, 60);   // the dark side of the edge gets darker
    EXPECT_GT(out.pixel(4, 4).r, 180);  // the light side lighter
    EXPECT_EQ(out.pixel(1, 4), src.pixel(1, 4));
    EXPECT_EQ(out.pixel(4, 4).a, 255);
}

TEST(ProcessImage, BorderRingsInsideThePicture) {
    Image src(10, 10, Mode::RGBA, Color(0, 0, 255, 0));
    const Image out = process_image(src, ImageOptions{.target_height = 0, .border_width = 3});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool ring = x < 3 || y < 3 || x > 6 || y > 6;
            EXPECT_EQ(out.pixel(x, y), ring ? YELLOW_BORDER : Color(0, 0, 255, 0)) << x << "," << y;
        }
    // Rings that meet fill the whole picture; a transparent source keeps its alpha elsewhere.
    const Image all = process_image(Image(7, 4, Mode::RGBA), ImageOptions{.target_height = 0, .border_width = 50});
    EXPECT_EQ(raster::content_box(all), (raster::Box{0, 0, 7, 4}));
    EXPECT_EQ(all.pixel(3, 2), YELLOW_BORDER);
}

TEST(WatermarkPosition, Table) {
    const cv::Size base(1000, 800), wm(300, 100);
    struct Case {
        WmPosition pos;
        int x, y;
    };
    for (const Case& c : std::vector<Case>{{WmPosition::BottomRight, 670, 670},
                                           {WmPosition::BottomLeft, 30, 670},
                                           {WmPosition::TopRight, 670, 30},
                                           {WmPosition::TopLeft, 30, 30},
                                           {WmPosition::TopCentre, 350, 30},
                                           {WmPosition::BottomCentre, 350, 670},
                                           {WmPosition::Centre, 350, 350}})
        EXPECT_EQ(save::processing::detail::wm_position(c.pos, base, wm, 30), cv::Point(c.x, c.y)) << int(c.pos);
    EXPECT_EQ(save::processing::detail::wm_position(WmPosition::Centre, cv::Size(201, 100), cv::Size(300, 100), 30),
              cv::Point(-50, 0));
    // The pickers' first rows are what an untouched record does.
    EXPECT_EQ(ImageOptions{}.wm_position, WM_POSITIONS[0].id);
    EXPECT_EQ(ImageOptions{}.sharpness, SHARPEN[0].id);
}

TEST(ProcessImage, WatermarkIsScaledFadedAndPlaced) {
    const Image base(1000, 800, Mode::RGB, Color(0, 0, 0));
    const Image mark(600, 200, Mode::RGB, Color(255, 255, 255));
    ImageOptions opt{.target_height = 0, .watermark = mark, .wm_opacity = 100};
    const Image out = process_image(base, opt);
    EXPECT_EQ(raster::content_box(raster::convert(out, Mode::RGB)), (raster::Box{670, 670, 970, 770}));

    // Opacity on a transparent ground shows as the stamp's alpha.
    const Image clear(1000, 800, Mode::RGBA);
    struct Case {
        int opacity, alpha;
    };
    for (const Case& c : std::vector<Case>{{70, 178}, {50, 127}, {1, 2}, {100, 255}, {150, 255}, {0, 0}, {-5, 0}}) {
        opt.wm_opacity = c.opacity;
        const Image o = process_image(clear, opt);
        EXPECT_EQ(o.pixel(800, 700).a, c.alpha) << c.opacity;
        EXPECT_EQ(o.pixel(600, 700).a, 0) << c.opacity;
    }

    // Halved to 300 wide, 201 rows make 100.5, which goes to the even 100, and
    // 203 make 101.5, which goes to 102: the stamp ends 30 pixels above the bottom.
    for (const auto& [rows, top] : {std::pair{201, 670}, std::pair{203, 668}}) {
        opt = ImageOptions{
            .target_height = 0, .watermark = Image(600, rows, Mode::RGB, Color(255, 255, 255)), .wm_opacity = 100};
        EXPECT_EQ(raster::content_box(raster::convert(process_image(base, opt), Mode::RGB)),
                  (raster::Box{670, top, 970, 770}))
            << rows;
    }

    // Width 0 becomes 1 pixel; the height follows the aspect ratio (at least 1).
    opt = ImageOptions{.target_height = 0, .watermark = mark, .wm_width = 0, .wm_opacity = 100, .wm_margin = 0};
    EXPECT_EQ(raster::content_box(raster::convert(process_image(base, opt), Mode::RGB)),
              (raster::Box{999, 799, 1000, 800}));
    // Clipped on both sides when wider than the picture.
    opt = ImageOptions{.target_height = 0, .watermark = mark, .wm_opacity = 100, .wm_position = WmPosition::Centre};
    const Image narrow = process_image(Image(201, 300, Mode::RGB), opt);
    EXPECT_EQ(raster::content_box(raster::convert(narrow, Mode::RGB)), (raster::Box{0, 100, 201, 200}));
}

TEST(ProcessImage, LeavesSourceRecordAndWatermarkAlone) {
    const Image src = coords(120, 90);
    const Image src_copy = src.clone();
    Image mark(50, 20, Mode::RGBA, Color(255, 0, 0, 200));
    const Image mark_copy = mark.clone();
    const ImageOptions opt{.target_height = 60,
                           .border_width = 2,
                           .flip_horizontal = true,
                           .random_crop = true,
                           .brightness = 1.3,
                           .sharpness = Sharpen::Medium,
                           .watermark = mark,
                           .wm_width = 30};
    const Image out = process_image(src, opt);
    EXPECT_EQ(out.height(), 60);
    EXPECT_TRUE(raster::pixels_equal(src, src_copy));
    EXPECT_TRUE(raster::pixels_equal(*opt.watermark, mark_copy));
    EXPECT_TRUE(raster::pixels_equal(mark, mark_copy));
    EXPECT_EQ(opt.wm_width, 30);
}

TEST(TextWatermark, BlankTextGivesNothing) {
    EXPECT_FALSE(text_to_watermark("").has_value());
    EXPECT_FALSE(text_to_watermark("  \t \xE3\x80\x80").has_value());
    EXPECT_THROW(text_to_watermark("a", 0), raster::Error);
}

TEST(TextWatermark, OutlineAndMarginFollowTheSize) {
    const std::string text = "ⓒ 블로그";
    struct Case {
        int px, sw;
    };
    for (const Case& c : std::vector<Case>{{64, 4}, {15, 1}, {32, 2}, {48, 3}, {100, 6}}) {
        testutil::FontWorld w;
        w.add("malgunbd.ttf", kNanumBold);
        const auto img = text_to_watermark(text, c.px);
        ASSERT_TRUE(img.has_value());
        const raster::TextBox box = raster::Font::open(kNanumBold, c.px).getbbox(text, c.sw);
        const int pad = c.sw + 4;
        EXPECT_EQ(img->size(), cv::Size(box.width() + 2 * pad, box.height() + 2 * pad)) << c.px;
        // Everything drawn lies inside the measured box, pad pixels from every edge.
        const auto drawn = raster::content_box(*img);
        ASSERT_TRUE(drawn.has_value());
        EXPECT_GE(drawn->x0, pad);
        EXPECT_GE(drawn->y0, pad);
        EXPECT_LE(drawn->x1, img->width() - pad);
        EXPECT_LE(drawn->y1, img->height() - pad);
        EXPECT_LE(drawn->x0, pad + 1) << c.px;
        EXPECT_GE(drawn->x1, img->width() - pad - 1) << c.px;
    }
}

TEST(TextWatermark, WhiteLettersInABlackOutline) {
    testutil::FontWorld w;
    w.add("malgunbd.ttf", kNanumBold);
    for (const Color fill : {Color(255, 255, 255), Color(255, 0, 0)}) {
        const auto img = text_to_watermark("H", 64, fill);
        ASSERT_TRUE(img.has_value());
        int letter = 0, outline = 0;
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x) {
                const Color p = img->pixel(x, y);
                if (p == Color(fill.r, fill.g, fill.b, 255))
                    ++letter;
                else if (p == Color(0, 0, 0, 255))
                    ++outline;
                if (p.a == 0) {
                    EXPECT_EQ(p, Color(0, 0, 0, 0));
                }
            }
        EXPECT_GT(letter, 200);
        EXPECT_GT(outline, 200);
    }
}

TEST(TextWatermark, FontFallbacks) {
    const std::string text = "Blog";
    testutil::FontWorld w;
    // Neither Malgun Gothic file: the built-in face at its own size.
    const auto builtin = text_to_watermark(text, 64);
    ASSERT_TRUE(builtin.has_value());
    const raster::TextBox b = raster::Font::builtin().getbbox(text, 4);
    EXPECT_EQ(builtin->size(), cv::Size(b.width() + 16, b.height() + 16));
    // Only the regular weight (the bold file is no font): it is used at the asked size.
    w.add("malgunbd.ttf");
    w.add("malgun.ttf", kNanum);
    const auto regular = text_to_watermark(text, 64);
    const raster::TextBox r = raster::Font::open(kNanum, 64).getbbox(text, 4);
    EXPECT_EQ(regular->size(), cv::Size(r.width() + 16, r.height() + 16));
}

namespace {

// Noise that differs from pixel to pixel, fully opaque unless `alpha` says otherwise.
Image noise(int w, int h, uint8_t alpha = 255) {
    raster::random::Seeded rng(42);
    return testutil::make_image(w, h, Mode::RGBA, [&](int, int) {
        return Color(uint8_t(rng.randint(0, 255)), uint8_t(rng.randint(0, 255)), uint8_t(rng.randint(0, 255)), alpha);
    });
}

Image mosaic(const Image& src, std::array<double, 4> box, int block, MosaicPattern pattern,
             MosaicShape shape = MosaicShape::Square, uint64_t seed = 1) {
    Image img = src.clone();
    raster::random::Seeded rng(seed);
    mosaic_region(img, box, block, pattern, shape, &rng);
    return img;
}

// The box of pixels that differ between two pictures of one size.
std::optional<raster::Box> changed(const Image& a, const Image& b) {
    cv::Mat d;
    cv::absdiff(a.mat(), b.mat(), d);
    std::vector<cv::Mat> bands;
    cv::split(d, bands);
    cv::Mat any = bands[0];
    for (const cv::Mat& band : bands) any = cv::max(any, band);
    return raster::content_box(Image(any, Mode::L));
}

}  // namespace

TEST(Mosaic, BoxesAreTruncatedAndClamped) {
    const Image src = noise(100, 100);
    for (const MosaicPatternKind& kind : MOSAIC_PATTERNS) {
        const MosaicPattern pattern = kind.id;
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {10, 10, 11, 50}, 8, pattern), src)) << kind.label;
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {10, 10, 50, 11}, 8, pattern), src));
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {100, 10, 140, 50}, 8, pattern), src));
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {50, 50, 20, 20}, 8, pattern), src));
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {-1e300, -5, 1e300, 1e9}, 8, pattern),
                                         mosaic(src, {0, 0, 100, 100}, 8, pattern)));
        const Image clamped = mosaic(src, {-20, -20, 30, 30}, 8, pattern);
        EXPECT_TRUE(raster::pixels_equal(clamped, mosaic(src, {0, 0, 30, 30}, 8, pattern)));
        const auto box = changed(clamped, src);
        ASSERT_TRUE(box.has_value()) << kind.label;
        EXPECT_GE(box->x0, 0);
        EXPECT_LE(box->x1, 30);
        EXPECT_LE(box->y1, 30);
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {10.9, 5.2, 40.7, 30.99}, 8, pattern),
                                         mosaic(src, {10, 5, 40, 30}, 8, pattern)));
    }
    // A 2 x 2 box is one cell.
    const Image two = mosaic(src, {4, 4, 6, 6}, 18, MosaicPattern::CoarsePixels);
    EXPECT_EQ(two.pixel(4, 4), two.pixel(5, 5));
    EXPECT_EQ(two.pixel(4, 4), two.pixel(5, 4));
    Image rgb = raster::convert(src, Mode::RGB);
    EXPECT_THROW(mosaic_region(rgb, {0, 0, 10, 10}, 4, MosaicPattern::CoarsePixels), raster::Error);
    Image img = src.clone();
    EXPECT_THROW(mosaic_region(img, {0, 0, std::nan(""), 10}, 4, MosaicPattern::CoarsePixels), std::invalid_argument);
}

TEST(Mosaic, BlockSizeAndCells) {
    const Image src = noise(100, 100);
    for (const MosaicPatternKind& kind : MOSAIC_PATTERNS) {
        const Image two = mosaic(src, {10, 10, 60, 40}, 2, kind.id);
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {10, 10, 60, 40}, 0, kind.id), two)) << kind.label;
        EXPECT_TRUE(raster::pixels_equal(mosaic(src, {10, 10, 60, 40}, 1, kind.id), two)) << kind.label;
    }
    // 50 pixels across with block 18: two cells of 25.
    const Image m = mosaic(src, {0, 0, 50, 18}, 18, MosaicPattern::CoarsePixels);
    for (int x = 0; x < 50; ++x) EXPECT_EQ(m.pixel(x, 9), m.pixel(x < 25 ? 0 : 25, 0)) << x;
    EXPECT_NE(m.pixel(0, 0), m.pixel(25, 0));
    EXPECT_EQ(m.pixel(50, 0), src.pixel(50, 0));
    // Every row of the pickers' tables draws a picture of its own.
    std::vector<Image> drawn;
    for (const MosaicPatternKind& pattern : MOSAIC_PATTERNS)
        for (const MosaicShapeKind& shape : MOSAIC_SHAPES) {
            drawn.push_back(mosaic(src, {5, 5, 70, 70}, 9, pattern.id, shape.id));
            for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
                EXPECT_FALSE(raster::pixels_equal(drawn[i], drawn.back())) << pattern.label << " " << shape.label;
        }
}

TEST(Mosaic, OneCellWhenTheBlockIsLarger) {
    // Left half black, right half light grey, half transparent.
    const Image src = testutil::make_image(
        40, 20, Mode::RGBA, [](int x, int) { return x < 20 ? Color(0, 0, 0, 128) : Color(200, 200, 200, 128); });
    const Image coarse = mosaic(src, {0, 0, 40, 20}, 64, MosaicPattern::CoarsePixels);
    const Color c = coarse.pixel(0, 0);
    EXPECT_TRUE(c == src.pixel(0, 0) || c == src.pixel(39, 0));
    EXPECT_EQ(changed(coarse, Image(40, 20, Mode::RGBA, c)), std::nullopt);
    const Color soft = mosaic(src, {0, 0, 40, 20}, 64, MosaicPattern::SmoothBlocks).pixel(33, 7);
    EXPECT_NEAR(soft.r, 100, 2);
    EXPECT_EQ(soft.a, 128);
    const Image random = mosaic(src, {0, 0, 40, 20}, 64, MosaicPattern::RandomPixels);
    EXPECT_EQ(random.pixel(0, 0), random.pixel(39, 19));
}

TEST(Mosaic, RandomPixelsShiftColourOnlyAndRepeatWithTheSeed) {
    // 4 x 4 cells of 16 pixels, each of one colour, so every cell's source colour is known.
    auto cell_colour = [](int cx, int cy) {
        const int i = cy * 4 + cx;
        return Color(i % 2 ? 3 : 252, uint8_t(100 + i), 50, uint8_t(10 * i + 5));
    };
    const Image src =
        testutil::make_image(64, 64, Mode::RGBA, [&](int x, int y) { return cell_colour(x / 16, y / 16); });
    Counting rng(8);
    Image img = src.clone();
    mosaic_region(img, {0, 0, 64, 64}, 16, MosaicPattern::RandomPixels, MosaicShape::Square, &rng);
    ASSERT_EQ(rng.log.size(), 16u);  // one draw per cell
    for (const std::string& draw : rng.log) EXPECT_EQ(draw, "randint -26 26");
    int saturated = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Color p = img.pixel(x, y), s = cell_colour(x / 16, y / 16);
            const int j = int(p.b) - int(s.b);
            ASSERT_LE(std::abs(j), 26);
            EXPECT_EQ(int(p.g) - int(s.g), j);
            EXPECT_EQ(p.r, save::processing::detail::clamp8(s.r + j));
            EXPECT_EQ(p.a, s.a);
            EXPECT_EQ(p, img.pixel(x / 16 * 16, y / 16 * 16));
            saturated += p.r == 0 || p.r == 255;
        }
    EXPECT_GT(saturated, 0);
    EXPECT_TRUE(raster::pixels_equal(img, mosaic(src, {0, 0, 64, 64}, 16, MosaicPattern::RandomPixels, MosaicShape::Square, 8)));
    EXPECT_FALSE(raster::pixels_equal(img, mosaic(src, {0, 0, 64, 64}, 16, MosaicPattern::RandomPixels, MosaicShape::Square, 9)));
}

TEST(Mosaic, BlurSeesOnlyTheBox) {
    // A white box on black: blurred alone, the box stays white.
    Image src(60, 60, Mode::RGBA, Color(0, 0, 0, 255));
    raster::fill_rect(src, 10, 10, 50, 50, Color(255, 255, 255, 255));
    const Image out = mosaic(src, {10, 10, 50, 50}, 18, MosaicPattern::Blur);
    EXPECT_TRUE(raster::pixels_equal(out, src));
    const Image busy = noise(60, 60);
    const Image blurred = mosaic(busy, {10, 10, 50, 50}, 18, MosaicPattern::Blur);
    EXPECT_EQ(changed(blurred, busy), (raster::Box{10, 10, 50, 50}));
}

TEST(Mosaic, EllipseKeepsTheCorners) {
    const Image src = noise(60, 60);
    const Image out = mosaic(src, {10, 10, 50, 50}, 6, MosaicPattern::Blur, MosaicShape::Circle);
    for (auto [x, y] : {std::pair{10, 10}, {49, 10}, {10, 49}, {49, 49}}) EXPECT_EQ(out.pixel(x, y), src.pixel(x, y));
    EXPECT_NE(out.pixel(30, 30), src.pixel(30, 30));
    EXPECT_NE(out.pixel(30, 10), src.pixel(30, 10));  // the ellipse touches the box's edges
    const Image rect = mosaic(src, {10, 10, 50, 50}, 6, MosaicPattern::Blur, MosaicShape::Square);
    EXPECT_NE(rect.pixel(10, 10), src.pixel(10, 10));
    EXPECT_EQ(save::processing::detail::clamp8(-3), 0);
    EXPECT_EQ(save::processing::detail::clamp8(300), 255);
    EXPECT_EQ(save::processing::detail::clamp8(17), 17);
}

TEST(Mosaic, ABoxOfManyBandsIsMosaickedAsAWhole) {
    // A box of several bands' rows (the bands meet at rows that are no cell
    // edge) comes out as the whole box made at once: the box alone reduced to
    // one pixel a cell and enlarged again, or blurred, and laid on through
    // the inscribed ellipse. 16011 rows to 889 cells and back meet no rounding
    // tie in either direction, so nearest sampling picks the same rows.
    const int w = 300, h = 16011, left = 7;
    ASSERT_GT(int64_t(w) * 4 * h, 4 * MOSAIC_BAND_BYTES);
    const Image src = noise(w + 2 * left, h + 3);
    const std::array<double, 4> box{double(left), 1, double(left + w), double(h + 1)};
    for (const MosaicPatternKind& pattern : MOSAIC_PATTERNS)
        for (const MosaicShapeKind& shape : MOSAIC_SHAPES) {
            SCOPED_TRACE(std::string(pattern.label) + " " + std::string(shape.label));
            const Image region = raster::crop(src, left, 1, left + w, h + 1);
            Image m;
            if (pattern.id == MosaicPattern::Blur) {
                m = raster::gaussian_blur(region, 0.8 * 18);
            } else {
                Image small = raster::resize(region, w / 18, h / 18,
                                             pattern.id == MosaicPattern::SmoothBlocks ? raster::Filter::Bilinear
                                                                                       : raster::Filter::Nearest);
                if (pattern.id == MosaicPattern::RandomPixels) {
                    raster::random::Seeded rng(1);
                    for (int y = 0; y < small.height(); ++y)
                        for (int x = 0; x < small.width(); ++x) {
                            const int j = int(rng.randint(-26, 26));
                            const Color p = small.pixel(x, y);
                            small.set_pixel(x, y,
                                            Color(uint8_t(save::processing::detail::clamp8(p.r + j)),
                                                  uint8_t(save::processing::detail::clamp8(p.g + j)),
                                                  uint8_t(save::processing::detail::clamp8(p.b + j)), p.a));
                        }
                }
                m = raster::resize(small, w, h, raster::Filter::Nearest);
            }
            Image expected = src.clone();
            if (shape.id == MosaicShape::Circle) {
                Image mask(w, h, Mode::L);
                raster::Draw(mask).ellipse(0, 0, w - 1, h - 1, Color::grey(255));
                raster::paste(expected, m, left, 1, mask);
            } else {
                raster::paste(expected, m, left, 1);
            }
            const Image out = mosaic(src, box, 18, pattern.id, shape.id);
            cv::Mat diff;
            cv::absdiff(out.mat(), expected.mat(), diff);
            double worst = 0;
            cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
            EXPECT_EQ(worst, 0);
        }
}

TEST(ProcessImage, EveryOptionAlikeForEveryKindOfSource) {
    // An opaque RGB photo keeps its own mode until after the resize; the result
    // matches the same photo given as RGBA within the resampler's rounding
    // (which the sharpening may double).
    const Image rgb = noise(301, 207);
    const Image rgb3 = raster::convert(rgb, Mode::RGB);
    Image mark(40, 10, Mode::RGBA, Color(255, 255, 255, 255));
    const ImageOptions opt{.target_height = 90,
                           .border_width = 2,
                           .flip_horizontal = true,
                           .random_crop = true,
                           .brightness = 1.2,
                           .sharpness = Sharpen::Light,
                           .watermark = mark,
                           .wm_width = 30};
    raster::random::Seeded r1(21), r2(21), r3(22), r4(22);
    const Image a = process_image(rgb3, opt, &r1);
    const Image b = process_image(rgb, opt, &r2);
    EXPECT_TRUE(testutil::images_near(a, b, 2, "rgb_vs_rgba"));
    // Grey and palette sources take the general road to the same picture.
    const Image grey = raster::convert(rgb3, Mode::L);
    EXPECT_TRUE(testutil::images_near(process_image(grey, opt, &r3),
                                      process_image(raster::convert(grey, Mode::RGB), opt, &r4), 2, "grey"));
    // A colour key still makes its colour transparent, before any brightness.
    Image keyed(20, 20, Mode::RGB, Color(10, 20, 30));
    keyed.info().transparency = raster::Transparency{.key = std::array<int, 3>{10, 20, 30}};
    const Image k = process_image(keyed, ImageOptions{.target_height = 0, .brightness = 2.0});
    EXPECT_EQ(k.pixel(5, 5).a, 0);
    // No metadata of the source reaches the result.
    Image tagged = rgb3.clone();
    tagged.info().exif = "MM\0*";
    tagged.info().format = "JPEG";
    EXPECT_TRUE(process_image(tagged, ImageOptions{}).info().exif.empty());
    EXPECT_TRUE(process_image(raster::convert(tagged, Mode::RGBA), ImageOptions{}).info().exif.empty());
}

namespace {

// FNV-1a over mode, size and every sample, row by row.
uint64_t digest(const Image& img) {
    uint64_t h = 1469598103934665603ull;
    const auto eat = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    const int head[3] = {int(img.mode()), img.width(), img.height()};
    eat(head, sizeof head);
    for (int y = 0; y < img.height(); ++y) eat(img.row(y), size_t(img.width()) * img.mat().elemSize());
    return h;
}

// Shading and noise with a few transparent pixels when `alpha`.
Image textured(int w, int h, Mode mode) {
    uint32_t s = 12345;
    return testutil::make_image(w, h, mode, [&](int x, int y) {
        s = s * 1664525u + 1013904223u;
        const uint8_t n = uint8_t(s >> 27);
        const uint8_t a = mode == Mode::RGBA && (x + y) % 7 == 0 ? uint8_t(x * 3) : 255;
        return Color(uint8_t(x * 2 + n), uint8_t(y * 3 + n), uint8_t((x ^ y) + n), a);
    });
}

}  // namespace

// The pipeline's outputs, pinned to those of the version that copied every
// source first: leaving the copy out must change no byte, and the caller's
// picture (shared with the pipeline's working image) must stay as it was.
TEST(ProcessImage, OutputsMatchTheCopyingVersion) {
    const Image wm = textured(40, 20, Mode::RGBA);
    struct Case {
        const char* name;
        Mode mode;
        ImageOptions opt;
        uint64_t expect;
    };
    const std::vector<Case> cases = {
        {"resize", Mode::RGB, {.target_height = 50}, 0xbea7f21f5a1e62a8ull},
        {"untouched", Mode::RGB, {.target_height = 0}, 0x1c4ee369fe5aab88ull},
        {"same height, border", Mode::RGB, {.target_height = 90, .border_width = 3}, 0x6479018ca29085a7ull},
        {"no resize, border", Mode::RGBA, {.target_height = 0, .border_width = 2}, 0xddc867bdf77bf235ull},
        {"crop", Mode::RGB, {.target_height = 0, .random_crop = true}, 0x92f9848bc0d197dbull},
        {"crop, flip, brighter",
         Mode::RGB,
         {.target_height = 60, .flip_horizontal = true, .random_crop = true, .brightness = 1.3},
         0x53f2cda6ecd8a018ull},
        {"flip only", Mode::RGB, {.target_height = 0, .flip_horizontal = true}, 0x5b3f78b2cc6acd60ull},
        {"transparent, all steps",
         Mode::RGBA,
         {.target_height = 45,
          .border_width = 1,
          .flip_horizontal = true,
          .random_crop = true,
          .brightness = 0.7,
          .sharpness = Sharpen::Medium},
         0xd717a0d9e00ca4c7ull},
        {"grey, sharpen", Mode::L, {.target_height = 0, .sharpness = Sharpen::Strong}, 0x31176efcb4835cf6ull},
        {"watermark",
         Mode::RGB,
         {.target_height = 0, .watermark = wm, .wm_width = 30, .wm_margin = 5},
         0x9bee02c0b555b671ull},
    };
    for (const Case& c : cases) {
        const Image src = textured(120, 90, c.mode);
        const uint64_t before = digest(src.clone());
        raster::random::Seeded rng(7);
        const Image out = process_image(src, c.opt, &rng);
        EXPECT_EQ(digest(src), before) << c.name << ": the source changed";
        EXPECT_EQ(digest(out), c.expect) << c.name;
    }
}
