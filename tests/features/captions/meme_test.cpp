/*
 * Checks caption drawing in stages: the plan made from a caption and the picture's size, the
 * fitted font, the bubble geometry, and the pixels render_captions leaves. A caption goes through
 * plan, then fit_font with the plan's text, width limit and start size, and is then drawn as text
 * at the plan's anchor or inside the body that bubble_layout places around the measured text.
 * Several pixel tests repeat those calls to learn where ink must fall. They draw on a flat blue
 * base, so whatever is not blue counts as ink.
 */
#include "features/captions/meme.h"

#include "raster/compose.h"
#include "raster/convert.h"

#include "support/font_env.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace features::captions;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

std::string font_path() { return (testutil::source_dir() / "assets/fonts/DoHyeon-Regular.ttf").string(); }

// The size stays at the CaptionItem default. The font is set because an empty path would send
// load_font to the fallback fonts.
CaptionItem item(std::string text, Place position = Place::Bottom, Shape shape = Shape::Caption,
                 Color color = Color(255, 255, 255)) {
    CaptionItem it;
    it.text = std::move(text);
    it.position = position;
    it.shape = shape;
    it.color = color;
    it.font = font_path();
    return it;
}

// The box of the pixels that differ from `bg`, [x0, x1) x [y0, y1).
raster::Box ink(const Image& img, Color bg) {
    // Starts inverted, so the first differing pixel sets all four sides. A picture without ink
    // returns x0 = width, y0 = height and x1 = y1 = 0.
    raster::Box b{img.width(), img.height(), 0, 0};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

int count(const Image& img, Color c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
}

constexpr Color kBlue(20, 40, 200, 255);

}  // namespace

TEST(CaptionPlan, StartSizesAndWidthLimits) {
    const Size sizes[] = {Size::Small, Size::Normal, Size::Large, Size::Huge};
    const int wide[] = {66, 105, 153, 200};
    // A tenth of the wide sizes would be 6.6, 10.5 and 15.3 for the first three, so they stop at
    // 16, while Huge keeps 20.
    const int small[] = {16, 16, 16, 20};
    for (int i = 0; i < 4; ++i) {
        CaptionItem it = item("가");
        it.size = sizes[i];
        EXPECT_EQ(features::captions::detail::plan(it, 1000, 800)->start_size, wide[i]) << i;
        EXPECT_EQ(features::captions::detail::plan(it, 100, 100)->start_size, small[i]) << i;
    }
    EXPECT_EQ(features::captions::detail::plan(item("가"), 1000, 800)->start_size, 105)
        << "a new caption is of the normal size";

    // Text limits keep the width's own margin on both sides; bubbles 0.78 of the width.
    EXPECT_EQ(features::captions::detail::plan(item("가"), 1000, 800)->max_w, 910);
    // The limit follows the width alone, at 0.91 of it: 800 gives 728 although this picture is
    // taller.
    EXPECT_EQ(features::captions::detail::plan(item("가"), 800, 1000)->max_w, 728);
    EXPECT_EQ(features::captions::detail::plan(item("가"), 3000, 1000)->max_w, 2730);
    EXPECT_EQ(features::captions::detail::plan(item("가", Place::Bottom, Shape::BubbleDown), 1000, 800)->max_w, 780);
}

TEST(CaptionPlan, AnchorsOfTheNinePositions) {
    // Margins are 0.045 of the matching side, 45 of 1000 and 36 of 800, which puts the far edges
    // at 955 and 764. The anchor's first letter follows the column (l, m, r), the second the row
    // (a, m, d).
    struct Case {
        Place place;
        double x, y;
        const char* anchor;
    };
    for (const Case& c :
         {Case{Place::TopLeft, 45, 36, "la"}, Case{Place::Top, 500, 36, "ma"}, Case{Place::TopRight, 955, 36, "ra"},
          Case{Place::Left, 45, 400, "lm"}, Case{Place::Centre, 500, 400, "mm"}, Case{Place::Right, 955, 400, "rm"},
          Case{Place::BottomLeft, 45, 764, "ld"}, Case{Place::Bottom, 500, 764, "md"},
          Case{Place::BottomRight, 955, 764, "rd"}}) {
        const auto p = features::captions::detail::plan(item("가", c.place), 1000, 800);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, c.x, 1e-9) << c.anchor;
        EXPECT_NEAR(p->y, c.y, 1e-9) << c.anchor;
        EXPECT_EQ(p->anchor, c.anchor);
    }
    const auto fresh = features::captions::detail::plan(CaptionItem{.text = "가"}, 1000, 800);
    EXPECT_EQ(fresh->anchor, "md") << "a new caption sits at the bottom";
}

