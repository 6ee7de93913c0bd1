#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/depth.h"

#include "support/camera_exif.h"
#include "support/libjpeg_writer.h"
#include "support/test_util.h"

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <zlib.h>

using namespace raster;
using testutil::make_image;

namespace {

Image gradient(Mode mode, int w = 13, int h = 7) {
    return make_image(w, h, mode, [](int x, int y) {
        return Color(uint8_t(x * 19), uint8_t(y * 31), uint8_t((x * y * 7) & 255), uint8_t(40 + x * 15));
    });
}

Image palette_image() {
    Image p = make_image(9, 5, Mode::P, [](int x, int y) { return Color::grey(uint8_t((x + y) % 5)); });
    p.palette() = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50};
    return p;
}

std::string exif_block(std::optional<int> orientation, const char* make = "Pindo") {
    Exiv2::ExifData d;
    d["Exif.Image.Make"] = make;
    if (orientation) d["Exif.Image.Orientation"] = uint16_t(*orientation);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, d);
    return std::string(blob.begin(), blob.end());
}

std::string exif_make(const std::string& exif) {
    Exiv2::ExifData d;
    Exiv2::ExifParser::decode(d, reinterpret_cast<const Exiv2::byte*>(exif.data()), uint32_t(exif.size()));
    auto it = d.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    return it == d.end() ? std::string() : it->toString();
}

void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// An ICC profile libpng accepts: a header, an empty tag table and filler,
// `size` bytes long (large ones need several JPEG markers).
std::string icc_profile(const char* space, size_t size) {
    std::string p(size, '\0');
    put_be32(p, 0, uint32_t(size));
    put_be32(p, 8, 0x02100000);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    put_be32(p, 68, 0x0000F6D6);
    put_be32(p, 72, 0x00010000);
    put_be32(p, 76, 0x0000D32D);
    for (size_t i = 132; i < size; ++i) p[i] = char(i * 7);
    return p;
}

std::string png_chunk(const char* type, const std::string& data) {
    std::string c(4, '\0');
    put_be32(c, 0, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    std::string crc(4, '\0');
    put_be32(crc, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c + body + crc;
}

// A `w` x `h` PNG of colour type `color` whose pixels' samples are given at the
// file's own `depth` (packed from the high bit below 8 bits, big-endian at 16),
// with `key` as its tRNS colour.
std::string keyed_png(int w, int h, int color, int depth, const std::vector<std::vector<int>>& pixels,
                      const std::vector<int>& key) {
    std::string ihdr(13, '\0');
    put_be32(ihdr, 0, uint32_t(w));
    put_be32(ihdr, 4, uint32_t(h));
    ihdr[8] = char(depth), ihdr[9] = char(color);
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        uint32_t bits = 0;
        int held = 0;
        for (int x = 0; x < w; ++x)
            for (int v : pixels[size_t(y * w + x)]) {
                if (depth == 16) {
                    raw += char(v >> 8), raw += char(v & 0xFF);
                    continue;
                }
                bits = bits << depth | uint32_t(v), held += depth;
                if (held == 8) raw += char(bits), bits = 0, held = 0;
            }
        if (held > 0) raw += char(bits << (8 - held));
    }
    std::string z(compressBound(uLong(raw.size())), '\0');
    uLongf zlen = uLongf(z.size());
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(zlen);
    std::string trns;
    for (int v : key) trns += char(v >> 8), trns += char(v & 0xFF);
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("tRNS", trns) + png_chunk("IDAT", z) +
           png_chunk("IEND", "");
}

// A four-band JPEG as Photoshop writes one, by libjpeg: the ink stored
// inverted (255 is no ink) under the Adobe marker that says so, as CMYK or,
// with the colour transform, as YCCK. At quality 100, so that flat 16 x 16
// blocks come back within a level or two.
// `marked` false leaves the marker out, as a few other writers do.
std::string adobe_jpeg(const Image& ink, J_COLOR_SPACE stored, bool marked = true) {
    return testutil::libjpeg_encode(
        ink.width(), ink.height(), 4, JCS_CMYK,
        [&](jpeg_compress_struct& c) {
            jpeg_set_colorspace(&c, stored);
            jpeg_set_quality(&c, 100, TRUE);
            c.write_Adobe_marker = marked ? TRUE : FALSE;
        },
        [&](int y, JSAMPLE* row) {
            const uint8_t* s = ink.row(y);
            for (int i = 0; i < ink.width() * 4; ++i) row[i] = JSAMPLE(255 - s[i]);
        });
}

// The Adobe marker's colour transform (0: none, CMYK; 2: YCCK), or -1 without one.
int adobe_transform(const std::string& jpeg) {
    const size_t at = jpeg.find("Adobe");
    return at == std::string::npos || at + 11 >= jpeg.size() ? -1 : uint8_t(jpeg[at + 11]);
}

// Inks in flat 16 x 16 blocks, three across and two down, and the light each
// lets through, (255 - C)(255 - K) / 255 rounded, worked out by hand.
struct InkBlock {
    Color ink, rgb;
};
const InkBlock kInkBlocks[] = {
    {Color(0, 0, 0, 0), Color(255, 255, 255)},    {Color(0, 129, 129, 128), Color(127, 63, 63)},
    {Color(200, 50, 0, 60), Color(42, 157, 195)}, {Color(100, 100, 100, 200), Color(33, 33, 33)},
    {Color(30, 90, 160, 0), Color(225, 165, 95)}, {Color(255, 255, 255, 255), Color(0, 0, 0)},
};
Image ink_blocks() {
    return make_image(48, 32, Mode::CMYK, [](int x, int y) { return kInkBlocks[size_t(y / 16 * 3 + x / 16)].ink; });
}

int gif_write(GifFileType* gif, const GifByteType* buf, int len) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), size_t(len));
    return len;
}

