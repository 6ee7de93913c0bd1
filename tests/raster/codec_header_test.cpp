// The header reader on the formats whose size lies past a fixed place: Netpbm
// text headers and BigTIFF directories (icons: codec_ico_test).
#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/grey_tiff.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <optional>
#include <string>
#include <vector>

using namespace raster;

namespace {

// Every sample is 99 and uncompressed: only the size and the orientation tag matter to these
// tests.
void write_bigtiff(const std::filesystem::path& path, uint32_t w, uint32_t h, uint16_t orientation) {
    testutil::write_grey_tiff(path, w, h, orientation, COMPRESSION_NONE, [](uint32_t, uint32_t) { return uint8_t(99); },
                              true);
}

}  // namespace

// Headers with a readable size come first, then files whose size can't be told, which must give no
// value rather than a wrong one.
TEST(HeaderSize, NetpbmAndBigTiffHeaders) {
    testutil::TempHome home;
    // The separators vary on purpose: newline, tab, double space, and a comment ended by a bare
    // carriage return. "raw bits.pbm" has no pixel data at all, so its 16000 x 11000 can only come
    // from the header.
    const struct {
        const char* name;
        std::string bytes;
        int64_t width, height;
    } cases[] = {
        {"bits.pbm", "P1\n7 5\n" + std::string(35, '0'), 7, 5},
        {"raw bits.pbm", "P4 16000 11000\n", 16000, 11000},
        {"grey.pgm", "P2\t12  34\n255\n", 12, 34},
        {"comments.pgm", "P5\n# made by hand\n#another\r13377\n# between\n13377 255\n", 13377, 13377},
        {"colour.ppm", "P6 3\n2 255\n" + std::string(18, 'x'), 3, 2},
        {"text colour.ppm", "P3\n1 1\n255\n1 2 3\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(home.file(c.name), c.bytes);
        const std::optional<HeaderSize> size = read_header_size(home.file(c.name));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        // Netpbm has no orientation field, so nothing can be turned.
        EXPECT_FALSE(size->turned);
    }

    write_bigtiff(home.file("big.tif"), 37, 23, ORIENTATION_TOPLEFT);
    // This orientation swaps the sides when the picture is shown upright.
    write_bigtiff(home.file("big turned.tif"), 41, 9, ORIENTATION_RIGHTTOP);
    const std::optional<HeaderSize> big = read_header_size(home.file("big.tif")),
                                    turned = read_header_size(home.file("big turned.tif"));
    ASSERT_TRUE(big && turned);
    EXPECT_EQ(std::pair(big->width, big->height), std::pair(int64_t(37), int64_t(23)));
    EXPECT_FALSE(big->turned);
    // The size stays as stored, 41 x 9 and not 9 x 41; the turned flag alone tells the caller that
    // the sides swap.
    EXPECT_EQ(std::pair(turned->width, turned->height), std::pair(int64_t(41), int64_t(9)));
    EXPECT_TRUE(turned->turned);

    // What the header reader states is what the decoder hands over.
    for (const char* name : {"big.tif", "colour.ppm"})
        EXPECT_EQ(decode_file(home.file(name)).size(),
                  cv::Size(int(read_header_size(home.file(name))->width), int(read_header_size(home.file(name))->height)))
            << name;

    // In turn: a header that ends before its numbers, a word in place of a number, a zero width, a
    // 40-digit width that no 64-bit integer holds (at most 19 digits), and the P7 form with its
    // named fields.
    const struct {
        const char* name;
        std::string bytes;
    } unknown[] = {
        {"no size.pgm", "P5\n# nothing else\n"},
        {"letters.pgm", "P5 twelve 3 255\n"},
        {"zero wide.ppm", "P6 0 3 255\n"},
        {"digits without end.pgm", "P2 " + std::string(40, '9') + " 2\n"},
        {"seven.pam", "P7\nWIDTH 2\nHEIGHT 1\n"},
    };
    for (const auto& c : unknown) {
        write_file(home.file(c.name), c.bytes);
        // EXPECT rather than ASSERT, so one failing case doesn't hide the rest.
        EXPECT_FALSE(read_header_size(home.file(c.name))) << c.name;
    }
}