TEST(CaptionPlan, ShapesAndBlankTexts) {
    EXPECT_FALSE(features::captions::detail::plan(item(""), 100, 100));
    // U+3000 is the ideographic space; trimming ASCII blanks alone would leave it and plan a
    // caption of invisible text.
    EXPECT_FALSE(features::captions::detail::plan(item(" \t\u3000 "), 100, 100));
    const auto caption = features::captions::detail::plan(item("  안녕 "), 100, 100);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text, U"안녕");
    EXPECT_TRUE(caption->is_text && caption->stroke);
    const auto plain = features::captions::detail::plan(item("a", Place::Bottom, Shape::Text), 100, 100);
    EXPECT_TRUE(plain->is_text && !plain->stroke);
    for (const ShapeKind& k : SHAPES)
        EXPECT_EQ(features::captions::detail::plan(item("a", Place::Bottom, k.id), 100, 100)->is_text,
                  k.id == Shape::Caption || k.id == Shape::Text)
            << k.label;
}

TEST(CaptionFonts, StrokeWidths) {
    for (auto [size, want] : {std::pair{12, 2}, {20, 2}, {40, 3}, {52, 4}, {100, 8}})
        EXPECT_EQ(features::captions::detail::stroke_width(size), want) << size;
}

TEST(CaptionFonts, FittingShrinksByTwoDownToTwelve) {
    const std::u32string text = U"가나다라마바사 자막";
    for (int start : {105, 16, 40}) {
        for (double max_w : {200.0, 450.0, 3000.0}) {
            const raster::Font f = features::captions::detail::fit_font(text, max_w, start, font_path());
            // Sizes go down in steps of 2, so a result above the floor has the parity of the
            // start: 105 can end at 41 but not at 40.
            EXPECT_EQ((start - f.size()) % 2, 0) << start << " " << max_w;
            EXPECT_LE(f.getlength(text), max_w);
            if (f.size() < start) {
                // One step larger must be too wide, which shows that the search stopped at the
                // first size that fits.
                EXPECT_GT(raster::Font::open(font_path(), f.size() + 2).getlength(text), max_w) << start;
            }
        }
    }
    // Steps from 105 would go from 13 to 11, so 12 comes from the floor and not from a step.
    // Callers cannot assume that fitted text keeps within max_w.
    const raster::Font floor = features::captions::detail::fit_font(text, 5, 105, font_path());
    EXPECT_EQ(floor.size(), 12) << "nothing fits: the size-12 font, unmeasured";
    EXPECT_EQ(floor.path(), font_path());
}

TEST(CaptionFonts, FallbacksForMissingOrBrokenFonts) {
    testutil::FontWorld world;
    // Has to run before any font is added, or a fallback would be found instead of the built-in
    // font.
    EXPECT_TRUE(features::captions::detail::load_font(30, "").is_builtin()) << "no fallback font installed";
    const auto arial = world.add("arialbd.ttf", font_path());
    const auto broken = world.add("malgunbd.ttf");  // not a font: the next fallback is tried
    // Four ways for a path to fail: empty, missing, a folder, and a file that is not a font.
    for (const std::string& path :
         {std::string(), (world.path() / "missing.ttf").string(), world.fonts().string(), broken.string()}) {
        const raster::Font f = features::captions::detail::load_font(30, path);
        EXPECT_EQ(f.path(), arial) << path;
        EXPECT_EQ(f.size(), 30);
    }
    EXPECT_EQ(features::captions::detail::load_font(30, font_path()).path(), font_path());
}

TEST(RenderCaptions, EmptyListIsAnRgbaCopyAndInputsStay) {
    const Image grey =
        testutil::make_image(40, 30, Mode::L, [](int x, int y) { return Color::grey(uint8_t(x * 5 + y)); });
    // Compared after the second render, which does draw; an empty list alone could not show a
    // write into the input.
    const Image before = grey.clone();
    const Image out = render_captions(grey, {});
    EXPECT_EQ(out.mode(), Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(out, raster::convert(grey, Mode::RGBA)));
    const Image drawn = render_captions(grey, {item(""), item("   "), item("가나", Place::Centre)});
    EXPECT_TRUE(raster::pixels_equal(grey, before));
    EXPECT_FALSE(raster::pixels_equal(drawn, out)) << "blank items are skipped, the later one is drawn";
}