// Two 4 x 3 frames: the first all index 1, the second all index 2.
std::string animated_gif() {
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {9, 9, 9}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 3, 8, 0, map);
    for (int frame = 0; frame < 2; ++frame) {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 10;
        gcb.TransparentColor = 3;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, 4, 3, false, nullptr);
        GifPixelType line[4];
        std::fill(line, line + 4, GifPixelType(frame + 1));
        line[3] = 3;
        for (int y = 0; y < 3; ++y) EGifPutLine(gif, line, 4);
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

TEST(Codec, LosslessRoundTripsKeepModeAndPixels) {
    struct Case {
        const char* format;
        Mode mode;
    };
    const Case cases[] = {
        {"PNG", Mode::L},   {"PNG", Mode::LA},  {"PNG", Mode::RGB}, {"PNG", Mode::RGBA}, {"PNG", Mode::One},
        {"PNG", Mode::I16}, {"PNG", Mode::P},   {"BMP", Mode::RGB}, {"BMP", Mode::P},    {"BMP", Mode::L},
        {"BMP", Mode::One}, {"TIFF", Mode::RGB}, {"TIFF", Mode::RGBA}, {"TIFF", Mode::L}, {"TIFF", Mode::LA},
        {"TIFF", Mode::P},  {"TIFF", Mode::One}, {"TIFF", Mode::I16}, {"TIFF", Mode::CMYK}, {"GIF", Mode::P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::string(mode_name(c.mode)));
        Image img = c.mode == Mode::P ? palette_image() : gradient(c.mode);
        if (c.mode == Mode::One) img = make_image(11, 3, Mode::One, [](int x, int y) { return Color::grey((x + y) % 3 ? 255 : 0); });
        if (c.mode == Mode::I16) img.mat().at<uint16_t>(2, 3) = 60000;
        // PNG's best compression rewrites the image data afterwards: both ways must read back the same.
        for (const bool optimize : {false, true}) {
            if (optimize && std::string(c.format) != "PNG") continue;
            SCOPED_TRACE(optimize ? "best compression" : "default compression");
            const Image back = decode(encode(img, {.format = c.format, .optimize = optimize}));
            EXPECT_EQ(back.info().format, c.format);
            ASSERT_EQ(back.mode(), c.mode);
            if (c.mode == Mode::P) {
                // The palette may be padded; the colours of the pixels must match.
                EXPECT_TRUE(pixels_equal(convert(back, Mode::RGB), convert(img, Mode::RGB)));
            } else {
                EXPECT_TRUE(pixels_equal(back, img));
            }
        }
    }
}

// The best PNG compression is never larger than zlib's level 9 over the same
// filtered rows, on a noisy photo-like picture, a flat screenshot-like one and
// a transparent one, and keeps the metadata chunks.
TEST(Codec, BestPngCompressionIsNoLargerThanZlibNine) {
    std::mt19937 rng(3);
    const Image photo = make_image(300, 200, Mode::RGBA, [&](int x, int y) {
        const int n = int(rng() % 13) - 6;
        return Color(uint8_t(std::clamp(x * 255 / 300 + n, 0, 255)), uint8_t(std::clamp(y + n, 0, 255)),
                     uint8_t(std::clamp(128 + ((x / 30 + y / 30) % 2) * 60 + n, 0, 255)), 255);
    });
    const Image flat = make_image(300, 200, Mode::RGBA, [](int x, int y) {
        const bool mark = y > 20 && y % 14 < 8 && (x * 7 + y * 3) % 23 < 9;
        return y < 20 ? Color(uint8_t(60 + x / 3), uint8_t(60 + x / 3), 200, 255) : Color::grey(mark ? 30 : 245);
    });
    Image cut = photo.clone();
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
            if ((x - 150) * (x - 150) + (y - 100) * (y - 100) > 80 * 80) cut.row(y)[4 * x + 3] = 0;
    for (const Image* img : std::initializer_list<const Image*>{&photo, &flat, &cut}) {
        Image tagged = *img;
        tagged.info().exif = exif_block(6);
        tagged.info().icc = icc_profile("RGB ", 3000);
        const std::string best = encode(tagged, {.format = "PNG", .optimize = true});
        EXPECT_LE(best.size(), encode(tagged, {.format = "PNG", .compress_level = 9}).size());
        const Image back = decode(best);
        EXPECT_TRUE(pixels_equal(back, *img));
        EXPECT_EQ(exif_orientation(back.info().exif), 6);
        EXPECT_EQ(back.info().icc, tagged.info().icc);
    }
}

