/*
 * Checks the reader for .cube files and the application of the tables it returns. Most tests write
 * a small text file into a temporary home, load it, and compare either the table or the text of
 * the refusal. Three kinds of failure are kept apart: a general message for the user, size or
 * syntax errors with wording of their own, and filesystem errors for files that cannot be read.
 * The last two tests apply tables to images, to check precision and the alpha rule.
 */
#include "toolkit/imaging_lut.h"

#include "toolkit/imaging_grades.h"
#include "raster/convert.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// The corners of the colour cube with red changing fastest, then green, then blue. Each row is 6
// bytes long, and the tests below cut by that: substr(12) skips two rows, substr(0, 42) keeps the
// first seven and substr(6) drops the first.
const std::string kIdentityRows = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

std::filesystem::path write(const testutil::TempHome& home, const std::string& name, const std::string& text) {
    const auto p = home.file(name);
    // Binary mode lets the CR and byte-order-mark cases reach the disk unchanged. The temporary
    // stream closes at the end of the statement, so the file is complete before it is loaded.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

void expect_identity(const Lut3D& lut) {
    ASSERT_EQ(lut.size(), 2);
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                EXPECT_EQ(lut.entry(r, g, b), (std::array<float, 3>{float(r), float(g), float(b)}));
}

// Turns the outcome into text so that tests can compare it. Only raster::Error is caught; other
// exceptions leave the helper, and "(loaded)" means that the file was accepted.
std::string refusal(const std::filesystem::path& p) {
    try {
        load_cube_lut(p);
    } catch (const raster::Error& e) {
        return e.what();
    }
    return "(loaded)";
}

}  // namespace

TEST(CubeLut, AcceptedVariantsOfTheIdentityTable) {
    testutil::TempHome home;
    const std::string bom = "\xEF\xBB\xBF";
    // Lines that are neither a known keyword nor three numbers are skipped, so DOMAIN_MAX 2 2 2
    // does not scale the entries and rows of two or four numbers do not count. The size is
    // compared with the rows only at the end: after "LUT_3D_SIZE 3", which would need 27 rows, the
    // later 2 still fits the 8 given. Dropping the byte 0xFF joins the two halves of the keyword
    // again.
    const std::pair<const char*, std::string> cases[] = {
        {"plain", "LUT_3D_SIZE 2\n" + kIdentityRows},
        {"lower-case keyword", "lut_3d_size 2\n" + kIdentityRows},
        {"title, domain and comments",
         "TITLE \"my look\"\n  # indented comment\n\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n"
         "LUT_3D_INPUT_RANGE 0 1\n\t\nLUT_3D_SIZE 2\n" +
             kIdentityRows},
        {"CR LF and bare CR line ends", "LUT_3D_SIZE 2\r\n0 0 0\r1 0 0\r\n0 1 0\n1 1 0\r0 0 1\r\n1 0 1\n0 1 1\r1 1 1"},
        {"byte-order mark before a comment", bom + "# made by hand\nLUT_3D_SIZE 2\n" + kIdentityRows},
        {"later size line wins", "LUT_3D_SIZE 3\n" + kIdentityRows + "LUT_3D_SIZE 2\n"},
        {"signs, exponents and white space", "  LUT_3D_SIZE\t+2  \n0.0 -0 +0\n1e0 0. .0\n" + kIdentityRows.substr(12)},
        {"undecodable bytes are dropped", "LUT_3D_\xFFSIZE 2\n" + kIdentityRows},
        {"short and long lines ignored", "LUT_3D_SIZE 2\n1 2\n1 2 3 4\n" + kIdentityRows},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        expect_identity(load_cube_lut(write(home, "t.cube", text)));
    }
}

