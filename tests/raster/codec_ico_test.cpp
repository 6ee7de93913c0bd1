// Windows icons: the directory read by the codec, PNG entries through the
// program's own PNG decoder, bitmap entries checked before Qt reads them.
#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace raster;

namespace {

void put_le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xff);
}

struct Entry {
    int dir_width = 0, dir_height = 0;  // as the directory states them (0: 256)
    int bits = 32;
    std::string data;
};

// An icon file of the entries in the order given, their data after the directory.
std::string ico(const std::vector<Entry>& entries) {
    std::string out;
    put_le(out, 0, 2);
    put_le(out, 1, 2);
    put_le(out, uint32_t(entries.size()), 2);
    uint32_t at = 6 + 16 * uint32_t(entries.size());
    for (const Entry& e : entries) {
        put_le(out, uint32_t(e.dir_width & 0xff), 1);
        put_le(out, uint32_t(e.dir_height & 0xff), 1);
        put_le(out, 0, 2);
        put_le(out, 1, 2);
        put_le(out, uint32_t(e.bits), 2);
        put_le(out, uint32_t(e.data.size()), 4);
        put_le(out, at, 4);
        at += uint32_t(e.data.size());
    }
    for (const Entry& e : entries) out += e.data;
    return out;
}

// The 40-byte header of a bitmap entry of w x h (stored twice as high, for the mask).
std::string dib_header(int32_t w, int32_t h, int bits, uint32_t colours = 0) {
    std::string d;
    put_le(d, 40, 4);
    put_le(d, uint32_t(w), 4);
    put_le(d, uint32_t(2 * h), 4);
    put_le(d, 1, 2);
    put_le(d, uint32_t(bits), 2);
    d += std::string(16, '\0');
    put_le(d, colours, 4);
    put_le(d, 0, 4);
    return d;
}

// A 32-bit bitmap entry: BGRA rows bottom up, then an all-opaque mask.
// Pixel (x, y) is (10x + y, 100 + y, 200, 255 - 40x).
std::string bgra_entry(int w, int h) {
    std::string d = dib_header(w, h, 32);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            d += char(200);
            d += char(100 + y);
            d += char(10 * x + y);
            d += char(255 - 40 * x);
        }
    d += std::string(size_t((w + 31) / 32 * 4 * h), '\0');
    return d;
}

// An 8-bit bitmap entry of a four-colour table; pixel (x, y) takes colour
// (x + y) % 4, and the mask makes (0, 0) transparent.
std::string indexed_entry(int w, int h) {
    std::string d = dib_header(w, h, 8, 4);
    // Stored blue, green, red, 0: as little-endian words 0x00RRGGBB.
    for (const uint32_t rgb : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu}) put_le(d, rgb, 4);  // black, red, green, blue
    const int stride = (w + 3) / 4 * 4, mask_stride = (w + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) d += char((x + y) % 4);
        d += std::string(size_t(stride - w), '\0');
    }
    for (int y = h - 1; y >= 0; --y) {
        std::string row(size_t(mask_stride), '\0');
        if (y == 0) row[0] = char(0x80);
        d += row;
    }
    return d;
}

}  // namespace

TEST(Ico, TheLargestEntryIsDecodedWhateverItsPlaceOrKind) {
    // 32 x 32 stored as PNG, 16 x 16 as a bitmap.
    const Image big = testutil::make_image(32, 32, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 8), uint8_t(y * 8), 77, uint8_t(255 - x));
    });
    const Entry png{32, 32, 32, encode(big, {.format = "PNG"})}, bmp{16, 16, 32, bgra_entry(16, 16)};
    for (const std::string& file : {ico({bmp, png}), ico({png, bmp})}) {
        const Image img = decode(file);
        ASSERT_EQ(img.size(), cv::Size(32, 32));
        ASSERT_EQ(img.mode(), Mode::RGBA);
        EXPECT_EQ(img.info().format, "ICO");
        for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{5, 27}})
            EXPECT_EQ(img.pixel(x, y), Color(uint8_t(x * 8), uint8_t(y * 8), 77, uint8_t(255 - x)));
    }
    // Of two entries of one size the deeper one; a directory size of 0 stands for 256.
    const Entry deep{0, 0, 32, bgra_entry(3, 2)}, shallow{0, 0, 8, indexed_entry(5, 4)};
    EXPECT_EQ(decode(ico({shallow, deep})).size(), cv::Size(3, 2));
    EXPECT_EQ(decode(ico({png, Entry{0, 0, 8, indexed_entry(5, 4)}})).size(), cv::Size(5, 4));
}