// A picture past 2 MiB of filtered rows is deflated in pieces on several
// threads, each piece primed with the bytes just before it: rows that repeat
// a few rows further down match across every cut, so a piece primed from any
// other bytes decodes to other pixels. Every level and the best compression.
TEST(Codec, PngDeflatedInPiecesOnThreadsRoundTrips) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(4);
    std::mt19937 rng(9);
    std::vector<Color> rows(7 * 1024);
    for (Color& c : rows) c = Color(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
    // Seven random rows over and over: each row is filtered as the one seven
    // rows (21 KiB, inside the window) before it.
    const Image img = make_image(1024, 1100, Mode::RGB, [&](int x, int y) { return rows[(y % 7) * 1024 + x]; });
    ASSERT_GT(int64_t(img.width()) * 3 * img.height(), int64_t(2) << 20);
    for (const EncodeOptions& o : {EncodeOptions{.format = "PNG", .optimize = true},
                                   EncodeOptions{.format = "PNG", .compress_level = 1},
                                   EncodeOptions{.format = "PNG"}}) {
        SCOPED_TRACE(o.optimize ? 10 : o.compress_level);
        const std::string png = encode(img, o);
        // The repeats must have been found, across the cuts as well.
        EXPECT_LT(png.size(), size_t(img.width()) * 3 * img.height() / 8);
        EXPECT_TRUE(pixels_equal(decode(png), img));
    }
    cv::setNumThreads(threads);
}

TEST(Codec, WebpLosslessIsExactAndLossyIsClose) {
    const Image rgba = gradient(Mode::RGBA, 31, 17);
    const Image back = decode(encode(rgba, {.format = "WEBP", .quality = 100, .lossless = true}));
    EXPECT_EQ(back.mode(), Mode::RGBA);
    EXPECT_TRUE(pixels_equal(back, rgba));

    const Image rgb = make_image(64, 48, Mode::RGB, [](int x, int y) { return Color(uint8_t(x * 4), uint8_t(y * 5), 90); });
    const Image lossy = decode(encode(rgb, {.format = "WEBP", .quality = 90}));
    EXPECT_EQ(lossy.mode(), Mode::RGB);
    EXPECT_LE(testutil::max_channel_diff(lossy, rgb), 24);
}

TEST(Codec, JpegKeepsModesWithinLossAndHonoursOptions) {
    const Image rgb = make_image(40, 24, Mode::RGB, [](int x, int y) { return Color(uint8_t(x * 6), uint8_t(y * 10), 128); });
    for (int sub : {-1, 0, 1, 2})
        for (bool progressive : {false, true}) {
            const Image back = decode(encode(rgb, {.format = "JPEG", .quality = 95, .optimize = true,
                                                   .progressive = progressive, .subsampling = sub}));
            EXPECT_EQ(back.mode(), Mode::RGB);
            EXPECT_LE(testutil::max_channel_diff(back, rgb), 12) << sub << progressive;
        }
    const Image grey = decode(encode(convert(rgb, Mode::L), {.format = "JPEG", .quality = 95}));
    EXPECT_EQ(grey.mode(), Mode::L);
    // CMYK is stored inverted with an Adobe marker and reads back as the same ink.
    const Image cmyk = make_image(16, 16, Mode::CMYK, [](int x, int y) { return Color(uint8_t(x * 16), 40, uint8_t(y * 16), 10); });
    const Image cmyk_back = decode(encode(cmyk, {.format = "JPEG", .quality = 100, .subsampling = 0}));
    EXPECT_EQ(cmyk_back.mode(), Mode::CMYK);
    EXPECT_LE(testutil::max_channel_diff(cmyk_back, cmyk), 6);

    EXPECT_LT(encode(rgb, {.format = "JPEG", .quality = 20}).size(), encode(rgb, {.format = "JPEG", .quality = 95}).size());
    EXPECT_THROW(encode(gradient(Mode::RGBA), {.format = "JPEG"}), Error);
    EXPECT_THROW(encode(rgb, {.format = "XYZ"}), Error);
}

// Four-band JPEGs open with the colours their ink shows, stored as CMYK or as
// YCCK, with the inverted ink turned back; a CMYK file without the Adobe
// marker is taken as inverted too, as Pillow and ImageMagick take it.
TEST(Codec, AdobeCmykAndYcckJpegsShowTheirInksColours) {
    struct Case {
        J_COLOR_SPACE stored;
        bool marked;
        int transform;
    };
    for (const Case& c : {Case{JCS_CMYK, true, 0}, Case{JCS_YCCK, true, 2}, Case{JCS_CMYK, false, -1}}) {
        SCOPED_TRACE(c.stored == JCS_CMYK ? (c.marked ? "CMYK" : "CMYK without the marker") : "YCCK");
        const std::string jpeg = adobe_jpeg(ink_blocks(), c.stored, c.marked);
        ASSERT_EQ(adobe_transform(jpeg), c.transform);
        const Image ink = decode(jpeg);
        ASSERT_EQ(ink.mode(), Mode::CMYK);
        ASSERT_EQ(ink.size(), cv::Size(48, 32));
        const Image rgb = convert(ink, Mode::RGB);
        for (int b = 0; b < 6; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const int x = b % 3 * 16 + 8, y = b / 3 * 16 + 8;
            const Color want = kInkBlocks[b].ink, got = ink.pixel(x, y);
            EXPECT_NEAR(got.r, want.r, 2);
            EXPECT_NEAR(got.g, want.g, 2);
            EXPECT_NEAR(got.b, want.b, 2);
            EXPECT_NEAR(got.a, want.a, 2);
            const Color light = rgb.pixel(x, y);
            EXPECT_NEAR(light.r, kInkBlocks[b].rgb.r, 2);
            EXPECT_NEAR(light.g, kInkBlocks[b].rgb.g, 2);
            EXPECT_NEAR(light.b, kInkBlocks[b].rgb.b, 2);
        }
    }
}