TEST(CubeLut, RefusedFilesGiveTheUserMessage) {
    testutil::TempHome home;
    const std::string msg(kInvalidCubeMessage);
    // Several of these fail by the row count: a comment after the last row makes it five fields,
    // so 7 rows are left where 2 * 2 * 2 = 8 are needed. A byte-order mark on the size line hides
    // the keyword, though it does no harm before a comment. The huge size cubed is 10^27, more
    // than 64 bits hold, so it must not reach a plain multiplication.
    const std::pair<const char*, std::string> cases[] = {
        {"no size line", kIdentityRows},
        {"size zero", "LUT_3D_SIZE 0\n"},
        {"negative size", "LUT_3D_SIZE -2\n" + kIdentityRows},
        {"trailing comment on a row", "LUT_3D_SIZE 2\n" + kIdentityRows.substr(0, 42) + "1 1 1 # white\n"},
        {"one row too many", "LUT_3D_SIZE 2\n" + kIdentityRows + "0 0 0\n"},
        {"one row short", "LUT_3D_SIZE 2\n" + kIdentityRows.substr(6)},
        {"word in the middle field", "LUT_3D_SIZE 2\n" + kIdentityRows.substr(0, 42) + "1 one 1\n"},
        {"1D table", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
        {"byte-order mark glued to the size line", "\xEF\xBB\xBFLUT_3D_SIZE 2\n" + kIdentityRows},
        {"infinity is not a number", "LUT_3D_SIZE 2\n" + kIdentityRows.substr(0, 42) + "inf 1 1\n"},
        {"huge size with few rows", "LUT_3D_SIZE 1000000000\n" + kIdentityRows},
        {"empty file", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(write(home, "bad.cube", text)), msg);
    }
}

TEST(CubeLut, SizeErrorsOfTheirOwn) {
    testutil::TempHome home;
    // A size line with a comment stops reading at that line.
    const std::string at_line = refusal(write(home, "a.cube", "# x\nLUT_3D_SIZE 2 # two\n" + kIdentityRows));
    EXPECT_NE(at_line.find("2번째 줄"), std::string::npos) << at_line;
    EXPECT_NE(refusal(write(home, "b.cube", "LUT_3D_SIZE\n" + kIdentityRows)), "(loaded)");
    // A size of 1 with its three values, or of 66 with all its rows, cannot be built.
    EXPECT_NE(refusal(write(home, "c.cube", "LUT_3D_SIZE 1\n0.5 0.5 0.5\n")), std::string(kInvalidCubeMessage));
    // All 287496 rows are written so that the count agrees with the size, which leaves the size
    // itself as the only reason to refuse.
    std::string big = "LUT_3D_SIZE 66\n";
    for (int i = 0; i < 66 * 66 * 66; ++i) big += "0 0 0\n";
    const std::string too_big = refusal(write(home, "d.cube", big));
    EXPECT_NE(too_big, "(loaded)");
    EXPECT_NE(too_big, std::string(kInvalidCubeMessage));
}

// A size no table can have, or more rows than the largest table holds, ends
// the reading there: the line after it, which would give an error of its own
// (a size that is no integer), is never reached.
TEST(CubeLut, RefusalComesBeforeTheRestIsRead) {
    testutil::TempHome home;
    // Serves as a tripwire: if the reader gets this far, its error says that the size is not an
    // integer, and the loop below looks for that text.
    const std::string never_read = "LUT_3D_SIZE x\n" + kIdentityRows;
    // 65 is the largest size allowed, so this is one row more than the 274625 that any table can
    // hold.
    std::string too_many = "LUT_3D_SIZE 65\n";
    for (int i = 0; i < 65 * 65 * 65 + 1; ++i) too_many += "0 0 0\n";
    const struct {
        const char* name;
        std::string text;
        bool user_message;  // kInvalidCubeMessage, else the size error
    } cases[] = {
        {"size 256 in a short file", "LUT_3D_SIZE 256\n" + never_read, true},
        {"size zero", "LUT_3D_SIZE 0\n" + never_read, true},
        {"size one", "LUT_3D_SIZE 1\n" + never_read, false},
        {"more rows than 65 cubed", too_many + never_read, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = refusal(write(home, "early.cube", c.text));
        EXPECT_EQ(why.find("정수가 아닙니다"), std::string::npos) << why;
        if (c.user_message)
            EXPECT_EQ(why, std::string(kInvalidCubeMessage));
        else
            EXPECT_EQ(why, "3D LUT 크기는 2에서 65 사이여야 합니다: 1");
    }
}

TEST(CubeLut, UnreadableFileIsAFileError) {
    testutil::TempHome home;
    EXPECT_THROW(load_cube_lut(home.file("missing.cube")), std::filesystem::filesystem_error);
    // On Linux a directory can be opened like a file and fails only when it is read, so an error
    // at that later step has to be reported as well.
    EXPECT_THROW(load_cube_lut(home.path()), std::filesystem::filesystem_error);
}

TEST(CubeLut, RoundTripThroughAWrittenFile) {
    testutil::TempHome home;
    const Lut3D grade =
        toolkit::imaging::detail::sample_grade(toolkit::imaging::detail::house_grade(Grade::TealOrange));
    std::string text = "TITLE \"teal orange\"\nLUT_3D_SIZE 17\n";
    char line[96];
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) {
                // The loops nest with red innermost, the row order of the format. Any other
                // nesting would swap axes in the loaded table.
                const auto e = grade.entry(r, g, b);
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", e[0], e[1], e[2]);
                text += line;
            }
    const Lut3D loaded = load_cube_lut(write(home, "teal.cube", text));
    ASSERT_EQ(loaded.size(), 17);
    // The index triple runs along a diagonal, for example (16, 0, 8) at the end, so mixed-up axes
    // would not go unnoticed. Six decimals are off by at most 0.0000005, inside the tolerance.
    for (int i = 0; i < 17; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(loaded.entry(i, 16 - i, i / 2)[size_t(k)], grade.entry(i, 16 - i, i / 2)[size_t(k)], 1e-6);
    const Image img = testutil::make_image(
        64, 4, Mode::RGB, [](int x, int y) { return Color(uint8_t(x * 4), uint8_t(255 - x * 4), uint8_t(y * 80)); });
    // The rounding in the file moves a channel by about 0.0001 of a byte step, too little to show
    // in these pixels, so no difference is allowed.
    EXPECT_TRUE(testutil::images_near(apply_cube_lut(img, loaded), apply_cube_lut(img, grade), 0, "cube_round_trip"));
}

TEST(CubeLut, ApplyKeepsAlphaByTheAlphaRule) {
    testutil::TempHome home;
    const Lut3D id = load_cube_lut(write(home, "id.cube", "LUT_3D_SIZE 2\n" + kIdentityRows));
    std::string clipped = "LUT_3D_SIZE 2\n";
    // All eight corners hold the same values, so the result does not depend on the input colour.
    // Below, -0.5 gives 0, 1.5 gives 255, and 0.25 * 255 = 63.75 is rounded to 64, not cut.
    for (int i = 0; i < 8; ++i) clipped += "-0.5 1.5 0.25\n";
    const Lut3D out_of_range = load_cube_lut(write(home, "clip.cube", clipped));

    // Alpha is 0, 100 and 200. The first pixel shows that colour survives even where the picture
    // is fully transparent.
    const Image rgba = testutil::make_image(3, 1, Mode::RGBA, [](int x, int) {
        return Color(uint8_t(10 + x), uint8_t(100 + x), uint8_t(200 + x), uint8_t(x * 100));
    });
    const Image out = apply_cube_lut(rgba, id);
    EXPECT_TRUE(testutil::images_near(out, rgba, 0, "cube_rgba_identity"));
    EXPECT_EQ(apply_cube_lut(rgba, out_of_range).pixel(2, 0), Color(0, 255, 64, 200));

    Image la(1, 1, Mode::LA, Color(90, 0, 0, 33));
    // The single grey value is spread over three channels before the lookup, and alpha goes round
    // the table.
    EXPECT_EQ(apply_cube_lut(la, id).pixel(0, 0), Color(90, 90, 90, 33));

    Image p(2, 1, Mode::P);
    p.palette() = {10, 20, 30, 40, 50, 60};
    p.set_pixel(1, 0, Color::grey(1));
    // Transparency belongs to a palette index here, so it has to become an alpha value before the
    // indices are replaced by colours.
    p.info().transparency = raster::Transparency{.index = 1};
    const Image pout = apply_cube_lut(p, id);
    EXPECT_EQ(pout.mode(), Mode::RGBA);
    EXPECT_EQ(pout.pixel(0, 0), Color(10, 20, 30, 255));
    EXPECT_EQ(pout.pixel(1, 0).a, 0);

    const Image l(1, 1, Mode::L, Color::grey(77));
    EXPECT_EQ(apply_cube_lut(l, id).pixel(0, 0), Color(77, 77, 77, 255));
    EXPECT_EQ(apply_cube_lut(Image(1, 1, Mode::RGB, Color(1, 2, 3)), id).mode(), Mode::RGBA);
}
