#include "toolkit/imaging_resize.h"

#include "core/paths.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace toolkit::imaging;
using core::paths::to_utf8;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image noise(int w, int h, Mode mode = Mode::RGB) {
    cv::Mat m(h, w, raster::mode_cv_type(mode));
    cv::randu(m, 0, 256);
    return Image(m, mode);
}

}  // namespace

TEST(ImagingResize, ResizeToHeightSizes) {
    struct Case {
        cv::Size in;
        int target;
        cv::Size out;
    };
    const Case cases[] = {
        {{1000, 500}, 250, {500, 250}},
        {{5, 10}, 5, {2, 5}},      // 2.5 rounds to even
        {{7, 10}, 5, {4, 5}},      // 3.5 rounds to even
        {{3, 1000}, 1, {1, 1}},    // never 0 wide
        {{100, 50}, 400, {800, 400}},
    };
    for (const Case& c : cases) {
        const Image out = resize_to_height(noise(c.in.width, c.in.height), c.target);
        EXPECT_EQ(out.size(), c.out) << c.in << " to " << c.target;
    }
    const Image img = noise(500, 500);
    for (int target : {0, -5, 500}) EXPECT_TRUE(resize_to_height(img, target).same_pixels(img)) << target;
    EXPECT_THROW(resize_to_height(Image(), 10), raster::Error);
}

TEST(ImagingResize, ResizeToWidthSkipsNarrowImagesUnlessAllowed) {
    const Image narrow = noise(400, 300);
    EXPECT_TRUE(resize_to_width(narrow, 800).same_pixels(narrow));
    EXPECT_TRUE(resize_to_width(narrow, 400).same_pixels(narrow));
    EXPECT_TRUE(resize_to_width(narrow, 0, true).same_pixels(narrow));
    EXPECT_EQ(resize_to_width(narrow, 800, true).size(), cv::Size(800, 600));
    const Image same = resize_to_width(narrow, 400, true);
    EXPECT_FALSE(same.same_pixels(narrow));
    EXPECT_TRUE(raster::pixels_equal(same, narrow));
    EXPECT_EQ(resize_to_width(noise(1000, 333), 500).size(), cv::Size(500, 166));  // 166.5 -> 166
}

TEST(ImagingResize, CoverCropCutsTheOverflowEvenly) {
    const Image wide = noise(1920, 1080);
    const Image c = cover_crop(wide, 1000, 1000);
    // Scaled by 1000 / 1080 to 1778 x 1000; the box starts at (1778 - 1000) / 2 = 389.
    EXPECT_TRUE(raster::pixels_equal(c, raster::crop(raster::resize(wide, 1778, 1000), 389, 0, 1389, 1000)));

    const Image small = noise(100, 100);
    const Image up = cover_crop(small, 300, 200);
    EXPECT_TRUE(raster::pixels_equal(up, raster::crop(raster::resize(small, 300, 300), 0, 50, 300, 250)));

    // An odd overflow leaves the extra pixel on the right: of 3 columns, 1 goes on the left and 2 on the right.
    const Image odd = noise(13, 10);
    EXPECT_TRUE(raster::pixels_equal(cover_crop(odd, 10, 10), raster::crop(odd, 1, 0, 11, 10)));
    const Image fresh = cover_crop(odd, 13, 10);
    EXPECT_FALSE(fresh.same_pixels(odd));
    EXPECT_TRUE(raster::pixels_equal(fresh, odd));
}

TEST(ImagingResize, SquareCropTakesTheCentre) {
    const Image img = noise(1001, 600);
    const Image sq = square_crop(img, 300);
    EXPECT_TRUE(raster::pixels_equal(sq, raster::resize(raster::crop(img, 200, 0, 800, 600), 300, 300)));
    const Image tall = noise(40, 41);
    EXPECT_TRUE(raster::pixels_equal(square_crop(tall, 40), raster::crop(tall, 0, 0, 40, 40)));
}

TEST(ImagingResize, KeepsModesAndTransparency) {
    Image p = noise(60, 30, Mode::P);
    p.palette().assign(256 * 3, 0);
    for (const Image& out : {resize_to_height(p, 10), resize_to_width(p, 20), cover_crop(p, 16, 16),
                             square_crop(p, 25)}) {
        EXPECT_EQ(out.mode(), Mode::P);
        EXPECT_EQ(out.palette(), p.palette());
    }
    const Image rgba = testutil::make_image(80, 40, Mode::RGBA, [](int x, int) {
        return x < 40 ? Color(255, 0, 0, 0) : Color(0, 0, 255, 255);
    });
    for (const Image& out : {cover_crop(rgba, 30, 30), resize_to_height(rgba, 17), square_crop(rgba, 29)})
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const Color c = out.pixel(x, y);
                if (c.a == 0) continue;
                ASSERT_EQ(c, Color(0, 0, 255, c.a));
            }
}