TEST(Codec, MetadataSurvivesEachFormat) {
    Image img = gradient(Mode::RGB, 20, 10);
    img.info().exif = exif_block(3);
    // Large enough that JPEG must split it over several APP2 markers.
    const std::string big_icc = icc_profile("RGB ", 150000);
    for (const char* fmt : {"JPEG", "PNG", "WEBP", "TIFF"}) {
        SCOPED_TRACE(fmt);
        img.info().icc = big_icc;
        const Image back = decode(encode(img, {.format = fmt, .dpi = std::array<double, 2>{300, 150}}));
        const bool tiff = std::string(fmt) == "TIFF";  // TIFF keeps ICC and resolution only
        if (!tiff) {
            EXPECT_EQ(exif_make(back.info().exif), "Pindo");
            EXPECT_EQ(exif_orientation(back.info().exif), 3);
        }
        EXPECT_EQ(back.info().icc, img.info().icc);
        if (std::string(fmt) != "WEBP") {
            ASSERT_TRUE(back.info().dpi);
            EXPECT_NEAR((*back.info().dpi)[0], 300, 0.01);
            EXPECT_NEAR((*back.info().dpi)[1], 150, 0.02);  // 5906 pixels per metre
        }
        const Image bare = decode(encode(img, {.format = fmt, .write_exif = false, .write_icc = false}));
        if (!tiff) {
            EXPECT_TRUE(bare.info().exif.empty());
        }
        EXPECT_TRUE(bare.info().icc.empty());
        EXPECT_FALSE(bare.info().dpi);
    }
}

TEST(Codec, PngTransparencyEntriesStay) {
    Image p = palette_image();
    p.info().transparency = Transparency{.index = 2};
    Image back = decode(encode(p, {.format = "PNG"}));
    ASSERT_EQ(back.mode(), Mode::P);
    ASSERT_TRUE(back.has_transparency());
    EXPECT_EQ(back.info().transparency->index, 2);
    EXPECT_EQ(convert(back, Mode::RGBA).pixel(2, 0).a, 0);  // (2 + 0) % 5 == 2

    p.info().transparency = Transparency{.palette_alpha = {255, 128, 0}};
    back = decode(encode(p, {.format = "PNG"}));
    ASSERT_TRUE(back.has_transparency());
    EXPECT_EQ(back.info().transparency->palette_alpha, (std::vector<uint8_t>{255, 128, 0}));

    Image rgb = gradient(Mode::RGB);
    rgb.info().transparency = Transparency{.key = std::array<int, 3>{19, 31, 7}};
    back = decode(encode(rgb, {.format = "PNG"}));
    ASSERT_TRUE(back.has_transparency());
    EXPECT_EQ(back.info().transparency->key, rgb.info().transparency->key);
    EXPECT_EQ(convert(back, Mode::RGBA).pixel(1, 1).a, 0);
}

// A tRNS key makes exactly the pixels whose samples equal it at the file's own
// depth transparent: at every grey depth, and at 16 bits not the values that
// only share its high bytes. That holds when opened, when scaled to 8 bits
// and when written again as PNG.
TEST(Codec, PngKeysMatchAtTheFilesOwnDepth) {
    struct Case {
        const char* name;
        int color, depth;
        std::vector<int> key;
        std::vector<std::vector<int>> values;  // the pixels the picture is made of
    };
    const Case cases[] = {
        {"grey 1", 0, 1, {1}, {{0}, {1}}},
        {"grey 2", 0, 2, {2}, {{0}, {1}, {2}, {3}}},
        {"grey 4", 0, 4, {9}, {{8}, {9}, {10}, {15}}},
        {"grey 8", 0, 8, {200}, {{199}, {200}, {201}}},
        {"grey 16", 0, 16, {0x1234}, {{0x1234}, {0x1200}, {0x12FF}, {0x1334}}},
        {"rgb 8", 2, 8, {19, 31, 7}, {{19, 31, 7}, {19, 31, 8}, {0, 0, 0}}},
        {"rgb 16", 2, 16, {0x1234, 0xABCD, 0x0101},
         {{0x1234, 0xABCD, 0x0101}, {0x1299, 0xAB00, 0x01FF}, {0x1234, 0xABCD, 0x0102}, {0, 0, 0}}},
    };
    const int w = 32, h = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        std::vector<std::vector<int>> pixels;
        std::vector<bool> keyed;
        for (int i = 0; i < w * h; ++i) {
            pixels.push_back(c.values[size_t(rng() % c.values.size())]);
            keyed.push_back(pixels.back() == c.key);
        }
        const Image img = decode(keyed_png(w, h, c.color, c.depth, pixels, c.key));
        for (const auto& [step, seen] : {std::pair<const char*, Image>{"opened", img},
                                         {"8 bits", to_8_bits(img)},
                                         {"written again", decode(encode(img, {.format = "PNG"}))}}) {
            SCOPED_TRACE(step);
            const Image rgba = convert(seen, Mode::RGBA);
            int wrong = 0;
            for (int i = 0; i < w * h; ++i) wrong += (rgba.pixel(i % w, i / w).a == 0) != keyed[size_t(i)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Codec, SixteenBitColourPngBecomesEightBit) {
    // Hand-made 2 x 1 16-bit RGB PNG: (0x1234, 0xABCD, 0xFFFF) and (0, 0x0100, 0x8000).
    std::string ihdr(13, '\0');
    put_be32(ihdr, 0, 2);
    put_be32(ihdr, 4, 1);
    ihdr[8] = 16, ihdr[9] = 2;
    const std::string raw("\0\x12\x34\xAB\xCD\xFF\xFF\x00\x00\x01\x00\x80\x00", 13);
    std::string z(compressBound(uLong(raw.size())), '\0');
    uLongf zlen = uLongf(z.size());
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(zlen);
    const std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) + png_chunk("IEND", "");
    const Image img = decode(png);
    ASSERT_EQ(img.mode(), Mode::RGB);
    EXPECT_EQ(img.pixel(0, 0), Color(0x12, 0xAB, 0xFF));
    EXPECT_EQ(img.pixel(1, 0), Color(0, 1, 0x80));
}

TEST(Codec, PngTextChunksCarryExifAndXmp) {
    // ImageMagick-style hex EXIF in zTXt-like text (stored here as tEXt) and XMP in iTXt.
    const std::string exif = exif_block(8);
    std::string hex = "\nexif\n    " + std::to_string(exif.size() + 6) + "\n";
    const std::string with_prefix = std::string("Exif\0\0", 6) + exif;
    for (size_t i = 0; i < with_prefix.size(); ++i) {
        static const char* digits = "0123456789abcdef";
        hex += digits[uint8_t(with_prefix[i]) >> 4];
        hex += digits[uint8_t(with_prefix[i]) & 15];
        if (i % 36 == 35) hex += '\n';
    }
    const std::string xmp = "<x:xmpmeta><tiff:Orientation>8</tiff:Orientation></x:xmpmeta>";
    std::string png = encode(gradient(Mode::L), {.format = "PNG"});
    const size_t iend = png.size() - 12;
    png.insert(iend, png_chunk("tEXt", std::string("Raw profile type exif\0", 22) + hex) +
                         png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp));
    const Image img = decode(png);
    EXPECT_EQ(exif_orientation(img.info().exif), 8);
    EXPECT_EQ(img.info().xmp, xmp);
}

