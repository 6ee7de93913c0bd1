#include "engines/collage/collage_layouts.h"

#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

using namespace engines::collage;

// A cell as its numbers, where a comparison fails.
namespace engines::collage {
void PrintTo(const Cell& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ", photo " << c.index << ")";
}
}  // namespace engines::collage
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

std::vector<Image> photos(int n, int w = 40, int h = 30) {
    std::vector<Image> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(w, h, Mode::RGB, Color(uint8_t(20 + 40 * i), uint8_t(200 - 30 * i), 90));
    return out;
}

// Photos with detail everywhere (a gradient each way under a fine check), so
// that any pan or zoom changes the pixels a piece shows.
std::vector<Image> textured(int n, int w, int h) {
    std::vector<Image> out;
    for (int i = 0; i < n; ++i)
        out.push_back(testutil::make_image(w, h, Mode::RGB, [&](int x, int y) {
            return Color(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(30 * i + ((x / 3 + y / 4) % 2) * 100));
        }));
    return out;
}

const Layout& row(std::string_view label) {
    for (const Layout& l : LAYOUTS)
        if (l.label == label) return l;
    throw std::runtime_error("no layout");
}

std::vector<Cell> cells_of(int n, std::string_view label, int w, int h, CollageOptions o = {}) {
    return compose(photos(n), row(label), w, h, o).second;
}

}  // namespace

// Every template lays its photos edge to edge: with no gap the cells cover
// the whole canvas, none overlapping, one photo each.
TEST(CollageTables, TemplatesTileTheCanvas) {
    const int side = 1080;
    int templates = 0;
    for (const Layout& l : LAYOUTS) {
        if (l.rects.empty()) continue;
        ++templates;
        SCOPED_TRACE(std::string(l.label));
        CollageOptions o;
        o.gap = 0;
        const std::vector<Cell> cells = compose(photos(int(l.rects.size())), l, side, side, o).second;
        ASSERT_EQ(cells.size(), l.rects.size());
        cv::Mat1b cover(side, side, uchar(0));
        for (const Cell& c : cells) {
            const cv::Rect r = cv::Rect(c.x, c.y, c.w, c.h) & cv::Rect(0, 0, side, side);
            EXPECT_EQ(r, cv::Rect(c.x, c.y, c.w, c.h)) << "inside the canvas";
            cover(r) += 1;
        }
        // Rounding may leave or share a line of pixels where two cells meet.
        EXPECT_GE(cv::countNonZero(cover == 1), side * side * 99 / 100);
        EXPECT_LE(cv::countNonZero(cover > 1), side * 2 * int(cells.size()));
    }
    EXPECT_GT(templates, 0);
}

// The small photos under "큰 1 + 작은 3(하단)" share the bottom strip in equal thirds.
TEST(CollageTables, ThirdsAreEqual) {
    CollageOptions o;
    o.gap = 0;
    const std::vector<Cell> cells = cells_of(4, "큰 1 + 작은 3(하단)", 900, 900, o);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].w, 900);
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(cells[size_t(i)].x, 300 * (i - 1), 1) << i;
        EXPECT_NEAR(cells[size_t(i)].w, 300, 1) << i;
        EXPECT_EQ(cells[size_t(i)].y, cells[1].y) << i;
    }
    EXPECT_NEAR(cells[1].y, 558, 1);  // below the large photo's 62 %
}

TEST(CollageGrid, Dimensions) {
    const std::pair<int, int> automatic[] = {{1, 1}, {1, 2}, {2, 2}, {2, 2}, {2, 3}, {2, 3}, {3, 3},
                                             {3, 3}, {3, 3}, {3, 4}, {3, 4}, {3, 4}, {4, 4}, {4, 4},
                                             {4, 4}, {4, 4}, {4, 5}, {4, 5}, {4, 5}, {4, 5}};
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(engines::collage::detail::grid_dims(n, 0, 0), automatic[n - 1]) << n;
    EXPECT_EQ(engines::collage::detail::grid_dims(4, 1, 0), std::pair(1, 4));
    EXPECT_EQ(engines::collage::detail::grid_dims(4, 0, 1), std::pair(4, 1));
    EXPECT_EQ(engines::collage::detail::grid_dims(9, 2, 2), std::pair(2, 2));
}

