/*
 * Checks the optimiser by running pictures made in memory through it and reading the result in two
 * ways: the program's own decoder proves the pixels unchanged, and small parsers of the PNG layout
 * show which colour type, depth, chunks and row filters were chosen. Pictures come from fixed
 * seeds or formulas, are encoded, in places gain extra chunks, and are then optimised at levels 2,
 * 4 or 6. A parameterised suite covers the stored form; the single tests cover size order,
 * metadata, repeated runs, thread counts, filters and refusals. The parsers do no error handling,
 * so they need well-formed files.
 */
#include "features/optimize/png_optimizer.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/truetype.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using features::optimize::png_optimizer::optimize_from_memory;
using raster::Color;
using raster::Image;
using raster::Mode;

// Each byte goes through uint8_t first, since a plain char may be signed and 0x80 or more would
// then smear ones over the higher bits. The caller must leave four readable bytes from `at` on.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// Walks the chunks from behind the 8-byte signature. A chunk is 12 bytes (length, type, CRC) plus
// its data, so IHDR with 13 data bytes at 8 puts the next chunk at 33. A tail shorter than 12
// bytes ends the walk.
std::vector<std::string> chunk_types(const std::string& png) {
    std::vector<std::string> types;
    for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + be32(png, pos)) types.push_back(png.substr(pos + 4, 4));
    return types;
}

bool has_chunk(const std::string& png, const std::string& type) {
    const auto t = chunk_types(png);
    return std::find(t.begin(), t.end(), type) != t.end();
}

// IHDR has to come first for these fixed offsets: 8 signature bytes, 8 of length and type, then
// width and height of 4 each put the depth at 24 and the colour type at 25.
int bit_depth(const std::string& png) { return uint8_t(png[24]); }
int color_type(const std::string& png) { return uint8_t(png[25]); }

// The file with one more chunk right after IHDR.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data) {
    std::string c;
    // The length is written high byte first and counts the data alone, without type or CRC.
    for (int shift = 24; shift >= 0; shift -= 8) c += char(data.size() >> shift);
    c += type + data;
    // The CRC covers type and data but not the length, hence the skip of 4 bytes. A wrong value
    // here could make a reader reject the file before the behaviour under test is reached.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) c += char(crc >> shift);
    // The signature (8) and the IHDR chunk (12 + 13) end at 33. With repeated calls the chunk
    // added last therefore stands first, and all of them come before the picture data.
    return png.substr(0, 33) + c + png.substr(33);
}

// Every sample of the two files, decoded by the program's own PNG reader.
void expect_same_pixels(const std::string& a, const std::string& b) {
    const Image x = raster::decode(a), y = raster::decode(b);
    // One side may hold 16-bit samples and the other the same picture reduced to 8 bits, so this
    // branch compares the numbers on a common 16-bit scale. Only the first sample of a pixel is
    // read, which suffices for single-channel grey.
    if (x.mode() == Mode::I16 || y.mode() == Mode::I16) {
        ASSERT_EQ(x.size(), y.size());
        for (int yy = 0; yy < x.height(); ++yy)
            for (int xx = 0; xx < x.width(); ++xx) {
                // An 8-bit sample v stands for 257 * v in 16 bits: 255 becomes 65535 and 1 becomes
                // 257, so a reduction passes only if it lost nothing.
                const double scale_x = x.mode() == Mode::I16 ? 1 : 257, scale_y = y.mode() == Mode::I16 ? 1 : 257;
                ASSERT_EQ(x.samples(xx, yy)[0] * scale_x, y.samples(xx, yy)[0] * scale_y) << xx << "," << yy;
            }
        return;
    }
    // The optimiser may change the colour type, so both sides are brought to RGBA before they are
    // compared. Alpha is part of the comparison.
    const Image rx = raster::convert(x, Mode::RGBA), ry = raster::convert(y, Mode::RGBA);
    EXPECT_TRUE(raster::pixels_equal(rx, ry));
    EXPECT_EQ(testutil::max_channel_diff(rx, ry), 0);
}