TEST(Codec, GifReadsTheFirstFrameAsPalette) {
    const Image img = decode(animated_gif());
    ASSERT_EQ(img.mode(), Mode::P);
    EXPECT_EQ(img.info().frames, 2);
    EXPECT_EQ(img.size(), cv::Size(4, 3));
    EXPECT_EQ(img.samples(0, 0)[0], 1);
    EXPECT_EQ(img.pixel(0, 0), Color::grey(1));
    ASSERT_TRUE(img.has_transparency());
    EXPECT_EQ(img.info().transparency->index, 3);
    EXPECT_EQ(convert(img, Mode::RGBA).pixel(3, 2).a, 0);
    EXPECT_EQ(convert(img, Mode::RGB).pixel(0, 0), Color(255, 0, 0));
}

TEST(Codec, GifOfColourImageQuantisesAndKeepsTransparency) {
    Image rgba = make_image(8, 8, Mode::RGBA, [](int x, int y) {
        return x < 2 ? Color(0, 0, 0, 0) : Color(uint8_t(x * 30), uint8_t(y * 30), 7);
    });
    const Image back = decode(encode(rgba, {.format = "GIF"}));
    ASSERT_EQ(back.mode(), Mode::P);
    const Image seen = convert(back, Mode::RGBA);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x < 2) EXPECT_EQ(seen.pixel(x, y).a, 0);
            else EXPECT_EQ(seen.pixel(x, y), rgba.pixel(x, y));  // 48 colours fit exactly
        }
}

TEST(Codec, AnimatedWebpOpensItsFirstFrame) {
    WebPAnimEncoderOptions ao;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&ao));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(6, 4, &ao);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        const Image f(6, 4, Mode::RGBA, frame == 0 ? Color(200, 10, 10, 255) : Color(10, 10, 200, 255));
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.width = 6, pic.height = 4, pic.use_argb = 1;
        WebPPictureImportRGBA(&pic, f.row(0), 24);
        ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, frame * 100, &config));
        WebPPictureFree(&pic);
    }
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    const std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);

    const Image img = decode(bytes);
    EXPECT_EQ(img.info().frames, 2);
    EXPECT_EQ(img.size(), cv::Size(6, 4));
    EXPECT_EQ(img.pixel(5, 3).r, 200);
    EXPECT_EQ(img.pixel(5, 3).b, 10);
}

