/*
 * Follows a sticker from the folder listing, through scaling to a requested size, to being pasted
 * on a picture. Listing is tried on a temporary folder of dummy files and on the shipped set,
 * whose paths are then fed to the tile loader. The pasting tests build their pictures in memory
 * and read pixels back, because position, clipping and blending rest on exact rounding.
 */
#include "toolkit/imaging_stickers.h"
#include "core/paths.h"
#include "raster/codec.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

void write_png(const std::filesystem::path& p, int w, int h) {
    raster::save(Image(w, h, Mode::RGBA, Color(200, 40, 40, 255)), p, {.format = "PNG"});
}

}  // namespace

TEST(Stickers, ListsPngFilesByPathIgnoringCaseAndHiddenFiles) {
    testutil::TempHome home;
    EXPECT_TRUE(toolkit::imaging::detail::stickers_in(home.file("nothing")).empty());
    // The files hold one letter and no PNG data, so the listing must go by name alone. As strings,
    // 10 sorts before 9, and x.png.bak drops out because just its last extension counts.
    for (const char* n : {"b.png", "A.PNG", "10.png", "9.png", ".hidden.png", "notes.txt", "x.png.bak"})
        std::ofstream(home.file(n)) << "x";
    const std::vector<Sticker> rows = toolkit::imaging::detail::stickers_in(home.path());
    std::vector<std::string> names;
    for (const Sticker& s : rows) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "A", "b"}));
    EXPECT_EQ(std::filesystem::path(rows[2].path), home.file("A.PNG"));
}

TEST(Stickers, TheShippedSetOpensAsTransparentPictures) {
    const std::vector<Sticker> rows = available_stickers();
    // Stops on a short list, since the loop below would pass without checking anything if no
    // sticker were found.
    ASSERT_GE(rows.size(), 40u);
    for (const Sticker& s : rows) {
        const Image t = sticker_tile(core::paths::to_path_utf8(s.path), 64);
        ASSERT_EQ(t.mode(), Mode::RGBA) << s.name;
        EXPECT_EQ(t.height(), 64) << s.name;
        EXPECT_EQ(t.pixel(0, 0).a, 0) << s.name;  // a drawing on a clear ground
    }
}

TEST(Stickers, TileHeightIsComputedNotSet) {
    testutil::TempHome home;
    write_png(home.file("square.png"), 72, 72);
    write_png(home.file("short.png"), 10, 7);
    // The scale is px over the source height, and both sides are truncated after scaling: for 10 x
    // 7 at 61, the width 87.14 becomes 87 and the height 60. A size of 0 still gives one pixel by
    // one.
    struct Case {
        const char* file;
        int px, w, h;
    } cases[] = {
        {"square.png", 150, 150, 150},
        {"short.png", 61, 87, 60},  // 7 * (61 / 7) falls just below 61
        {"short.png", 0, 1, 1},
    };
    for (const Case& c : cases) {
        const Image t = sticker_tile(home.file(c.file), c.px);
        EXPECT_EQ(t.width(), c.w) << c.file << " " << c.px;
        EXPECT_EQ(t.height(), c.h) << c.file << " " << c.px;
    }
    EXPECT_THROW(sticker_tile(home.file("missing.png"), 50), raster::Error);
}

TEST(PasteTile, ClipsAtEveryEdge) {
    const Image base(20, 20, Mode::RGBA, Color(0, 0, 255, 255));
    const Image tile(5, 5, Mode::RGBA, Color(255, 0, 0, 255));
    // Corners are inclusive. With no red pixel the start values 99, 99, -1, -1 come back, which is
    // how a tile wholly outside the picture shows up.
    auto red_box = [](const Image& img) {
        int x0 = 99, y0 = 99, x1 = -1, y1 = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == Color(255, 0, 0, 255))
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        return std::array<int, 4>{x0, y0, x1, y1};
    };
    // The position is the tile's centre, and its top-left corner is truncated towards zero: 0 -
    // 2.5 gives -2, so columns -2 to 2 are covered and 0 to 2 remain. Rounding down would give -3
    // and lose a column.
    EXPECT_EQ(red_box(paste_tile(base, tile, 0, 0)), (std::array<int, 4>{0, 0, 2, 2}));
    EXPECT_EQ(red_box(paste_tile(base, tile, 10, 10)), (std::array<int, 4>{7, 7, 11, 11}));
    EXPECT_EQ(red_box(paste_tile(base, tile, 20.4, -1.5)), (std::array<int, 4>{17, 0, 19, 0}));
    EXPECT_EQ(red_box(paste_tile(base, tile, -9, 5)), (std::array<int, 4>{99, 99, -1, -1}));
    // A tile larger than the picture fills it with its middle.
    const Image big = testutil::make_image(40, 30, Mode::RGBA, [](int x, int y) { return Color(x, y, 7, 255); });
    // 10 - 20 = -10 and 10 - 15 = -5, so the picture's first pixel shows the tile's pixel (10, 5).
    const Image filled = paste_tile(base, big, 10, 10);
    EXPECT_EQ(filled.pixel(0, 0), Color(10, 5, 7, 255));
    EXPECT_EQ(filled.pixel(19, 19), Color(29, 24, 7, 255));
    // Turned by 90 degrees, a 100 x 40 tile stands 40 wide and 100 high.
    const Image wide(100, 40, Mode::RGBA, Color(255, 0, 0, 255));
    EXPECT_EQ(red_box(paste_tile(Image(200, 200, Mode::RGB), wide, 100, 100, 90)),
              (std::array<int, 4>{80, 50, 119, 149}));
}

TEST(PasteTile, CompositesOnceWithStraightAlpha) {
    const Image rgb(6, 6, Mode::RGB, Color(0, 0, 200));
    Image tile(2, 1, Mode::RGBA);
    tile.set_pixel(0, 0, Color(200, 100, 50, 128));  // a half-transparent edge pixel
    const Image on_rgb = paste_tile(rgb, tile, 3, 3);
    EXPECT_EQ(on_rgb.mode(), Mode::RGBA);
    EXPECT_EQ(on_rgb.pixel(0, 0), Color(0, 0, 200, 255));  // opaque outside the tile
    EXPECT_EQ(on_rgb.pixel(3, 2), Color(0, 0, 200, 255));  // a clear tile pixel leaves the picture
    const Color mixed = on_rgb.pixel(2, 2);  // the tile's corner lands on (trunc(3 - 1), trunc(3 - 0.5))
    // 128 / 255 is about 0.502: red is 200 * 0.502 = 100, and blue is 50 * 0.502 + 200 * 0.498 =
    // 125.
    EXPECT_NEAR(mixed.r, 100, 1);
    EXPECT_NEAR(mixed.g, 50, 1);
    EXPECT_NEAR(mixed.b, 25 + 100, 1);
    EXPECT_EQ(mixed.a, 255);
    // Over a clear picture the edge keeps its own colour and opacity (not 64 of alpha).
    const Image on_clear = paste_tile(Image(6, 6, Mode::RGBA), tile, 3, 3);
    EXPECT_EQ(on_clear.pixel(2, 2), Color(200, 100, 50, 128));
    // Neither argument changes.
    EXPECT_EQ(rgb.mode(), Mode::RGB);
    EXPECT_EQ(tile.pixel(0, 0), Color(200, 100, 50, 128));
}