TEST(RenderCaptions, TextSitsOnItsAnchor) {
    const Image base(1000, 800, Mode::RGBA, kBlue);
    for (const Place pos : {Place::TopLeft, Place::Centre, Place::BottomRight, Place::Top, Place::BottomLeft}) {
        // Shape::Text has no stroke, which would widen the ink beyond the measured box.
        const CaptionItem it = item("Hello 자막", pos, Shape::Text, Color(255, 255, 0));
        const auto plan = features::captions::detail::plan(it, 1000, 800);
        const raster::Font f = features::captions::detail::fit_font(plan->text, plan->max_w, plan->start_size, it.font);
        // Measured with the plan's own anchor, so the sides are offsets from plan->x and plan->y.
        // The tolerance of 1 takes up fractional positions and soft edges.
        const raster::TextBox want = f.getbbox(plan->text, 0, plan->anchor);
        const raster::Box got = ink(render_captions(base, {it}), kBlue);
        EXPECT_NEAR(got.x0, plan->x + want.left, 1) << int(pos);
        EXPECT_NEAR(got.x1, plan->x + want.right, 1) << int(pos);
        EXPECT_NEAR(got.y0, plan->y + want.top, 1) << int(pos);
        EXPECT_NEAR(got.y1, plan->y + want.bottom, 1) << int(pos);
    }
}

TEST(RenderCaptions, OutlineLiesUnderTheFill) {
    const Image base(600, 300, Mode::RGBA, kBlue);
    const Color red(230, 10, 10);
    const Image plain = render_captions(base, {item("외곽선 ABC", Place::Centre, Shape::Text, red)});
    const Image caption = render_captions(base, {item("외곽선 ABC", Place::Centre, Shape::Caption, red)});
    EXPECT_EQ(count(plain, Color(0, 0, 0)), 0);
    EXPECT_GT(count(caption, Color(0, 0, 0)), 100);
    // Counts the full-strength fill pixels, so that the comparison cannot pass on an empty set.
    // Blended edge pixels are left out, since there the stroke shows through.
    int full = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 600; ++x)
            if (plain.pixel(x, y) == red) {
                ++full;
                ASSERT_EQ(caption.pixel(x, y), red) << "the fill is drawn over the stroke at " << x << "," << y;
            }
    EXPECT_GT(full, 200);
    const raster::Box p = ink(plain, kBlue), c = ink(caption, kBlue);
    EXPECT_LT(c.x0, p.x0);
    EXPECT_GT(c.x1, p.x1);
}

TEST(RenderCaptions, WideCaptionsStayInsideThePicture) {
    const Image base(3000, 1000, Mode::RGBA, kBlue);
    const CaptionItem it = item(std::string(80, 'W'), Place::TopLeft, Shape::Text);
    const auto plan = features::captions::detail::plan(it, 3000, 1000);
    const raster::Font f = features::captions::detail::fit_font(plan->text, plan->max_w, plan->start_size, it.font);
    ASSERT_GT(f.getlength(plan->text), 2500) << "the caption uses most of its limit";
    const raster::Box got = ink(render_captions(base, {it}), kBlue);
    // The margin is 0.045 * 3000 = 135; testing for 130 leaves 5 pixels for glyphs that reach past
    // their origin.
    EXPECT_GE(got.x0, 130);
    EXPECT_LE(got.x1, 3000 - 130);
}

TEST(Bubbles, MeasuresBySize) {
    struct Case {
        int s, padx, pady, out, t;
    };
    // Sizes 12 and 20 show the lower limits of 14, 10 and 3. The t values match 0.8 of the size
    // with the fraction dropped: 52 gives 41.6, so 41.
    for (const Case& c : {Case{12, 14, 10, 3, 9}, Case{20, 14, 10, 3, 16}, Case{40, 22, 16, 3, 32},
                          Case{52, 28, 21, 4, 41}, Case{100, 55, 42, 7, 80}}) {
        const BubbleLayout b =
            features::captions::detail::bubble_layout(1000, 800, 500, 400, 100, 30, c.s, Shape::BubbleDown);
        EXPECT_EQ(b.padx, c.padx) << c.s;
        EXPECT_EQ(b.pady, c.pady) << c.s;
        EXPECT_EQ(b.out, c.out) << c.s;
        EXPECT_EQ(b.t, c.t) << c.s;
    }
}