TEST(Codec, DamagedAndForeignFilesFailCleanly) {
    testutil::TempHome home;
    const Image rgb = gradient(Mode::RGB, 64, 64);
    const std::string jpeg = encode(rgb, {.format = "JPEG"});
    const std::string progressive = encode(rgb, {.format = "JPEG", .progressive = true});
    const std::string png = encode(rgb, {.format = "PNG"});
    const std::string webp = encode(rgb, {.format = "WEBP"});
    const std::string gif = encode(palette_image(), {.format = "GIF"});
    std::string corrupt_png = png;
    corrupt_png[40] ^= 0x5a;  // inside IDAT: the checksum no longer matches
    const std::pair<const char*, std::string> cases[] = {
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
        {"JPEG header only", jpeg.substr(0, 200)},
        {"progressive JPEG cut early", progressive.substr(0, progressive.size() / 3)},
        {"progressive JPEG cut late", progressive.substr(0, progressive.size() - 40)},
        {"truncated PNG", png.substr(0, png.size() - 30)},
        {"corrupt PNG", corrupt_png},
        {"truncated WebP", webp.substr(0, webp.size() / 2)},
        {"truncated GIF", gif.substr(0, 30)},
        {"text file", "hello, this is not a picture\n"},
        {"empty file", ""},
        {"BMP signature only", "BM\0\0\0"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(decode(bytes), Error);
        const auto path = home.file("f.bin");
        write_file(path, bytes, WriteMode::Replace);
        EXPECT_THROW(decode_file(path), Error);
    }
    EXPECT_THROW(decode_file(home.file("missing.png")), Error);

    // Only the end marker missing: every row is there, so the picture opens.
    const Image no_eoi = decode(jpeg.substr(0, jpeg.size() - 2));
    EXPECT_TRUE(pixels_equal(no_eoi, decode(jpeg)));
}

TEST(Codec, HeadersClaimingTooManyPixelsAreRefusedBeforeDecoding) {
    // 20000 x 20000 = 400 M pixels, above the limit; no pixel data follows.
    std::string ihdr(13, '\0');
    put_be32(ihdr, 0, 20000);
    put_be32(ihdr, 4, 20000);
    ihdr[8] = 8, ihdr[9] = 2;
    const std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IEND", "");
    // GIF logical screen 65535 x 65535.
    std::string gif = "GIF89a";
    gif += std::string("\xff\xff\xff\xff\x00\x00\x00", 7);
    gif += ";";
    for (const std::string& bytes : {png, gif}) {
        try {
            decode(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("decompression bomb"), std::string::npos) << e.what();
        }
    }
    // Just below the limit the header check passes (and the missing data is what fails).
    put_be32(ihdr, 0, 178956970 / 10);
    put_be32(ihdr, 4, 10);
    try {
        decode("\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IEND", ""));
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).find("decompression bomb"), std::string::npos) << e.what();
    }
}

TEST(Codec, ExtensionsNameFormats) {
    EXPECT_EQ(format_for_extension(".JPG"), "JPEG");
    EXPECT_EQ(format_for_extension("webp"), "WEBP");
    EXPECT_EQ(format_for_extension(".tif"), "TIFF");
    EXPECT_EQ(format_for_extension(".txt"), "");
}

// Each change touches its own tags only; the rest of the block stays, and a
// block that needs no change comes back byte for byte.
TEST(Exif, ChangesBringTheBlockInLineWithThePixels) {
    const std::string block = testutil::camera_exif(40, 20, 6);
    const auto source = testutil::exif_tags(block);
    ASSERT_EQ(source.at("Exif.Image.Orientation"), "6");
    ASSERT_TRUE(source.count("Exif.Thumbnail.JPEGInterchangeFormat"));
    ASSERT_TRUE(source.count("Exif.GPSInfo.GPSLatitude"));

    EXPECT_EQ(exif_changed(block, {}), block);
    EXPECT_EQ(exif_changed(block, {.size = std::array<int, 2>{40, 20}}), block);

    struct Case {
        ExifChanges changes;
        bool orientation, thumbnail, gps;
        std::string width, height;
    };
    for (const Case& c : {
             Case{{.drop_orientation = true}, false, true, true, "40", "20"},
             Case{{.size = std::array<int, 2>{20, 40}}, true, true, true, "20", "40"},
             Case{{.size = std::array<int, 2>{70000, 9}}, true, true, true, "70000", "9"},
             Case{{.drop_thumbnail = true}, true, false, true, "40", "20"},
             Case{{.drop_gps = true}, true, true, false, "40", "20"},
             Case{{.drop_orientation = true, .size = std::array<int, 2>{10, 20}, .drop_thumbnail = true, .drop_gps = true},
                  false, false, false, "10", "20"},
         }) {
        SCOPED_TRACE(c.width + "x" + c.height + " orientation " + std::to_string(c.orientation) + " thumbnail " +
                     std::to_string(c.thumbnail) + " gps " + std::to_string(c.gps));
        const auto tags = testutil::exif_tags(exif_changed(block, c.changes));
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Pindo");
        EXPECT_EQ(tags.count("Exif.Image.Orientation") == 1, c.orientation);
        EXPECT_EQ(tags.count("Exif.Thumbnail.JPEGInterchangeFormat") == 1, c.thumbnail);
        for (const char* gps : {"Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSVersionID",
                                "Exif.Image.GPSTag"})
            EXPECT_EQ(tags.count(gps) == 1, c.gps) << gps;
        EXPECT_EQ(tags.at("Exif.Image.ImageWidth"), c.width);
        EXPECT_EQ(tags.at("Exif.Image.ImageLength"), c.height);
        EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), c.width);
        EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), c.height);
    }
}

TEST(Exif, OrientationIsReadAndRemovedFromExifAndXmp) {
    const std::string exif = exif_block(6);
    EXPECT_EQ(exif_orientation(exif), 6);
    const std::string stripped = exif_changed(exif, {.drop_orientation = true});
    EXPECT_FALSE(exif_orientation(stripped));
    EXPECT_EQ(exif_make(stripped), "Pindo");
    EXPECT_FALSE(exif_orientation(exif_block(std::nullopt)));
    EXPECT_FALSE(exif_orientation("garbage that is not TIFF"));
    EXPECT_EQ(exif_changed("garbage", {.drop_orientation = true}), "garbage");

    const std::string attr =
        R"(<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="6" tiff:Make="X"/>)";
    EXPECT_EQ(xmp_without_orientation(attr),
              R"(<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Make="X"/>)");
    const std::string elem = "<rdf:Description>\n  <tiff:Orientation>8</tiff:Orientation>\n  <tiff:Make>X</tiff:Make>\n";
    EXPECT_EQ(xmp_without_orientation(elem), "<rdf:Description>\n  <tiff:Make>X</tiff:Make>\n");
}