TEST(CollageCompose, GridsAndTemplates) {
    EXPECT_EQ(cells_of(5, "자동 격자", 1080, 1080), (std::vector<Cell>{{8, 8, 349, 528, 0},
                                                                       {365, 8, 349, 528, 1},
                                                                       {722, 8, 349, 528, 2},
                                                                       {8, 544, 349, 528, 3},
                                                                       {365, 544, 349, 528, 4}}));
    CollageOptions o;
    const auto [canvas, cells] = compose(photos(5), row("자동 격자"), 1080, 1080, o);
    EXPECT_EQ(o.cells, cells);
    EXPECT_EQ(canvas.pixel(900, 800), Color(255, 255, 255, 255));   // the sixth place stays background
    EXPECT_EQ(canvas.pixel(1075, 100), Color(255, 255, 255, 255));  // the 9-pixel right margin

    EXPECT_EQ(cells_of(5, "⭕ 원형 격자", 1080, 1080)[0], (Cell{8, 97, 349, 349, 0}));
    const Image round = compose(photos(5), row("✨ 둥근 격자"), 1080, 1080, o).first;
    EXPECT_EQ(round.pixel(8, 8), Color(255, 255, 255, 255));  // the rounded corner
    EXPECT_EQ(round.pixel(8 + 38, 8 + 38), Color(20, 200, 90, 255));

    EXPECT_EQ(cells_of(3, "큰 1 + 작은 2", 1080, 1080),
              (std::vector<Cell>{{4, 4, 661, 1072, 0}, {673, 4, 402, 532, 1}, {673, 544, 402, 532, 2}}));
    EXPECT_EQ(cells_of(6, "2 × 2", 1080, 1080).size(), 4u);
    EXPECT_EQ(cells_of(2, "큰 1 + 작은 4(우측)", 1080, 1080).size(), 2u);
    // 0.7 × 1350 is 944.999...: truncated to 944.
    EXPECT_EQ(cells_of(7, "📰 매거진 중앙강조 7", 1080, 1350)[6].y, 944 + 4);
    // A piece whose size falls below one pixel is dropped; the others stay.
    CollageOptions wide;
    wide.gap = 500;
    EXPECT_EQ(compose(photos(3), row("큰 1 + 작은 2"), 1080, 1080, wide).second.size(), 1u);
}

TEST(CollageCompose, DiagonalEmptyAndUnknown) {
    CollageOptions o;
    o.bg = {0, 0, 0, 0};
    o.gap = 12;
    const auto [one, cells] = compose(photos(1), row("◣ 대각선 2분할"), 200, 200, o);
    EXPECT_EQ(cells, (std::vector<Cell>{{0, 0, 200, 200, 0}}));
    EXPECT_EQ(one.pixel(100, 100), Color(255, 255, 255, 255));  // the white divider on a transparent ground
    const auto [two, cells2] = compose(photos(3), row("◣ 대각선 2분할"), 200, 200, o);
    EXPECT_EQ(cells2.size(), 1u);
    EXPECT_EQ(two.pixel(190, 190), Color(60, 170, 90, 255));  // the second photo below the diagonal
    EXPECT_EQ(two.pixel(10, 10), Color(20, 200, 90, 255));

    CollageOptions plain;
    plain.overlay = true;
    const auto [empty, none] = compose({}, row("자동 격자"), 50, 40, plain);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(plain.cells.empty());
    EXPECT_EQ(empty.pixel(3, 3), Color(255, 255, 255, 255));
    const Layout odd{"?", "mosaic"};
    CollageOptions o2;
    EXPECT_TRUE(compose(photos(2), odd, 50, 40, o2).second.empty());
    CollageOptions huge;
    EXPECT_THROW(compose(photos(1), row("자동 격자"), 100000, 100000, huge), raster::Error);
}