std::string png_of(const Image& img) { return raster::encode(img, {.format = "PNG"}); }

// Random opaque colours, with `shape` deciding what is stored at each place: it gets x, y and the
// drawn colour and may change or replace it. Three numbers are drawn even where shape discards
// them, so altering one pixel does not shift the noise of the others.
Image noise_rgba(int w, int h, uint32_t seed, std::function<Color(int, int, Color)> shape) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 255);
    return testutil::make_image(w, h, Mode::RGBA, [&](int x, int y) {
        return shape(x, y, Color(uint8_t(v(rng)), uint8_t(v(rng)), uint8_t(v(rng)), 255));
    });
}

// One input and the form it must be stored in. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits and underscores; the picture is built only when the
// test runs, since `make` is a function.
struct Reduction {
    const char* name;
    std::function<Image()> make;
    int color_type;  // of the level-2 result
    // Bits per sample, or per palette index where the colour type is 3.
    int depth;
    bool trns;
};

class Reductions : public ::testing::TestWithParam<Reduction> {};

// Each level must keep the pixels and may not give a larger file than the level before it; the
// first is measured against the input itself. The exact form is asserted at level 2 alone, leaving
// the higher levels held to pixels and size.
TEST_P(Reductions, StoresTheSmallestExactFormAtEveryLevel) {
    const Reduction& r = GetParam();
    const std::string input = png_of(r.make());
    size_t previous = input.size();
    for (int level : {2, 4, 6}) {
        // Adds the level to any failure below, including those raised inside expect_same_pixels,
        // which knows nothing of it.
        SCOPED_TRACE(level);
        const std::string out = optimize_from_memory(input, level);
        expect_same_pixels(input, out);
        EXPECT_LE(out.size(), previous);
        previous = out.size();
        if (level == 2) {
            EXPECT_EQ(color_type(out), r.color_type);
            EXPECT_EQ(bit_depth(out), r.depth);
            EXPECT_EQ(has_chunk(out, "tRNS"), r.trns);
        }
    }
}