TEST(HeaderSize, ReadFromEveryFormatsOwnHeader) {
    testutil::TempHome home;
    const Image picture = make_image(37, 23, Mode::RGB, [](int x, int y) { return Color(uint8_t(x), uint8_t(y), 9); });
    struct Case {
        const char* format;
        const char* name;
        bool lossless = false;
    };
    for (const Case& c : {Case{"PNG", "a.png"}, Case{"JPEG", "a.jpg"}, Case{"GIF", "a.gif"}, Case{"WEBP", "a.webp"},
                          Case{"WEBP", "b.webp", true}, Case{"BMP", "a.bmp"}, Case{"TIFF", "a.tif"}}) {
        SCOPED_TRACE(c.name);
        EncodeOptions opts;
        opts.format = c.format;
        opts.lossless = c.lossless;
        write_file(home.file(c.name), encode(picture, opts));
        const std::optional<HeaderSize> size = read_header_size(home.file(c.name));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 37);
        EXPECT_EQ(size->height, 23);
        EXPECT_FALSE(size->turned);
    }
    // A JPEG stored turned says so in its EXIF block, ahead of the frame.
    Image turned = picture;
    turned.info().exif = exif_block(6);
    write_file(home.file("turned.jpg"), encode(turned, {.format = "JPEG"}));
    const std::optional<HeaderSize> t = read_header_size(home.file("turned.jpg"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->turned);
    EXPECT_EQ(t->width, 37);
    // Not a picture, an empty file, a folder, a name that is not there: unknown.
    write_file(home.file("text.png"), "not a picture");
    write_file(home.file("empty.png"), "");
    for (const char* name : {"text.png", "empty.png", ".", "missing.png"})
        EXPECT_FALSE(read_header_size(home.file(name))) << name;
}

namespace {

// The first bytes of a little-endian TIFF whose one directory states a size
// and an orientation: all the header reader looks at.
std::string tiff_directory(uint16_t width, uint16_t height, uint16_t orientation) {
    std::string t("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](uint16_t v) { t += char(v & 0xFF), t += char(v >> 8); };
    put16(3);
    for (const auto& [tag, value] : {std::pair<uint16_t, uint16_t>{256, width}, {257, height}, {274, orientation}}) {
        put16(tag), put16(3);               // a SHORT
        t += std::string("\x01\0\0\0", 4);  // one of them
        put16(value), put16(0);
    }
    return t + std::string(4, '\0');
}

}  // namespace

// EXIF orientations 5 to 8 store the picture turned a quarter, so upright its
// width and height change places; 1 to 4 (as stored, mirrored, half turned) keep them.
TEST(HeaderSize, OrientationsFiveToEightAreTurned) {
    testutil::TempHome home;
    const Image picture(40, 24, Mode::RGB, Color(30, 60, 90));
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const bool turned = o >= 5;
        Image tagged = picture;
        tagged.info().exif = exif_block(o);
        write_file(home.file("o.jpg"), encode(tagged, {.format = "JPEG"}), WriteMode::Replace);
        write_file(home.file("o.tif"), tiff_directory(40, 24, uint16_t(o)), WriteMode::Replace);
        for (const char* name : {"o.jpg", "o.tif"}) {
            SCOPED_TRACE(name);
            const std::optional<HeaderSize> size = read_header_size(home.file(name));
            ASSERT_TRUE(size);
            EXPECT_EQ(size->width, 40);  // as stored
            EXPECT_EQ(size->height, 24);
            EXPECT_EQ(size->turned, turned);
            EXPECT_EQ(size->turned ? size->height : size->width, turned ? 24 : 40);  // upright
        }
    }
}

namespace {

std::string jpeg_segment(uint8_t marker, const std::string& payload) {
    const size_t length = payload.size() + 2;
    return std::string{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)} + payload;
}

}  // namespace

// A rewrite keeps the compressed picture byte for byte (the pixels decode the
// same, baseline or progressive, with the tables between the scans), the
// segments that describe it (JFIF density, Adobe, the profile over several
// segments), and drops every other application segment, comment and whatever
// follows the end of the picture; the EXIF block is the one given.
TEST(JpegMarkers, ARewriteChangesOnlyTheMetadata) {
    const Image picture = make_image(
        64, 48, Mode::RGB, [](int x, int y) { return Color(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x * y) & 255)); });
    Image tagged = picture;
    tagged.info().icc = icc_profile("RGB ", 150000);
    tagged.info().exif = testutil::camera_exif(64, 48, std::nullopt);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>GPS 37.5</x:xmpmeta>";
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string plain = encode(
            tagged,
            {.format = "JPEG", .quality = 80, .progressive = progressive, .dpi = std::array<double, 2>{300, 300}});
        // An XMP packet and a comment among the segments, and another picture after the end.
        const std::string source = plain.substr(0, 2) + jpeg_segment(0xE1, xmp) + jpeg_segment(0xFE, "made here") +
                                   plain.substr(2) + encode(picture, {.format = "JPEG"});
        EXPECT_EQ(jpeg_exif(source), tagged.info().exif);

        const std::string edited = exif_block(std::nullopt, "Edited");
        const std::string out = jpeg_with_exif(source, edited);
        EXPECT_LT(out.size(), source.size());
        EXPECT_EQ(jpeg_exif(out), edited);
        EXPECT_EQ(out.find("GPS 37.5"), std::string::npos);
        EXPECT_EQ(out.find("made here"), std::string::npos);
        EXPECT_EQ(out.compare(out.size() - 2, 2, "\xFF\xD9"), 0);
        const Image back = decode(out), expected = decode(plain);
        EXPECT_EQ(back.info().icc, tagged.info().icc);
        EXPECT_EQ(exif_make(back.info().exif), "Edited");
        ASSERT_TRUE(back.info().dpi);
        EXPECT_EQ((*back.info().dpi)[0], 300);
        EXPECT_EQ(back.size(), expected.size());
        EXPECT_EQ(testutil::max_channel_diff(back, expected), 0);

        // No EXIF at all: the segment goes.
        EXPECT_EQ(jpeg_exif(jpeg_with_exif(source, "")), "");
        EXPECT_EQ(testutil::max_channel_diff(decode(jpeg_with_exif(source, "")), expected), 0);
    }
}