TEST(CollageCompose, CentreShapeOverlay) {
    CollageOptions o;
    o.overlay = true;
    o.overlay_index = 1;
    std::vector<Cell> cells = cells_of(3, "좌우 2분할", 1080, 1080, o);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].index, 0);
    EXPECT_EQ(cells[1].index, 2);
    EXPECT_EQ(cells[2], (Cell{292, 292, 496, 496, 1}));
    o.overlay_index = 7;
    EXPECT_EQ(cells_of(3, "좌우 2분할", 1080, 1080, o).back().index, 0);
    const std::vector<Cell> single = cells_of(1, "자동 격자", 1080, 1080, o);
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single.back().index, 0);

    struct Case {
        int w, h;
        std::array<int, 4> square;
    };
    for (const Case& c : {Case{1080, 1080, {292, 292, 496, 496}}, Case{1200, 800, {416, 216, 368, 368}},
                          Case{1080, 1350, {292, 427, 496, 496}}}) {
        Image canvas(c.w, c.h, Mode::RGBA, Color(0, 0, 0, 255));
        EXPECT_EQ(overlay_shape(canvas, photos(1)[0], CollageOptions{}), c.square);
    }
    CollageOptions full;
    full.overlay_pct = 250;
    full.overlay_shape = "circle";
    Image canvas(1080, 1080, Mode::RGBA, Color(0, 0, 0, 255));
    EXPECT_EQ(overlay_shape(canvas, photos(1)[0], full), (std::array<int, 4>{0, 0, 1080, 1080}));
    CollageOptions tiny;
    tiny.overlay_pct = 1;
    Image low(300, 40, Mode::RGBA);
    EXPECT_EQ(overlay_shape(low, photos(1)[0], tiny)[2], 24);
    tiny.overlay_pos = "lt";
    EXPECT_EQ(overlay_shape(low, photos(1)[0], tiny)[0], 14);
}

TEST(CollageCover, FocusWindowAndClamps) {
    EXPECT_EQ(cover_slack(4000, 3000, 349, 528, 2.0), std::pair(1059, 528));
    EXPECT_EQ(cover_slack(4000, 3000, 349, 528, 1.0), std::pair(355, 0));
    EXPECT_EQ(cover_slack(4000, 3000, 349, 528, 9.0), cover_slack(4000, 3000, 349, 528, 6.0));
    EXPECT_EQ(cover_slack(4000, 3000, 349, 528, 0.5), cover_slack(4000, 3000, 349, 528, 1.0));

    // A horizontal ramp: the window's first column tells where it starts.
    const Image ramp = testutil::make_image(200, 50, Mode::RGB, [](int x, int) { return Color::grey(uint8_t(x)); });
    const auto [sx, sy] = cover_slack(200, 50, 40, 40, 1.0);
    const Image big = raster::resize(raster::convert(ramp, Mode::RGBA), 40 + sx, 40 + sy, raster::Filter::Lanczos);
    EXPECT_TRUE(testutil::images_near(engines::collage::detail::cover(ramp, 40, 40, Focus{1, -1, 0}),
                                      raster::crop(big, 0, 0, 40, 40), 0, "left"));
    EXPECT_TRUE(testutil::images_near(engines::collage::detail::cover(ramp, 40, 40, Focus{1, 3, 0}),
                                      raster::crop(big, sx, 0, sx + 40, 40), 0, "right"));
    EXPECT_EQ(engines::collage::detail::cover(ramp, 0, -4).size(), cv::Size(1, 1));
    // Transparency survives rounded and circular pieces.
    const Image clear(30, 30, Mode::RGBA, Color(10, 20, 30, 100));
    EXPECT_EQ(engines::collage::detail::rounded(clear, 8).pixel(15, 15).a, 100);
    EXPECT_EQ(engines::collage::detail::rounded(clear, 8).pixel(0, 0).a, 0);
    EXPECT_EQ(engines::collage::detail::circle(clear, 20).pixel(10, 10).a, 100);
}

TEST(CollageRenderers, TiltPolaroidFilm) {
    CollageOptions o;
    EXPECT_EQ(cells_of(4, "🌀 기울어진 격자", 1080, 1080, o)[0], (Cell{46, 46, 530, 530, 0}));
    EXPECT_EQ(cells_of(4, "🌀 기울어진 흩뿌리기", 1080, 1080, o)[0], (Cell{59, 59, 505, 505, 0}));
    EXPECT_EQ(cells_of(9, "🌀 기울어진 격자", 1080, 1080, o)[0], (Cell{35, 35, 353, 353, 0}));
    EXPECT_EQ(cells_of(1, "🌀 기울어진 격자", 1080, 1080, o)[0], (Cell{80, 80, 1061, 1061, 0}));
    EXPECT_EQ(cells_of(12, "🌀 기울어진 격자", 1080, 1080, o).size(), 9u);
    const std::vector<Cell> wide = cells_of(4, "🌀 기울어진 격자", 1200, 800, o);
    EXPECT_EQ(wide[3], (Cell{566 + (634 - 564) / 2, 334 + (466 - 368) / 2, 564, 368, 3}));

    const std::vector<Cell> pol = cells_of(6, "🖼 폴라로이드 흩뿌리기", 1080, 1080, o);
    ASSERT_EQ(pol.size(), 5u);
    const int want[5][2] = {{313, 313}, {86, 129}, {540, 173}, {129, 540}, {529, 529}};
    for (const Cell& c : pol) EXPECT_EQ(c, (Cell{want[c.index][0], want[c.index][1], 453, 453, c.index}));
    CollageOptions clear;
    clear.bg = {0, 0, 0, 0};
    EXPECT_EQ(compose(photos(1), row("🖼 폴라로이드 흩뿌리기"), 1080, 1080, clear).first.pixel(5, 5),
              Color(244, 242, 238, 255));

    const auto [film, frames] = compose(photos(5), row("🎞 필름 스트립"), 1080, 1080, clear);
    ASSERT_EQ(frames.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frames[size_t(i)], (Cell{8 + i * 214, 162, 206, 756, i}));
    EXPECT_EQ(film.pixel(3, 3), Color(20, 20, 22, 255));
    int holes = 0;
    for (int x = 0; x < 1080; ++x)
        if (film.pixel(x, 46 + 34) == Color(236, 236, 236, 255) && film.pixel(x - 1, 80) != Color(236, 236, 236, 255))
            ++holes;
    EXPECT_EQ(holes, 24);
}