TEST(ImagingResize, Sanitize) {
    const std::pair<std::string, std::string> cases[] = {
        {"  리뷰: 제품 / 사진?? ", "리뷰_ 제품 _ 사진_"},
        {"a<>b", "a_b"},
        {"a/b", "a_b"},
        {"???", "_"},
        {"a\\b|c\"d*e", "a_b_c_d_e"},
        {"", "이미지"},
        {"   ", "이미지"},
        {"\u00A0\u3000키워드\u2003\u001C\u001F", "키워드"},
        {"\t\r\n\v\f x \u0085\u2028\u2029\u202F\u205F\u1680", "x"},
        {"\u200Bx", "\u200Bx"},         // zero-width space is not white space
        {"a\x01" "b", "a\x01" "b"},     // control characters stay
        {"CON.", "CON."},               // reserved names and trailing dots stay
        {"\xff x \xff", "\xff x \xff"},  // malformed bytes are not white space
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize(in), out) << in;
}

TEST(ImagingResize, AvailablePathCountsUp) {
    testutil::TempHome home;
    const std::string dir = home.path().string();
    EXPECT_EQ(to_utf8(available_path(home.path(), "a", ".jpg")), dir + "/a.jpg");
    EXPECT_EQ(to_utf8(available_path(home.path() / "", "a", ".jpg")), dir + "/a.jpg");
    std::ofstream(home.file("a.jpg")) << "x";
    std::ofstream(home.file("a_2.jpg")) << "x";
    EXPECT_EQ(to_utf8(available_path(home.path(), "a", ".jpg")), dir + "/a_3.jpg");
    EXPECT_EQ(to_utf8(available_path(home.path(), "a", ".png")), dir + "/a.png");

    std::filesystem::create_directory(home.file("b.gif"));
    EXPECT_EQ(to_utf8(available_path(home.path(), "b", ".gif")), dir + "/b_2.gif");
    std::filesystem::create_symlink(home.file("nowhere"), home.file("c.gif"));
    EXPECT_EQ(to_utf8(available_path(home.path(), "c", ".gif")), dir + "/c_2.gif");  // a dangling link is taken too

    EXPECT_EQ(to_utf8(available_path({}, "d", ".jpg")), "d.jpg");
    std::filesystem::create_directory(home.file("사진"));
    std::ofstream(home.file("사진") / "키워드.webp") << "x";
    EXPECT_EQ(to_utf8(available_path(home.file("사진"), "키워드", ".webp")), dir + "/사진/키워드_2.webp");
    // Nothing was created.
    EXPECT_FALSE(std::filesystem::exists(home.file("a_3.jpg")));
}

// A folder text holding a NUL is cut there by the system, so every candidate
// names the existing folder before it: the search gives up with an error.
TEST(ImagingResize, AvailablePathGivesUpWhenEveryNameIsTaken) {
    testutil::TempHome home;
    std::filesystem::create_directory(home.file("rootnul"));
    const std::filesystem::path cut =
        core::paths::to_path_utf8(to_utf8(home.path()) + "/rootnul" + std::string(1, '\0') + "/x");
    EXPECT_THROW(available_path(cut, "a", ".jpg"), raster::Error);
    EXPECT_TRUE(std::filesystem::is_empty(home.file("rootnul")));
}

// Every name the search may try is taken, up to its bound: it gives up with
// an error instead of counting on (a_100001.jpg is free). With the last of
// them free, that one is found.
TEST(ImagingResize, AvailablePathStopsAtItsBound) {
    testutil::TempHome home;
    const std::string dir = to_utf8(home.path()) + "/";
    const auto touch = [&](const std::string& name) {
        const int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    };
    touch("a.jpg");
    for (int n = 2; n <= MAX_NAME_TRIES; ++n) touch("a_" + std::to_string(n) + ".jpg");
    EXPECT_THROW(available_path(home.path(), "a", ".jpg"), raster::Error);
    const std::string last = "a_" + std::to_string(MAX_NAME_TRIES) + ".jpg";
    std::filesystem::remove(home.file(last));
    EXPECT_EQ(to_utf8(available_path(home.path(), "a", ".jpg").filename()), last);
}

TEST(ImagingResize, AvailablePathOfALongNameStaysWithinTheLimit) {
    // A 255-byte name already taken: its counted twins, and a marked name,
    // give way in the stem and can be created.
    testutil::TempHome home;
    const std::string stem(251, 'n');
    std::ofstream(home.file(stem + ".png")) << "x";
    const std::filesystem::path second = available_path(home.path(), stem, ".png");
    EXPECT_EQ(to_utf8(second.filename()), std::string(249, 'n') + "_2.png");
    std::ofstream(second) << "x";
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(to_utf8(available_path(home.path(), stem, ".png").filename()), std::string(249, 'n') + "_3.png");
    EXPECT_EQ(to_utf8(available_path(home.path(), stem, ".png", "_min").filename()), std::string(247, 'n') + "_min.png");
}