TEST(Bubbles, WorkedPlacements) {
    auto near = [](raster::Point p, double x, double y) {
        return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9;
    };

    const BubbleLayout down =
        features::captions::detail::bubble_layout(1000, 800, 500, 764, 300, 40, 40, Shape::BubbleDown);
    // The paddings of size 40 go on both sides of the text: 300 + 2 * 22 = 344 and 40 + 2 * 16 =
    // 72.
    EXPECT_EQ(down.bw, 344);
    EXPECT_EQ(down.bh, 72);
    EXPECT_EQ(down.m, 24);
    EXPECT_DOUBLE_EQ(down.cx, 500);
    // A centre at 764 would push the tail out of the picture, so it moves up: 800 - 24 (margin) -
    // 32 (tail) - 36 (half the height) = 708.
    EXPECT_DOUBLE_EQ(down.cy, 708);
    EXPECT_DOUBLE_EQ(down.x0, 328);
    EXPECT_DOUBLE_EQ(down.y0, 672);
    EXPECT_DOUBLE_EQ(down.x1, 672);
    EXPECT_DOUBLE_EQ(down.y1, 744);
    EXPECT_EQ(down.radius, 30);
    // The tail's base lies 3 pixels, the outline's width, inside the bottom edge at 744, so body
    // and tail overlap; the tip is t = 32 below that edge. The x values are 0.32, 0.54 and 0.48 of
    // the width from x0, as in 328 + 0.32 * 344 = 438.08.
    EXPECT_TRUE(near(down.tail[0], 438.08, 741));
    EXPECT_TRUE(near(down.tail[1], 513.76, 741));
    EXPECT_TRUE(near(down.tail[2], 493.12, 776));
    EXPECT_DOUBLE_EQ(800 - down.tail[2].y, down.m) << "the tip keeps the margin";

    const BubbleLayout thought =
        features::captions::detail::bubble_layout(1000, 800, 500, 764, 300, 40, 40, Shape::Thought);
    EXPECT_TRUE(thought.thought);
    // A thought reserves 3 * 32 = 96 for its circles, so the centre goes to 800 - 24 - 96 - 36 =
    // 644.
    EXPECT_EQ(thought.pad_side, 96);
    EXPECT_DOUBLE_EQ(thought.cy, 644);
    EXPECT_DOUBLE_EQ(thought.y0, 608);
    EXPECT_DOUBLE_EQ(thought.y1, 680);
    EXPECT_EQ(thought.radius, 36);
    // Columns are cx, cy and r. The radius starts at 0.24 * 72 = 17.28 and shrinks by 0.7 per
    // circle, while the centres step 18.72 left and 24.48 down.
    const double want[3][3] = {{403.68, 691.52, 17.28}, {384.96, 716, 12.096}, {366.24, 740.48, 8.4672}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(thought.circles[size_t(k)].cx, want[k][0], 1e-9) << k;
        EXPECT_NEAR(thought.circles[size_t(k)].cy, want[k][1], 1e-9) << k;
        EXPECT_NEAR(thought.circles[size_t(k)].r, want[k][2], 1e-9) << k;
    }

    const BubbleLayout left =
        features::captions::detail::bubble_layout(1000, 800, 45, 400, 300, 40, 40, Shape::BubbleLeft);
    // Here the left side is the tight one: 24 + 32 + 172 = 228, which puts the tip at x = 24, on
    // the margin.
    EXPECT_DOUBLE_EQ(left.cx, 228);
    EXPECT_DOUBLE_EQ(left.x0, 56);
    EXPECT_DOUBLE_EQ(left.x1, 400);
    EXPECT_TRUE(near(left.tail[0], 59, 388.48));
    EXPECT_TRUE(near(left.tail[1], 59, 404.32));
    EXPECT_TRUE(near(left.tail[2], 24, 407.2));

    const BubbleLayout up =
        features::captions::detail::bubble_layout(1000, 800, 500, 400, 300, 40, 40, Shape::BubbleUp);
    EXPECT_DOUBLE_EQ(up.cx, 500) << "a centre well inside is not moved";
    EXPECT_DOUBLE_EQ(up.cy, 400);
    EXPECT_TRUE(near(up.tail[2], 493.12, 364 - 32));
    const BubbleLayout right =
        features::captions::detail::bubble_layout(1000, 800, 500, 400, 300, 40, 40, Shape::BubbleRight);
    EXPECT_TRUE(near(right.tail[2], 672 + 32, 407.2));

    const BubbleLayout too_wide =
        features::captions::detail::bubble_layout(300, 800, 150, 400, 400, 40, 40, Shape::BubbleDown);
    // The body is 444 wide in a picture of 300, so the left and right limits contradict each other
    // and the right one wins. Room for t is kept at the side even though this tail points down.
    EXPECT_DOUBLE_EQ(too_wide.cx, 300 - too_wide.bw / 2 - too_wide.m - too_wide.t);
}