// The scatter moves each piece off its cell's centre: left by 5 % of the cell
// width at even positions and right at odd ones, down by 4 % of the cell
// height at every third position and up at the others, before the pieces
// at the edges are pulled back inside. 1080 x 1080: inset 32; four photos in
// 508-pixel cells shift by 25 and 20 pixels (pieces at (0, 0), (457, 0),
// (0, 459), (459, 459)); nine in 338-pixel cells by 16 and 13, turned by 12,
// -11, 5, -4, 5, -11, 12, -11 and 5 degrees into pieces of 424, 424, 422,
// 421, 422, 424, 424, 424 and 422 pixels around centres 201, 539 and 877:
// the first at x = max(0, 201 - 16 - 212) = 0, y = 201 + 13 - 212 = 2, the
// second at 539 + 16 - 212 = 343, 0, the sixth pulled in to 1080 - 424 = 656.
TEST(CollageRenderers, ScatterShiftsEveryPieceItsOwnWay) {
    CollageOptions o;
    EXPECT_EQ(cells_of(4, "🌀 기울어진 흩뿌리기", 1080, 1080, o),
              (std::vector<Cell>{{0 + 59, 0 + 59, 505, 505, 0},
                                 {457 + 56, 0 + 56, 511, 511, 1},
                                 {0 + 34, 459 + 34, 553, 553, 2},
                                 {459 + 30, 459 + 30, 561, 561, 3}}));
    EXPECT_EQ(cells_of(9, "🌀 기울어진 흩뿌리기", 1080, 1080, o),
              (std::vector<Cell>{{0 + 44, 2 + 44, 336, 336, 0},
                                 {343 + 42, 0 + 42, 340, 340, 1},
                                 {650 + 27, 0 + 27, 368, 368, 2},
                                 {7 + 24, 342 + 24, 373, 373, 3},
                                 {312 + 27, 315 + 27, 368, 368, 4},
                                 {656 + 42, 314 + 42, 340, 340, 5},
                                 {0 + 44, 656 + 44, 336, 336, 6},
                                 {343 + 42, 652 + 42, 340, 340, 7},
                                 {650 + 27, 653 + 27, 368, 368, 8}}));
}

TEST(CollageCache, CachedRendersAreIdenticalAndADragResamplesOnlyWhatMoved) {
    const std::vector<Image> many = textured(5, 300, 200);
    for (const char* label : {"자동 격자", "✨ 둥근 격자", "⭕ 원형 격자", "📰 매거진(큰1+작은5)", "🌀 기울어진 흩뿌리기",
                              "🖼 폴라로이드 흩뿌리기", "🎞 필름 스트립", "◣ 대각선 2분할"}) {
        PieceCache cache;
        CollageOptions o;
        o.overlay = true;
        o.focus[0] = {1.5, 0.2, -0.4};  // the centre photo, moved once and kept
        std::vector<size_t> sizes;
        // Steps that move the photo across only, and down only: either is a new piece.
        for (const auto& [ox, oy] : std::vector<std::pair<double, double>>{{0.0, 0.1}, {0.3, 0.1}, {0.3, -0.6}, {-0.8, -0.6}, {-0.8, 0.5}}) {
            o.focus[2] = {2.0, ox, oy};
            CollageOptions plain = o;
            const Image cached = compose(many, row(label), 600, 500, o, &cache).first;
            const Image fresh = compose(many, row(label), 600, 500, plain).first;
            EXPECT_TRUE(testutil::images_near(cached, fresh, 0, "cached")) << label;
            sizes.push_back(cache.size());
        }
        // What a render no longer uses is dropped: the cache does not grow.
        for (size_t i = 2; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], sizes[1]) << label << " step " << i;
    }
    // A replaced photo is never served from the cache.
    PieceCache cache;
    CollageOptions o;
    std::vector<Image> list = photos(2, 50, 50);
    compose(list, row("좌우 2분할"), 100, 50, o, &cache);
    list[0] = Image(50, 50, Mode::RGB, Color(1, 2, 3));
    EXPECT_EQ(compose(list, row("좌우 2분할"), 100, 50, o, &cache).first.pixel(20, 20), Color(1, 2, 3, 255));
}