TEST(Ico, BitmapEntriesKeepTheirColoursAndMask) {
    const Image bgra = decode(ico({Entry{3, 2, 32, bgra_entry(3, 2)}}));
    ASSERT_EQ(bgra.size(), cv::Size(3, 2));
    ASSERT_EQ(bgra.mode(), Mode::RGBA);
    // Qt's reader goes through premultiplied samples: a colour under partial
    // alpha may come back one step off.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Color c = bgra.pixel(x, y);
            EXPECT_NEAR(c.r, 10 * x + y, 1) << x << "," << y;
            EXPECT_NEAR(c.g, 100 + y, 1) << x << "," << y;
            EXPECT_NEAR(c.b, 200, 1) << x << "," << y;
            EXPECT_EQ(c.a, 255 - 40 * x) << x << "," << y;
        }

    const Image indexed = decode(ico({Entry{5, 4, 8, indexed_entry(5, 4)}}));
    ASSERT_EQ(indexed.size(), cv::Size(5, 4));
    ASSERT_EQ(indexed.mode(), Mode::RGBA);
    const Color table[] = {Color(0, 0, 0), Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255)};
    EXPECT_EQ(indexed.pixel(0, 0).a, 0);
    for (auto [x, y] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{4, 3}, std::pair{3, 2}}) {
        const Color c = indexed.pixel(x, y), want = table[(x + y) % 4];
        EXPECT_EQ(c, Color(want.r, want.g, want.b, 255)) << x << "," << y;
    }
}

TEST(Ico, HeaderSizeIsTheDecodedEntrysOwn) {
    testutil::TempHome home;
    const struct {
        const char* name;
        std::string bytes;
        int64_t width, height;
    } cases[] = {
        // The entry's own header decides, not the directory's byte-wide sizes.
        {"png entry.ico", ico({Entry{16, 16, 32, testutil::png_bytes(300, 200)}}), 300, 200},
        {"bitmap entry.ico", ico({Entry{0, 0, 32, bgra_entry(40, 24)}}), 40, 24},
        {"the largest of three.ico",
         ico({Entry{16, 16, 32, bgra_entry(16, 16)}, Entry{0, 0, 8, indexed_entry(5, 4)}, Entry{32, 32, 32, bgra_entry(32, 32)}}), 5, 4},
        {"large bitmap header alone.ico", ico({Entry{0, 0, 32, dib_header(13377, 13377, 32)}}), 13377, 13377},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(home.file(c.name), c.bytes);
        const std::optional<HeaderSize> size = read_header_size(home.file(c.name));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_FALSE(size->turned);
        if (c.width < 1000) {
            EXPECT_EQ(decode(c.bytes).size(), cv::Size(int(c.width), int(c.height)));
        }
    }
    std::string cursor = ico({Entry{4, 4, 32, bgra_entry(4, 4)}});
    cursor[2] = 2;
    const std::string whole = ico({Entry{4, 4, 32, bgra_entry(4, 4)}});
    for (const std::string& bytes : {cursor, whole.substr(0, 4) + std::string(2, '\0'), whole.substr(0, 22)}) {
        write_file(home.file("unknown.ico"), bytes, WriteMode::Replace);
        EXPECT_FALSE(read_header_size(home.file("unknown.ico")));
    }
}