TEST(Bubbles, DrawnWhiteWithBlackTextWhateverTheColour) {
    const Image base(1000, 800, Mode::RGBA, kBlue);
    const Color red(230, 10, 10);
    const CaptionItem it = item("말풍선", Place::Centre, Shape::BubbleDown, red);
    const Image out = render_captions(base, {it});
    EXPECT_EQ(count(out, red), 0);

    const auto plan = features::captions::detail::plan(it, 1000, 800);
    const raster::Font f = features::captions::detail::fit_font(plan->text, plan->max_w, plan->start_size, it.font);
    const raster::TextBox tb = f.getbbox(plan->text, 0, "la");
    const BubbleLayout b = features::captions::detail::bubble_layout(1000, 800, plan->x, plan->y, tb.width(),
                                                                     tb.height(), f.size(), it.shape);
    const int cy = int(b.cy);
    // The three samples cross the left edge on the middle row, away from the rounded corners:
    // inside the outline, on it, and outside.
    EXPECT_EQ(out.pixel(int(b.x0) + b.out + 2, cy), Color(255, 255, 255)) << "white body";
    EXPECT_EQ(out.pixel(int(b.x0) + 1, cy), Color(0, 0, 0)) << "black outline";
    EXPECT_EQ(out.pixel(int(b.x0) - 2, cy), kBlue);
    // So near the tip the sample may be outline, fill or a blend, so it is tested just for not
    // being the base colour.
    const Color tail = out.pixel(int(b.tail[2].x), int(b.tail[2].y) - 3);
    EXPECT_NE(tail, kBlue) << "the tail reaches below the body";
    EXPECT_EQ(out.pixel(int(b.x1) - 4, int(b.y1) + 4), kBlue);
    EXPECT_GT(count(out, Color(0, 0, 0)), 300) << "black text and outline";

    const Image thought = render_captions(base, {item("생각", Place::Centre, Shape::Thought)});
    // Reuses f from the bubble above, which holds as long as both texts fit at the same size. The
    // point 500, 400 is the Centre anchor of this picture.
    const BubbleLayout t =
        features::captions::detail::bubble_layout(1000, 800, 500, 400, f.getbbox(U"생각", 0, "la").width(),
                                                  f.getbbox(U"생각", 0, "la").height(), f.size(), Shape::Thought);
    const auto& c2 = t.circles[2];
    EXPECT_EQ(thought.pixel(int(c2.cx), int(c2.cy)), Color(255, 255, 255)) << "the smallest circle";
    EXPECT_EQ(thought.pixel(int(t.cx), int(t.y1) + t.out + 3), kBlue) << "no tail under a thought";
}

// A Latin font ("Impact", "Arial 굵게" have no Hangul): Hangul comes from the
// Korean font and emoji from the colour emoji font, never as missing-glyph boxes.
TEST(RenderCaptions, CharactersTheFontLacksComeFromTheFallbackFonts) {
    const Image base(400, 200, Mode::RGB, kBlue);
    const auto drawn = [&](const std::string& text, Shape shape = Shape::Caption) {
        CaptionItem it = item(text, Place::Centre, shape);
        it.font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        return render_captions(base, {it});
    };
    // U+0378 is unassigned: a box in every font.
    for (const Shape shape : {Shape::Caption, Shape::BubbleDown}) {
        // A missing glyph would draw the same box as U+0378. The second check confirms that two
        // unassigned characters do look alike, without which the first would prove little.
        EXPECT_FALSE(raster::pixels_equal(drawn("가", shape), drawn("\u0378", shape))) << int(shape);
        EXPECT_TRUE(raster::pixels_equal(drawn("\u0378", shape), drawn("\u0379", shape))) << int(shape);
    }
    const Image emoji = drawn("OK 😀");
    int yellow = 0;
    for (int y = 0; y < emoji.height(); ++y)
        for (int x = 0; x < emoji.width(); ++x) {
            const Color c = emoji.pixel(x, y);
            // White letters, black stroke, blue base and their blends do not combine strong red
            // and green with weak blue, so these pixels come from a coloured glyph.
            yellow += c.r > 200 && c.g > 150 && c.b < 100;
        }
    EXPECT_GT(yellow, 50);
}