// A camera's file as libjpeg writes its segments: EXIF, a multi-picture index
// in an APP2 segment of its own, XMP, and the profile over 20 chunks; the
// decoder hands over each of them byte for byte, and the profile whole.
TEST(JpegMarkers, ACamerasSegmentsAreReadWhole) {
    const std::string exif = testutil::camera_exif(40, 24, 1);
    const std::string xmp = "<x:xmpmeta><rdf:Description tiff:Make=\"Pindo\"/></x:xmpmeta>";
    const std::string icc = icc_profile("RGB ", 20 * 1500 - 700);
    int missing = 0;  // a chunk left out
    const auto write = [&](jpeg_compress_struct& c) {
        const auto put = [&](int marker, const std::string& data) {
            jpeg_write_marker(&c, marker, reinterpret_cast<const JOCTET*>(data.data()), unsigned(data.size()));
        };
        put(JPEG_APP0 + 1, "Exif" + std::string(2, '\0') + exif);
        put(JPEG_APP0 + 2, std::string("MPF\0MM\0*", 8));
        put(JPEG_APP0 + 1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
        for (int i = 0; i < 20; ++i)
            if (i + 1 != missing)
                put(JPEG_APP0 + 2,
                    std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(20) + icc.substr(size_t(i) * 1500, 1500));
    };
    const auto file = [&](bool progressive) {
        return testutil::libjpeg_encode(
            40, 24, 3, JCS_RGB,
            [&](jpeg_compress_struct& c) {
                if (progressive) jpeg_simple_progression(&c);
            },
            [](int y, JSAMPLE* row) {
                for (int x = 0; x < 40; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = JSAMPLE(x * 6 + y);
            },
            write);
    };
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string bytes = file(progressive);
        const Image img = decode(bytes);
        EXPECT_EQ(img.size(), cv::Size(40, 24));
        EXPECT_EQ(img.info().exif, exif);
        EXPECT_EQ(img.info().xmp, xmp);
        EXPECT_EQ(img.info().icc, icc);
        EXPECT_EQ(jpeg_exif(bytes), exif);
    }
    // Without its seventh chunk the profile is no profile; the rest stays.
    missing = 7;
    const Image cut = decode(file(false));
    EXPECT_TRUE(cut.info().icc.empty());
    EXPECT_EQ(cut.info().xmp, xmp);
}

// The Adobe marker stays through a rewrite: it names the colour transform,
// without which a YCCK file's samples would read as ink.
TEST(JpegMarkers, ARewriteKeepsTheColoursOfInk) {
    const std::string exif = exif_block(1, "Edited");
    for (const std::string& source :
         {encode(ink_blocks(), {.format = "JPEG", .quality = 100}), adobe_jpeg(ink_blocks(), JCS_YCCK)}) {
        SCOPED_TRACE(adobe_transform(source));
        const std::string out = jpeg_with_exif(source, exif);
        EXPECT_EQ(exif_make(jpeg_exif(out)), "Edited");
        EXPECT_EQ(adobe_transform(out), adobe_transform(source));
        const Image back = decode(out);
        ASSERT_EQ(back.mode(), Mode::CMYK);
        EXPECT_EQ(testutil::max_channel_diff(back, decode(source)), 0);
        const Color light = convert(back, Mode::RGB).pixel(24, 8);  // the block (0, 129, 129, 128)
        EXPECT_NEAR(light.r, 127, 2);
        EXPECT_NEAR(light.g, 63, 2);
        EXPECT_NEAR(light.b, 63, 2);
    }
}

TEST(JpegMarkers, DamagedFilesAndOversizedBlocksAreRefused) {
    const std::string jpeg = encode(Image(16, 16, Mode::RGB, Color(9, 99, 199)), {.format = "JPEG"});
    const std::string exif = exif_block(1);
    EXPECT_THROW(jpeg_with_exif("not a picture", exif), Error);
    EXPECT_THROW(jpeg_exif("\x89PNG\r\n\x1a\n"), Error);
    EXPECT_THROW(jpeg_with_exif(jpeg.substr(0, jpeg.size() - 2), exif), Error);  // no end of image
    EXPECT_THROW(jpeg_with_exif(jpeg.substr(0, 40), exif), Error);               // ends inside the tables
    std::string long_segment = jpeg;
    long_segment[5] = char(0xFF);  // the first segment's length runs past the end
    EXPECT_THROW(jpeg_with_exif(long_segment.substr(0, 300), exif), Error);
    EXPECT_THROW(jpeg_with_exif(jpeg, std::string(65530, 'x')), Error);
    EXPECT_NO_THROW(jpeg_with_exif(jpeg, exif));
}