// A drag keeps the other photos' pieces, and with them their enlargements:
// the first step of a drag on another photo then cuts from what is kept.
TEST(CollageCache, APieceServedAgainKeepsItsEnlargement) {
    const std::vector<Image> many = photos(5, 300, 200);
    for (const char* label : {"자동 격자", "📰 매거진(큰1+작은5)", "⭕ 원형 격자", "🌀 기울어진 흩뿌리기"}) {
        PieceCache cache;
        CollageOptions o;
        o.focus[3] = {2.0, 0.4, 0.0};
        compose(many, row(label), 600, 500, o, &cache);
        const Cell cell = *std::find_if(o.cells.begin(), o.cells.end(), [](const Cell& c) { return c.index == 3; });
        const auto [sx, sy] = cover_slack(300, 200, cell.w, cell.h, 2.0);
        const Image before = cache.resized(many[3], cell.w + sx, cell.h + sy);
        for (double ox : {0.1, 0.2}) {
            o.focus[1] = {2.0, ox, 0.0};
            compose(many, row(label), 600, 500, o, &cache);
        }
        EXPECT_TRUE(cache.resized(many[3], cell.w + sx, cell.h + sy).same_pixels(before)) << label;
    }
}

// The shadow is the blurred outline of the layer in black: the same pixels as
// blurring the whole black layer with its alpha, on a turned photo's edges.
TEST(CollageShadow, IsTheBlurOfTheBlackOutline) {
    const Image turned = raster::rotate(photos(1, 180, 120)[0], 11, raster::Filter::Bicubic, true);
    Image outline = raster::convert(turned, Mode::RGBA);
    for (int y = 0; y < outline.height(); ++y) {
        uint8_t* p = outline.row(y);
        for (int x = 0; x < outline.width(); ++x, p += 4) p[0] = p[1] = p[2] = 0, p[3] = p[3] ? 95 : 0;
    }
    EXPECT_TRUE(testutil::images_near(shadow_layer(turned), raster::gaussian_blur(outline, 9), 0, "shadow"));
}

// Every photo of the polaroid scatter shows, each in its own marker colour,
// at the layout's places: the frames that overlap the centre one lie under
// it, and the centre photo's cell is the topmost (last) one.
TEST(CollageLayouts, EveryPolaroidPhotoShows) {
    const Color markers[5] = {{230, 20, 20}, {20, 200, 40}, {30, 60, 220}, {240, 200, 10}, {160, 30, 190}};
    std::vector<Image> shots;
    for (const Color& m : markers) shots.emplace_back(300, 300, Mode::RGB, m);
    for (const auto& [w, h] : {std::pair{1080, 1080}, std::pair{1080, 1350}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        CollageOptions o;
        const auto [canvas, cells] = compose(shots, row("🖼 폴라로이드 흩뿌리기"), w, h, o);
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(cells.back().index, 0);
        int seen[5] = {};
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const Color p = canvas.pixel(x, y);
                for (int i = 0; i < 5; ++i)
                    if (p.r == markers[i].r && p.g == markers[i].g && p.b == markers[i].b) ++seen[i];
            }
        // Each photo fills a square a little under half the short side; at
        // least a tenth of it must be left in sight.
        const int side = int(std::min(w, h) * 0.42);
        for (int i = 0; i < 5; ++i) EXPECT_GT(seen[i], side * side / 10) << "photo " << i;
        const Cell& centre = cells.back();
        EXPECT_EQ(canvas.pixel(centre.x + centre.w / 2, centre.y + centre.h / 2), (Color(230, 20, 20, 255)));
    }
}