// The expected colour types are those of the PNG format: 0 grey, 2 RGB, 3 palette, 4 grey with
// alpha, 6 RGBA. Each picture is shaped so that a smaller form would lose something.
INSTANTIATE_TEST_SUITE_P(
    Crafted, Reductions,
    ::testing::Values(Reduction{"opaque_rgba_to_rgb",
                                [] { return noise_rgba(48, 40, 1, [](int, int, Color c) { return c; }); }, 2, 8, false},
                      Reduction{"grey_rgb_to_grey",
                                [] {
                                    // The first row alone has 64 greys (0, 4, 8 and so on), more
                                    // than the 16 that four bits can tell apart, so 8 bits are
                                    // needed.
                                    return testutil::make_image(64, 32, Mode::RGB, [](int x, int y) {
                                        return Color::grey(uint8_t((x * 4 + y * 7) % 256));
                                    });
                                },
                                0, 8, false},
                      Reduction{"bilevel_to_1_bit",
                                [] {
                                    return testutil::make_image(70, 30, Mode::RGBA, [](int x, int y) {
                                        // Black and white are the two greys a 1-bit sample expands
                                        // to; other pairs of greys would not fit depth 1 without a
                                        // palette.
                                        return Color::grey((x / 3 + y / 5) % 2 ? 255 : 0);
                                    });
                                },
                                0, 1, false},
                      Reduction{"four_greys_to_2_bits",
                                [] {
                                    return testutil::make_image(61, 20, Mode::L, [](int x, int y) {
                                        // 85 * 0..3 gives 0, 85, 170 and 255, exactly the levels
                                        // of a 2-bit grey sample.
                                        return Color::grey(uint8_t(85 * ((x + y) % 4)));
                                    });
                                },
                                0, 2, false},
                      Reduction{"five_colours_to_4_bit_palette",
                                [] {
                                    // Five entries need three bits, and PNG allows palette indices
                                    // of 1, 2, 4 or 8 bits, so the depth is 4.
                                    const Color five[] = {Color(255, 0, 0), Color(0, 128, 0), Color(10, 20, 30),
                                                          Color(250, 250, 5), Color(0, 0, 255)};
                                    return testutil::make_image(50, 50, Mode::RGBA,
                                                                [&](int x, int y) { return five[(x * y) % 5]; });
                                },
                                3, 4, false},
                      Reduction{"two_colours_with_alpha_to_1_bit_palette",
                                [] {
                                    return testutil::make_image(40, 40, Mode::RGBA, [](int x, int y) {
                                        // A palette carries its alpha in tRNS, so the chunk must
                                        // be there although the file has no alpha channel. Two
                                        // entries fit one bit.
                                        return (x + y) % 3 ? Color(200, 30, 30, 255) : Color(0, 0, 0, 0);
                                    });
                                },
                                3, 1, true},
                      Reduction{"binary_alpha_to_rgb_with_key",
                                [] {
                                    return noise_rgba(60, 40, 2, [](int x, int, Color c) {
                                        // The transparent pixels all share one colour, which lets
                                        // a single tRNS key stand for them in an RGB file.
                                        if (x < 10) return Color(1, 2, 3, 0);
                                        // An opaque pixel that happened to have the key's colour
                                        // would turn transparent, ruling the key out, so its red
                                        // is moved to 9.
                                        if (c == Color(1, 2, 3)) c.r = 9;
                                        return c;
                                    });
                                },
                                2, 8, true},
                      Reduction{"hidden_colours_keep_alpha",
                                [] {
                                    // The transparent pixels differ in colour, so no single key
                                    // can mark them, and the comparison reads the colours under
                                    // zero alpha too. The full alpha channel has to stay.
                                    return noise_rgba(50, 30, 3, [](int x, int, Color c) {
                                        if (x % 4 == 0) c.a = 0;  // transparent, each over its own colour
                                        return c;
                                    });
                                },
                                6, 8, false},
                      Reduction{"grey_with_alpha",
                                [] {
                                    return testutil::make_image(64, 64, Mode::LA, [](int x, int y) {
                                        // Grey and alpha vary independently, giving 64 * 64 = 4096
                                        // pairs, far beyond a palette's 256 entries, with many
                                        // partial alphas that a key cannot express.
                                        return Color::grey(uint8_t(x * 4), uint8_t(y * 4));
                                    });
                                },
                                4, 8, false},
                      Reduction{"sixteen_bit_that_fits_8_bits",
                                [] {
                                    Image img(40, 30, Mode::I16);
                                    // The values are multiples of 257, so both bytes of a sample
                                    // are equal (257 is 0x0101) and dropping one is exact. Scaled
                                    // to 8 bits they are not all multiples of 17, so depth 4 does
                                    // not fit.
                                    for (int y = 0; y < 30; ++y)
                                        for (int x = 0; x < 40; ++x)
                                            img.mat().at<uint16_t>(y, x) = uint16_t(257 * ((x * 6 + y) % 256));
                                    return img;
                                },
                                0, 8, false},
                      Reduction{"sixteen_bit_stays",
                                [] {
                                    Image img(40, 30, Mode::I16);
                                    // Here the two bytes differ, as in 1000 = 0x03E8, so 8 bits
                                    // would lose data. The largest value is 39 * 1000 + 29 * 3 =
                                    // 39087, which does not wrap.
                                    for (int y = 0; y < 30; ++y)
                                        for (int x = 0; x < 40; ++x)
                                            img.mat().at<uint16_t>(y, x) = uint16_t(x * 1000 + y * 3);
                                    return img;
                                },
                                0, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Flat panels, outlined boxes and repeated text, which compress well and leave the levels room to
// differ.
Image screenshot() {
    Image img(320, 200, Mode::RGB, Color(246, 247, 250));
    raster::Draw d(img);
    d.rectangle(0, 0, 319, 24, Color(32, 36, 48));
    for (int i = 0; i < 6; ++i) {
        d.rounded_rectangle(12, 34 + 27 * i, 306, 56 + 27 * i, 6, Color(255, 255, 255), Color(229, 234, 241));
        raster::draw_text(img, 20, 38 + 27 * i, "Optimised lines of text 0123", raster::Font::builtin(),
                          {.fill = Color(15, 23, 42)});
    }
    // Drawn last, over the boxes. The 100 x 90 patch gives every pixel its own red and green pair,
    // 9000 colours, so the picture cannot become a palette one.
    for (int y = 100; y < 190; ++y)
        for (int x = 200; x < 300; ++x) img.set_pixel(x, y, Color(uint8_t(x), uint8_t(y), uint8_t(x + y)));
    return img;
}

// Level 4 has to beat level 2 strictly on this picture, while level 6 may merely equal level 4.
TEST(PngOptimizer, HigherLevelsTryHarder) {
    const std::string input = png_of(screenshot());
    const std::string l2 = optimize_from_memory(input, 2), l4 = optimize_from_memory(input, 4),
                      l6 = optimize_from_memory(input, 6);
    EXPECT_LT(l2.size(), input.size());
    EXPECT_LT(l4.size(), l2.size());
    EXPECT_LE(l6.size(), l4.size());
    for (const std::string* out : {&l2, &l4, &l6}) expect_same_pixels(input, *out);
}

TEST(PngOptimizer, KeepsOnlyChunksThatChangeThePicture) {
    // An EXIF block (big-endian TIFF) with one Orientation entry.
    auto exif = [](int orientation) {
        // The lengths are given because the data holds zero bytes, at which a plain literal would
        // end. 19 bytes lead up to the low byte of the 16-bit value, then come two of padding and
        // a zero offset for "no further directory": 26 in all.
        return std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) + char(orientation) +
               std::string("\0\0\0\0\0\0", 6);
    };
    std::string input = png_of(noise_rgba(30, 20, 4, [](int, int, Color c) { return c; }));
    input = with_chunk(input, "tEXt", std::string("Comment\0made by hand", 20));
    input = with_chunk(input, "tIME", std::string("\x07\xe8\x01\x02\x03\x04\x05", 7));
    input = with_chunk(input, "gAMA", std::string("\0\0\xb1\x8f", 4));
    input = with_chunk(input, "pHYs", std::string("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9));

    // Orientation 1 means the picture is shown as stored, so the block changes nothing and goes,
    // along with text and time. Gamma and pixel density affect how the picture is shown, and stay.
    const std::string plain = optimize_from_memory(with_chunk(input, "eXIf", exif(1)), 4);
    EXPECT_TRUE(has_chunk(plain, "gAMA"));
    EXPECT_TRUE(has_chunk(plain, "pHYs"));
    EXPECT_FALSE(has_chunk(plain, "tEXt"));
    EXPECT_FALSE(has_chunk(plain, "tIME"));
    EXPECT_FALSE(has_chunk(plain, "eXIf"));

    // An orientation other than 1 turns the picture in viewers: it stays.
    const std::string turned = optimize_from_memory(with_chunk(input, "eXIf", exif(6)), 4);
    EXPECT_TRUE(has_chunk(turned, "eXIf"));
    // Reading the value back shows the block survived in usable form, beyond its type merely being
    // listed.
    EXPECT_EQ(raster::exif_orientation(raster::decode(turned).info().exif), 6);
}

// A second pass may still find a gain, but at equal size it must return the very same bytes, so
// repeated runs do not rewrite a file for nothing.
TEST(PngOptimizer, GivesBackWhatItCannotImprove) {
    const std::string input = png_of(screenshot());
    const std::string once = optimize_from_memory(input, 4);
    const std::string twice = optimize_from_memory(once, 4);
    EXPECT_LE(twice.size(), once.size());
    if (twice.size() == once.size()) {
        EXPECT_EQ(twice, once);
    }

    // An animated file keeps its frames only as it is.
    const std::string animated = with_chunk(input, "acTL", std::string("\0\0\0\x02\0\0\0\0", 8));
    // The same picture without acTL does shrink, as HigherLevelsTryHarder shows, so the untouched
    // result is due to that chunk.
    EXPECT_EQ(optimize_from_memory(animated, 6), animated);
}

// A picture whose rows make two bands of work (over four mebibytes of
// filtered bytes): shading, edges and noise, some transparency.
Image banded_picture() {
    // At four bytes a pixel this is 1030 * (1 + 4 * 1030) = 4244630 filtered bytes, just above
    // 4194304. The alpha of 128 on the left keeps the picture at four bytes; as RGB it would fall
    // below the mark.
    std::mt19937 rng(9);
    return testutil::make_image(1030, 1030, Mode::RGBA, [&](int x, int y) {
        const int n = int(rng() % 7);
        const bool edge = (x / 50 + y / 30) % 4 == 0;
        return Color(uint8_t(x * 255 / 1030 + n), uint8_t(edge ? 30 : y * 255 / 1030), uint8_t((x ^ y) & 0xF0),
                     uint8_t(x < 40 ? 128 : 255));
    });
}

// The same file whatever the threads and however the jobs finish: the work
// is cut by the picture, never by the machine, and equal sizes go by order.
// Level 2 on a picture of two bands; level 4 on a small picture, where two
// finalists' coders finish in any order.
TEST(PngOptimizer, WritesTheSameFileOnOneThreadAndOnMany) {
    // The thread count belongs to the whole process, so the old value is put back after each round
    // for the tests that follow.
    const int threads = cv::getNumThreads();
    for (const auto& [input, level] : {std::pair{png_of(banded_picture()), 2}, std::pair{png_of(screenshot()), 4}}) {
        cv::setNumThreads(1);
        const std::string alone = optimize_from_memory(input, level);
        // At least four threads even on a small machine, or both runs could be the same
        // single-threaded one.
        cv::setNumThreads(std::max(4, threads));
        const std::string spread = optimize_from_memory(input, level), again = optimize_from_memory(input, level);
        cv::setNumThreads(threads);
        // Without a real gain the input could have come back unchanged, and the equalities below
        // would hold without testing anything.
        EXPECT_LT(alone.size(), input.size()) << level;
        EXPECT_EQ(spread, alone) << level;
        EXPECT_EQ(again, alone) << level;
        expect_same_pixels(input, spread);
    }
}

// The inflated picture data of a PNG: every row behind its filter byte.
std::string inflated_rows(const std::string& png) {
    // The compressed stream may be split over several IDAT chunks at any byte, so the pieces are
    // joined before inflating.
    std::string idat;
    for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + be32(png, pos))
        if (png.compare(pos + 4, 4, "IDAT") == 0) idat += png.substr(pos + 8, be32(png, pos));
    std::string out;
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(idat.data());
    z.avail_in = uInt(idat.size());
    char buf[65536];
    int rc = Z_OK;
    // Z_OK means more is to come. The loop ends on Z_STREAM_END, or on an error such as
    // Z_BUF_ERROR when the data stops short, which the check after it reports.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

// The filter type (0..4) whose residuals have the smallest sum of absolute
// values, read as signed bytes, lowest type first among equals; the filters
// as the PNG format defines them.
int least_sum_filter(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp) {
    int best = 0;
    // Negative means no filter has been measured yet, so type 0 is always taken first.
    long best_sum = -1;
    for (int f = 0; f < 5; ++f) {
        long sum = 0;
        for (size_t i = 0; i < n; ++i) {
            // Neighbours left of the row count as zero. `prev` must hold n bytes, all zero for the
            // top row.
            const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            if (f == 1) pred = a;
            if (f == 2) pred = b;
            if (f == 3) pred = (a + b) / 2;
            if (f == 4) {
                // Paeth: the neighbour nearest to a + b - c wins, ties going to a, then b. With a
                // = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c is
                // taken.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps to a byte and is read as signed: 2 predicted as 4 gives 254,
            // that is -2, and adds 2 to the sum.
            sum += std::abs(int(int8_t(uint8_t(cur[i] - pred))));
        }
        if (best_sum < 0 || sum < best_sum) best = f, best_sum = sum;
    }
    return best;
}

// Rows of two kinds, each with one filter that leaves far less than the
// others: a colour ramp whose slopes change from ramp to ramp (Sub leaves
// the slopes), and a copy of the row above (Up leaves zeros). The picture is
// over four mebibytes of rows, so its rows are chosen in more than one band;
// every row, the last of each band included, carries the filter a least-sum
// choice gives it.
TEST(PngOptimizer, FiltersEveryRowByItsOwnBestFilter) {
    // 3700 rows of 1 + 1200 bytes make 4443700, above four mebibytes.
    const int w = 400, h = 3700;
    const Image img = testutil::make_image(w, h, Mode::RGB, [](int x, int y) {
        const int ramp = y / 2;  // rows 2k and 2k + 1 show ramp k
        // The periods 5, 7 and 11 give neighbouring ramps different slopes in all three channels,
        // so Up does poorly on the first row of a pair.
        const int sr = 1 + ramp % 5, sg = 2 + ramp % 7, sb = 3 + ramp % 11;
        return Color(uint8_t(ramp * 13 + x * sr), uint8_t(ramp * 29 + x * sg), uint8_t(ramp * 7 + x * sb));
    });
    const std::string input = raster::encode(img, {.format = "PNG", .compress_level = 1});
    const std::string out = optimize_from_memory(input, 2);
    expect_same_pixels(input, out);
    // These must hold before the rows are cut up: the row length and the 3-byte pixel distance
    // below assume 8-bit RGB.
    ASSERT_EQ(color_type(out), 2);
    ASSERT_EQ(bit_depth(out), 8);
    const size_t rb = size_t(w) * 3;
    const std::string rows = inflated_rows(out);
    ASSERT_EQ(rows.size(), (rb + 1) * size_t(h));
    const auto* data = reinterpret_cast<const uint8_t*>(rows.data());
    // PNG treats the row above the first as zeros.
    std::vector<uint8_t> prev(rb, 0), cur(rb);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (size_t x = 0; x < rb; ++x) {
            // The expected filter is worked out from the source picture, not from the file under
            // test.
            const Color c = img.pixel(int(x / 3), y);
            cur[x] = x % 3 == 0 ? c.r : x % 3 == 1 ? c.g : c.b;
        }
        const int expected = least_sum_filter(cur.data(), prev.data(), rb, 3);
        // Guards the test's own premise: if the picture no longer favoured Sub and Up in turn, a
        // match further down would say little.
        EXPECT_EQ(expected, y % 2 == 0 ? 1 : 2) << "row " << y;  // the rows as they were made
        const int used = data[size_t(y) * (rb + 1)];
        // Every mismatch is counted, but only the first five are printed.
        if (used != expected && ++wrong <= 5)
            ADD_FAILURE() << "row " << y << ": filter " << used << ", not " << expected;
        // Filters predict from the unfiltered bytes of the row above, so those are what is carried
        // on.
        prev = cur;
    }
    EXPECT_EQ(wrong, 0);
}

// A foreign signature, a file cut in half and empty input all have to end in raster::Error, not in
// a result or another exception.
TEST(PngOptimizer, RefusesWhatIsNotAPng) {
    const std::string png = png_of(screenshot());
    EXPECT_THROW(optimize_from_memory("GIF89a not a png", 2), raster::Error);
    EXPECT_THROW(optimize_from_memory(png.substr(0, png.size() / 2), 2), raster::Error);
    EXPECT_THROW(optimize_from_memory("", 2), raster::Error);
}

}  // namespace
