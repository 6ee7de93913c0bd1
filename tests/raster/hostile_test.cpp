// Damaged and hostile files made by hand: each gives a clean raster::Error or
// the right picture, without taking memory or time out of proportion to its size.
#include "core/errors.h"
#include "engines/collage/collage_layouts.h"
#include "features/batch/batch.h"
#include "features/mosaic/mosaic.h"
#include "features/optimize/optimize.h"
#include "features/optimize/png_optimizer.h"
#include "features/stitch/stitch.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/file_io.h"
#include "raster/parallel.h"
#include "raster/png_limits.h"
#include "raster/resample.h"
#include "raster/truetype.h"
#include "save/processing.h"
#include "support/gui_util.h"
#include "support/jpeg_bombs.h"
#include "support/memory_cap.h"
#include "support/test_util.h"
#include "toolkit/imaging_lut.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"
#include "widgets/page_scaffold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <zlib.h>

namespace raster::detail {
extern const unsigned char kBuiltinFontData[];
extern const std::size_t kBuiltinFontSize;
}  // namespace raster::detail

using raster::Image;
using raster::Mode;

namespace {

void put_le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xff);
}
void put_be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
}

std::string png_chunk(const std::string& type, const std::string& data, uint32_t claimed_length) {
    std::string c;
    put_be32(c, claimed_length);
    std::string body = type + data;
    c += body;
    put_be32(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c;
}
std::string png_chunk(const std::string& type, const std::string& data) {
    return png_chunk(type, data, uint32_t(data.size()));
}
std::string ihdr(uint32_t w, uint32_t h, int depth, int colour) {
    std::string d;
    put_be32(d, w);
    put_be32(d, h);
    d += char(depth), d += char(colour), d += std::string(3, '\0');
    return png_chunk("IHDR", d);
}
std::string zlib(const std::string& raw) { return testutil::zlib_packed(raw); }
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Inputs the fuzz targets found, kept as they were found.
std::string fixture(const char* name) { return raster::read_file(testutil::tests_dir() / "fixtures/hostile" / name); }

// Runs `f` with the address space capped a little above what is in use, where
// the cap works (not under AddressSanitizer, which reserves far more). Under
// the cap everything runs on this thread: a pool thread started, or a malloc
// arena made for one, while it holds would take a share of it that depends
// on how busy the machine is. The size checks count the buffers each thread
// holds, by the thread count they see.
template <class F>
void within_memory(size_t headroom, F&& f) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(0);
    {
        raster::SingleThreaded alone;
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(headroom);
        ASSERT_TRUE(cap.ok());
#else
        (void)headroom;
#endif
        f();
    }
    cv::setNumThreads(threads);
}

// A little-endian TIFF with one directory of short or long values.
std::string tiff(const std::vector<std::array<uint32_t, 3>>& entries, const std::string& data) {
    std::string t = "II*";
    t += '\0';
    put_le(t, 8, 4);
    put_le(t, uint32_t(entries.size()), 2);
    const uint32_t data_at = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    for (auto [tag, type, value] : entries) {
        put_le(t, tag, 2);
        put_le(t, type, 2);
        put_le(t, 1, 4);
        put_le(t, value == 0xFFFFFFFF ? data_at : value, 4);  // 0xFFFFFFFF: where the data lies
    }
    put_le(t, 0, 4);
    return t + data;
}

std::string riff_chunk(const std::string& fourcc, const std::string& data) {
    std::string c = fourcc;
    put_le(c, uint32_t(data.size()), 4);
    c += data;
    if (data.size() % 2) c += '\0';
    return c;
}

}  // namespace

TEST(Hostile, PngSizesFromTheFileAreBounded) {
    const std::string one_pixel = zlib(std::string("\0\x10\x20\x30", 4));
    const std::string idat = png_chunk("IDAT", one_pixel), iend = png_chunk("IEND", "");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Found by fuzzing: a size whose product overflowed the pixel check.
        {"fuzz: IHDR size overflow", fixture("png_ihdr_size_overflow.png")},
        {"fuzz: text chunk longer than the file", fixture("png_text_chunk_longer_than_file.png")},
        {"text chunk claiming 2 GiB", kPngSignature + ihdr(1, 1, 8, 2) + png_chunk("tEXt", "Comment\0x", 0x7ffffff0u)},
        {"palette chunk claiming 2 GiB", kPngSignature + ihdr(1, 1, 8, 3) + png_chunk("PLTE", "\0\0\0", 0x7ffffff0u)},
        {"large picture, one byte of data", kPngSignature + ihdr(12000, 12000, 8, 6) + idat + iend},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        within_memory(size_t(256) << 20, [&] {
            EXPECT_THROW(raster::decode(c.bytes), raster::Error);
            EXPECT_THROW(features::optimize::png_optimizer::optimize_from_memory(c.bytes), raster::Error);
        });
    }

    // A compressed text that inflates beyond the chunk limit is dropped; the picture opens.
    const std::string bomb = png_chunk(
        "zTXt", std::string("Comment\0\0", 9) + zlib(std::string(size_t(raster::kMaxPngChunkBytes) * 2, 'a')));
    const std::string png = kPngSignature + ihdr(1, 1, 8, 2) + bomb + idat + iend;
    within_memory(size_t(96) << 20, [&] {
        const Image img = raster::decode(png);
        EXPECT_EQ(img.size(), cv::Size(1, 1));
        EXPECT_EQ(img.row(0)[0], 0x10);
        EXPECT_EQ(features::optimize::png_optimizer::optimize_from_memory(png).substr(0, 8), kPngSignature);
    });
}

TEST(Hostile, TiffTilesFarLargerThanThePicture) {
    for (const uint32_t tile : {16384u, 32768u, 65536u - 16}) {
        SCOPED_TRACE(tile);
        const std::string t = tiff({{256, 4, 1},
                                    {257, 4, 1},
                                    {258, 3, 8},
                                    {259, 3, 1},
                                    {262, 3, 1},
                                    {277, 3, 1},
                                    {322, 4, tile},
                                    {323, 4, tile},
                                    {324, 4, 0xFFFFFFFF},
                                    {325, 4, 16}},
                                   std::string(16, '\x7f'));
        within_memory(size_t(256) << 20, [&] { EXPECT_THROW(raster::decode(t), raster::Error); });
    }
}

TEST(Hostile, TruncatedTiffIsAnError) {
    const std::string whole = raster::encode(testutil::noise_image(40, 30), {.format = "TIFF"});
    // Cut in the middle of the rows: the reader must not hand back a picture with holes.
    EXPECT_THROW(raster::decode(whole.substr(0, whole.size() / 2)), raster::Error);
}

TEST(Hostile, AnimatedWebpWithHugeCanvas) {
    // A 1x1 lossless frame taken from a real file, on a canvas at the pixel limit.
    const std::string still = raster::encode(Image(1, 1, Mode::RGB), {.format = "WEBP", .lossless = true});
    ASSERT_EQ(still.compare(12, 4, "VP8L"), 0);
    const std::string frame = still.substr(12);
    std::string vp8x(1, '\x02');  // animation
    vp8x += std::string(3, '\0');
    put_le(vp8x, 16384 - 1, 3);
    put_le(vp8x, 10922 - 1, 3);
    std::string anim(4, '\0');
    put_le(anim, 0, 2);
    std::string anmf;
    put_le(anmf, 0, 3), put_le(anmf, 0, 3), put_le(anmf, 0, 3), put_le(anmf, 0, 3), put_le(anmf, 100, 3);
    anmf += '\0';
    anmf += frame;
    const std::string body = "WEBP" + riff_chunk("VP8X", vp8x) + riff_chunk("ANIM", anim) + riff_chunk("ANMF", anmf);
    std::string file = "RIFF";
    put_le(file, uint32_t(body.size()), 4);
    file += body;
    within_memory(size_t(256) << 20, [&] { EXPECT_THROW(raster::decode(file), raster::Error); });
}

namespace {

// An 8-bit run-length coded BMP of `w` x `h` whose rows are runs of one index
// each; `rows` of them are present, and the end-of-picture code only with all.
std::string rle_bmp(int w, int h, int rows) {
    std::string data;
    for (int y = 0; y < rows; ++y) {
        data += char(w), data += char(y % 4);
        data += std::string("\0\0", 2);  // end of line
    }
    if (rows == h) data += std::string("\0\1", 2);
    std::string b = "BM";
    const uint32_t offset = 14 + 40 + 256 * 4;
    put_le(b, offset + uint32_t(data.size()), 4);
    put_le(b, 0, 4);
    put_le(b, offset, 4);
    put_le(b, 40, 4);
    put_le(b, uint32_t(w), 4);
    put_le(b, uint32_t(h), 4);
    put_le(b, 1, 2);
    put_le(b, 8, 2);
    put_le(b, 1, 4);  // RLE8
    put_le(b, uint32_t(data.size()), 4);
    put_le(b, 0, 4), put_le(b, 0, 4), put_le(b, 256, 4), put_le(b, 0, 4);
    for (int i = 0; i < 256; ++i) put_le(b, uint32_t(i * 0x010101), 4);
    return b + data;
}

}  // namespace

TEST(Hostile, RunLengthBmpCutShort) {
    const Image whole = raster::decode(rle_bmp(16, 8, 8));
    ASSERT_EQ(whole.size(), cv::Size(16, 8));
    EXPECT_EQ(whole.row(0)[0], 3);  // the bottom row comes first
    EXPECT_THROW(raster::decode(rle_bmp(16, 8, 4)), raster::Error);
    EXPECT_THROW(raster::decode(rle_bmp(16, 8, 0)), raster::Error);
}

TEST(Hostile, PortableAnymapCutShort) {
    for (const std::string& pnm :
         {std::string("P5 4 4 255\n") + std::string(8, '\x40'), std::string("P6 4 4 255\n") + std::string(47, '\x40'),
          std::string("P2 4 4 255\n1 2 3 4 5 6\n"), std::string("P1 4 4\n0 1 0 1\n"),
          std::string("P4 16000 11000\n") + std::string(100, '\0')}) {
        SCOPED_TRACE(pnm.substr(0, 2));
        EXPECT_THROW(raster::decode(pnm), raster::Error);
    }
    EXPECT_EQ(raster::decode(std::string("P5 4 4 255\n") + std::string(16, '\x40')).size(), cv::Size(4, 4));
}

TEST(Hostile, BmpShorterThanItsRows) {
    const std::string whole = raster::encode(testutil::noise_image(64, 64), {.format = "BMP"});
    // Qt loads its image plugins on the first read, before the address space is capped.
    EXPECT_EQ(raster::decode(whole).size(), cv::Size(64, 64));
    std::string header = whole.substr(0, 54);
    header.replace(18, 4, std::string("\x10\x27\0\0", 4));  // 10000 wide
    header.replace(22, 4, std::string("\x10\x27\0\0", 4));  // 10000 high
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"one byte short", whole.substr(0, whole.size() - 1)},
        {"header of a large picture alone", header},
        {"header cut short", whole.substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        within_memory(size_t(256) << 20, [&] { EXPECT_THROW(raster::decode(c.bytes), raster::Error); });
    }
}

namespace {

// CPU seconds of the whole process while `call` runs: the work of whichever
// threads it sets going, and none of what other loads take from the clock.
double cpu_seconds(const std::function<void()>& call) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    call();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// The doors a picture file comes in by, as a user's action reaches them:
// opening it, the batch and the optimiser on it, and pasting its bytes. Each
// gives the size of the picture it took in, or throws what refused it.
using Door = std::function<cv::Size(const std::filesystem::path&)>;
std::vector<std::pair<const char*, Door>> picture_doors(const std::filesystem::path& out) {
    const auto written_size = [](const std::filesystem::path& file) {
        const std::optional<raster::HeaderSize> header = raster::read_header_size(file);
        if (!header) throw raster::Error("no picture was written");
        return cv::Size(int(header->width), int(header->height));
    };
    return {
        {"open", [](const std::filesystem::path& p) { return toolkit::imaging::open_image(p).size(); }},
        {"batch",
         [=](const std::filesystem::path& p) {
             const std::filesystem::path folder = out / ("batch-" + p.stem().string());
             std::filesystem::create_directories(folder);
             features::batch::BatchWorker worker({QString::fromStdString(p.string())}, {.target_height = 0}, folder,
                                                 save::formats::Output::Keep, 85, "");
             int written = -1;
             QObject::connect(
                 &worker, &features::batch::BatchWorker::done, &worker, [&](int ok, int) { written = ok; },
                 Qt::DirectConnection);
             worker.start();
             EXPECT_TRUE(testutil::until_finished(worker, 300000));
             if (written != 1) throw raster::Error("the batch converted nothing");
             return written_size(std::filesystem::directory_iterator(folder)->path());
         }},
        {"optimiser",
         [=](const std::filesystem::path& p) {
             return written_size(features::optimize::optimize_image(p, out, {}).out_path);
         }},
        {"paste",
         [](const std::filesystem::path& p) {
             const QImage q = widgets::page_scaffold::decode_offered(QByteArray::fromStdString(raster::read_file(p)));
             return cv::Size(q.width(), q.height());
         }},
    };
}

}  // namespace

// A small picture behind 80,000 empty EXIF segments or 300,000 empty profile
// chunks: libjpeg appends every segment it keeps by walking its whole list,
// minutes for a few megabytes. None is kept by it now, and each door opens the
// picture in a fraction of a second.
TEST(Hostile, JpegMarkerBombsOpenQuicklyAtEveryDoor) {
    testutil::TempHome dir;
    const std::string small = raster::encode(Image(16, 16, Mode::RGB, raster::Color(30, 140, 90)), {.format = "JPEG"});
    const struct {
        const char* name;
        uint8_t marker;
        std::string payload;
        int count;
    } bombs[] = {
        {"exif", 0xE1, std::string("Exif\0\0", 6), 80'000},
        {"icc", 0xE2, std::string("ICC_PROFILE\0\1\1", 14), 300'000},
    };
    for (const auto& bomb : bombs) {
        const std::filesystem::path file = dir.file(std::string(bomb.name) + ".jpg");
        raster::write_file(file, testutil::with_segments(small, bomb.marker, bomb.payload, bomb.count));
        for (const auto& [door, open] : picture_doors(dir.file("out"))) {
            SCOPED_TRACE(std::string(bomb.name) + " at " + door);
            cv::Size size;
            const double cpu = cpu_seconds([&] { size = open(file); });
            EXPECT_EQ(size, cv::Size(16, 16));
            EXPECT_LT(cpu, 2.0);
        }
    }
}

// 253 scans over a flat grey picture at the pixel limit, 400 KB: a quarter of
// a minute of decoding. It is refused before the decoder starts, at every
// door, as a picture that cannot be read; the same picture in libjpeg's own
// ten-scan progression opens.
TEST(Hostile, JpegScanBombIsRefusedAtEveryDoor) {
    const int side = 13377;  // 178,944,129 pixels
    ASSERT_LE(int64_t(side) * side, raster::MAX_IMAGE_PIXELS);
    testutil::TempHome dir;
    const std::string bomb = testutil::flat_progressive_jpeg(side, side, 1, testutil::coefficient_by_coefficient(3));
    ASSERT_LT(bomb.size(), size_t(512) << 10);
    raster::write_file(dir.file("scans.jpg"), bomb);
    for (const auto& [door, open] : picture_doors(dir.file("out"))) {
        SCOPED_TRACE(door);
        const double cpu = cpu_seconds([&] {
            try {
                open(dir.file("scans.jpg"));
                ADD_FAILURE() << "opened";
            } catch (const raster::Error& e) {
                EXPECT_EQ(core::errors::kind_of(e), core::errors::Kind::Input) << e.what();
            }
        });
        EXPECT_LT(cpu, 2.0);
    }
    try {
        raster::decode(bomb);
        FAIL() << "opened";
    } catch (const raster::Error& e) {
        EXPECT_NE(std::string(e.what()).find("scans"), std::string::npos) << e.what();
    }

    // Normal progressions at the limit pass the bound: grey decodes whole, and
    // 4:4:4 colour reaches the memory budget, which is checked after it.
    const Image grey = raster::decode(testutil::flat_progressive_jpeg(side, side, 1, testutil::simple_progression(1)));
    ASSERT_EQ(grey.size(), cv::Size(side, side));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {side / 2, side / 3}, {side - 1, side - 1}})
        EXPECT_EQ(grey.mat().at<uint8_t>(y, x), 128);
    try {
        raster::decode(testutil::flat_progressive_jpeg(side, side, 3, testutil::simple_progression(3)));
        FAIL() << "opened";
    } catch (const raster::Error& e) {
        EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
    }
    // Small pictures may have all the scans a progression can hold.
    const Image small =
        raster::decode(testutil::flat_progressive_jpeg(40, 24, 1, testutil::coefficient_by_coefficient(13)));
    EXPECT_EQ(small.size(), cv::Size(40, 24));
    EXPECT_EQ(small.mat().at<uint8_t>(23, 39), 128);
}

TEST(Hostile, ProgressiveJpegBeyondTheBudget) {
    // A progressive file keeps the coefficients of the whole picture (6 bytes a
    // pixel in 4:4:4 colour): at the pixel limit that and the picture pass the budget.
    std::string jpeg =
        raster::encode(testutil::noise_image(16, 16), {.format = "JPEG", .progressive = true, .subsampling = 0});
    const size_t sof = jpeg.find("\xFF\xC2");
    ASSERT_NE(sof, std::string::npos);
    jpeg.replace(sof + 5, 4, std::string("\x2A\xAA\x40\x00", 4));  // 10922 high, 16384 wide
    within_memory(size_t(256) << 20, [&] {
        try {
            raster::decode(jpeg);
            FAIL() << "opened";
        } catch (const raster::Error& e) {
            EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << "[" << e.what() << "]";
        }
    });
}

TEST(Hostile, CorruptJpegDataIsAnError) {
    const std::string good = raster::encode(testutil::noise_image(64, 64), {.format = "JPEG", .quality = 90});
    ASSERT_EQ(raster::decode(good).size(), cv::Size(64, 64));
    std::string bad = good;
    bad.replace(bad.size() / 2, 2, "\xFF\xD3");  // a restart marker where none belongs
    EXPECT_THROW(raster::decode(bad), raster::Error);
}

namespace {

// A GIF encoder that appends what it writes to `out`.
GifFileType* gif_writer(std::string& out, int& err) {
    return EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* b, int n) {
            static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
            return n;
        },
        &err);
}

// A GIF whose one frame (of `frame` pixels at `left`, `top`) need not lie on the screen.
std::string gif(int screen_w, int screen_h, int left, int top, int frame_w, int frame_h) {
    std::string out;
    int err = 0;
    GifFileType* g = gif_writer(out, err);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, screen_w, screen_h, 2, 0, map);
    EGifPutImageDesc(g, left, top, frame_w, frame_h, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(frame_w));
    for (int y = 0; y < frame_h; ++y) {
        for (int x = 0; x < frame_w; ++x) line[size_t(x)] = GifPixelType((x + y) % 4);
        EGifPutLine(g, line.data(), frame_w);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

TEST(Hostile, GifFrameOutsideTheScreen) {
    // Far outside a 1x1 screen: the screen's background, nothing of the frame.
    const Image far = raster::decode(gif(1, 1, 60000, 60000, 2000, 2000));
    EXPECT_EQ(far.size(), cv::Size(1, 1));
    EXPECT_EQ(far.row(0)[0], 0);

    // Far taller than the screen: the rows on it are right, the others not decoded.
    const Image tall = raster::decode(gif(4, 4, 1, 0, 3, 3000));
    ASSERT_EQ(tall.size(), cv::Size(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(tall.row(y)[x], (x - 1 + y) % 4) << x << "," << y;
}

TEST(Hostile, GifOfAHundredThousandFrames) {
    // One pixel a frame, 100,000 frames in a file of about 1.5 MB: the first
    // frame is the picture and the others are only counted, without holding them.
    std::string out;
    int err = 0;
    GifFileType* g = gif_writer(out, err);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(g, 1, 1, 1, 0, map);
    for (int i = 0; i < 100000; ++i) {
        GifPixelType px = GifPixelType(i == 0 ? 1 : 0);
        EGifPutImageDesc(g, 0, 0, 1, 1, false, nullptr);
        EGifPutLine(g, &px, 1);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    ASSERT_LT(out.size(), size_t(4) << 20);

    const Image first = raster::decode(out);
    EXPECT_EQ(first.size(), cv::Size(1, 1));
    EXPECT_EQ(first.info().frames, 100000);
    testutil::TempHome dir;
    std::ofstream(dir.file("many.gif"), std::ios::binary) << out;
    const Image opened = toolkit::imaging::open_image(dir.file("many.gif"));
    EXPECT_EQ(opened.size(), cv::Size(1, 1));
    EXPECT_EQ(raster::convert(opened, Mode::RGB).row(0)[0], 255);
}

TEST(Hostile, FontWhoseGlyphsAreThousandsOfEmsWide) {
    // The built-in face with 16 units to the em instead of 2048: every glyph
    // then reaches 128 ems, and at 200 px its bitmap would be gigapixels.
    std::string font(reinterpret_cast<const char*>(raster::detail::kBuiltinFontData), raster::detail::kBuiltinFontSize);
    const auto u16 = [&](size_t at) { return unsigned(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
    size_t head = 0;
    for (unsigned i = 0; i < u16(4); ++i)
        if (font.compare(12 + 16 * i, 4, "head") == 0) head = u32(12 + 16 * i + 8);
    ASSERT_NE(head, 0u);
    font[head + 18] = 0;
    font[head + 19] = 16;
    testutil::TempHome dir;
    std::ofstream(dir.file("wide.ttf"), std::ios::binary) << font;

    const raster::Font wide = raster::Font::open(dir.file("wide.ttf"), 200);
    Image canvas(64, 32, Mode::RGBA, raster::Color(255, 255, 255, 255));
    ASSERT_GT(wide.getlength("T"), 1000.0);  // the advance, too, is a hundred ems
    within_memory(size_t(256) << 20, [&] {
        raster::draw_text(canvas, 32, 16, "Tolvi", wide, raster::TextStyle{.stroke_width = 2});
        (void)wide.getbbox("Tolvi", 2);
    });
    // Nothing of such glyphs is drawn; an ordinary face still draws.
    const raster::Color white(255, 255, 255, 255);
    int touched = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) touched += canvas.pixel(x, y) == white ? 0 : 1;
    EXPECT_EQ(touched, 0);
    raster::draw_text(canvas, 2, 2, "T", raster::Font::builtin(), raster::TextStyle{});
    EXPECT_NE(canvas.pixel(5, 5), white);
}

TEST(Hostile, NonRegularFilesAreNotRead) {
    // Each would read without end: a picture, a RAW file and a .cube table linked to a device.
    testutil::TempHome dir;
    for (const char* name : {"a.png", "a.dng"}) {
        std::filesystem::create_symlink("/dev/urandom", dir.file(name));
        EXPECT_THROW(toolkit::imaging::open_image(dir.file(name)), raster::Error) << name;
    }
    std::filesystem::create_symlink("/dev/urandom", dir.file("a.cube"));
    EXPECT_THROW(toolkit::imaging::load_cube_lut(dir.file("a.cube")), std::filesystem::filesystem_error);
}

TEST(Hostile, LongXmpPacketIsFiltered) {
    // The orientation filter runs on outside XMP; a long packet must not exhaust the stack.
    const std::string xmp = "<x tiff:Orientation=\"" + std::string(size_t(1) << 20, '6') + "\"/>";
    EXPECT_EQ(raster::xmp_without_orientation(xmp), "<x/>");
}

TEST(Hostile, ExtremeShapesThroughEveryResizingDoor) {
    // Small valid files whose shape, scaled to an ordinary height or made to
    // cover an ordinary box, would ask for gigabytes.
    const raster::Color colour{40, 120, 200, 255};
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{20000, 20}, {40000, 16}, {65535, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::string file = raster::encode(Image(w, h, Mode::RGB, colour), {});
        ASSERT_LT(file.size(), 4096u);
        const Image picture = raster::decode(file);
        save::processing::ImageOptions batch;
        batch.target_height = 800;

        // Doors whose result would be the scaled picture itself: a Korean reason.
        const std::vector<std::pair<const char*, std::function<void()>>> refused{
            {"resize", [&] { raster::resize(picture, w * 800, 800); }},
            {"resize_to_height", [&] { toolkit::imaging::resize_to_height(picture, 800); }},
            {"process_image", [&] { save::processing::process_image(picture, batch); }},
        };
        // Doors that cut a box from the scaled picture: the box, right, and only the box.
        const std::vector<std::pair<const char*, std::function<Image()>>> cut{
            {"cover_crop", [&] { return toolkit::imaging::cover_crop(picture, 300, 200); }},
            {"stitch_grid", [&] { return features::stitch::stitch_grid({picture}, 1, 300, 0, colour); }},
            {"collage cover", [&] { return engines::collage::detail::cover(picture, 300, 200); }},
            {"collage cover at a focus",
             [&] {
                 return engines::collage::detail::cover(picture, 300, 200, engines::collage::Focus{2.0, 0.5, -0.5});
             }},
        };
        within_memory(size_t(512) << 20, [&] {
            for (const auto& [name, door] : refused) {
                SCOPED_TRACE(name);
                try {
                    door();
                    ADD_FAILURE() << "accepted";
                } catch (const raster::Error& e) {
                    EXPECT_NE(std::string(e.what()).find("픽셀"), std::string::npos) << e.what();
                }
            }
            for (const auto& [name, door] : cut) {
                SCOPED_TRACE(name);
                const Image out = door();
                EXPECT_TRUE(out.width() == 300 && (out.height() == 200 || out.height() == 300))
                    << out.width() << "x" << out.height();
                const cv::Vec4b centre = raster::convert(out, Mode::RGBA).mat().at<cv::Vec4b>(out.height() / 2, 150);
                EXPECT_NEAR(centre[0], colour.r, 1);
                EXPECT_NEAR(centre[1], colour.g, 1);
                EXPECT_NEAR(centre[2], colour.b, 1);
            }
        });
    }
}

TEST(Hostile, PngTextBombs) {
    // A 1x1 picture behind a hundred compressed texts of 31 MiB each, none of
    // them used, and then the XMP packet: only the packet is inflated.
    const std::string unused = png_chunk(
        "zTXt", std::string("Comment\0\0", 9) + zlib(std::string(size_t(31) << 20, 'a')));
    const std::string xmp = "<x:xmpmeta>" + std::string(1000, ' ') + "</x:xmpmeta>";
    const std::string packet =
        png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + zlib(xmp));
    std::string png = kPngSignature + ihdr(1, 1, 8, 2);
    for (int i = 0; i < 100; ++i) png += unused;
    png += packet + png_chunk("IDAT", zlib(std::string("\0\x10\x20\x30", 4))) + png_chunk("IEND", "");
    ASSERT_LT(png.size(), size_t(4) << 20);
    within_memory(size_t(96) << 20, [&] {
        // Texts passed over unread cost next to nothing; inflating them would
        // take seconds and fill whatever memory the reader may have, and only
        // the cap would keep them from 3 GB.
        const testutil::ResidentPeak peak;
        ASSERT_TRUE(peak.ok());
        const auto start = std::chrono::steady_clock::now();
        const Image img = raster::decode(png);
        EXPECT_EQ(img.size(), cv::Size(1, 1));
        EXPECT_EQ(img.info().xmp, xmp);
        EXPECT_EQ(features::optimize::png_optimizer::optimize_from_memory(png).substr(0, 8), kPngSignature);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
        EXPECT_LT(peak.growth(), 24ll << 20);
    });

    // An EXIF text that inflates past the chunk limit is dropped, and counts no more than the limit.
    const std::string exif_bomb = png_chunk(
        "zTXt", std::string("Raw profile type exif\0\0", 23) + zlib(std::string(size_t(raster::kMaxPngChunkBytes) + 1, '0')));
    const std::string bombed = kPngSignature + ihdr(1, 1, 8, 2) + exif_bomb + packet +
                               png_chunk("IDAT", zlib(std::string("\0\x10\x20\x30", 4))) + png_chunk("IEND", "");
    within_memory(size_t(128) << 20, [&] {
        const Image img = raster::decode(bombed);
        EXPECT_TRUE(img.info().exif.empty());
        EXPECT_EQ(img.info().xmp, xmp);
    });

    // The batch's estimate counts what the decoder holds for the texts it
    // reads, and only for those.
    testutil::TempHome dir;
    raster::write_file(dir.file("bomb.png"), png);
    raster::write_file(dir.file("exif.png"), bombed);
    raster::write_file(dir.file("plain.png"), raster::encode(Image(4, 4, Mode::RGB), {}));
    EXPECT_EQ(raster::png_metadata_bytes(dir.file("plain.png")), 0);
    const int64_t packet_bytes = raster::png_metadata_bytes(dir.file("bomb.png"));
    EXPECT_GE(packet_bytes, int64_t(xmp.size()));
    EXPECT_LT(packet_bytes, int64_t(1) << 20);
    EXPECT_GE(raster::png_metadata_bytes(dir.file("exif.png")), raster::kMaxPngChunkBytes);
    EXPECT_LE(raster::png_metadata_bytes(dir.file("exif.png")), raster::kMaxPngMetadataBytes);
}

TEST(Hostile, TheWidestLegalPictureThroughEveryResizingDoor) {
    // 178,956,970 x 1: inside the pixel limit, and a window as wide as the
    // source would ask the resampler for gigabytes of weights and rows.
    const raster::Color colour{40, 120, 200, 255};
    const Image picture(int(raster::MAX_IMAGE_PIXELS), 1, Mode::RGBA, colour);
    const std::vector<std::pair<const char*, std::function<Image()>>> doors{
        {"resize to width", [&] { return toolkit::imaging::resize_to_width(picture, 800); }},
        {"resize", [&] { return raster::resize(picture, 800, 1); }},
        {"cover_crop", [&] { return toolkit::imaging::cover_crop(picture, 300, 200); }},
        {"stitch_vertical", [&] { return features::stitch::stitch_vertical({picture}, 800, 0, colour); }},
        {"stitch_grid", [&] { return features::stitch::stitch_grid({picture}, 1, 300, 0, colour); }},
        {"collage cover", [&] { return engines::collage::detail::cover(picture, 300, 200); }},
    };
    within_memory(size_t(192) << 20, [&] {
        for (const auto& [name, door] : doors) {
            SCOPED_TRACE(name);
            Image out;
            try {
                out = door();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_LE(out.width(), 800);
            const cv::Vec4b centre = raster::convert(out, Mode::RGBA).mat().at<cv::Vec4b>(out.height() / 2, out.width() / 2);
            EXPECT_NEAR(centre[0], colour.r, 1);
            EXPECT_NEAR(centre[1], colour.g, 1);
            EXPECT_NEAR(centre[2], colour.b, 1);
        }
    });
}

TEST(Hostile, OrientationOfAVeryLongExifDirectory) {
    // A first directory of 300 entries, the orientation among the last: the
    // decoder's open path and the header reader both turn the picture.
    std::vector<std::array<uint32_t, 3>> entries;
    for (uint32_t i = 0; i < 299; ++i) entries.push_back({40000 + i, 3, 7});
    entries.push_back({274, 3, 6});
    Image img(8, 4, Mode::RGB, raster::Color(200, 10, 10, 255));
    img.info().exif = tiff(entries, "");
    testutil::TempHome dir;
    raster::write_file(dir.file("long.jpg"), raster::encode(img, {.format = "JPEG"}));

    const Image upright = toolkit::imaging::open_upright(dir.file("long.jpg"));
    EXPECT_EQ(upright.size(), cv::Size(4, 8));
    const auto header = raster::read_header_size(dir.file("long.jpg"));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->turned);
    EXPECT_EQ(raster::exif_orientation(raster::decode_file(dir.file("long.jpg")).info().exif), 6);
    // Written upright, the block says so: no viewer turns the pixels again.
    EXPECT_EQ(raster::exif_orientation(raster::exif_changed(img.info().exif, {.drop_orientation = true})).value_or(1), 1);
}

TEST(Hostile, GpsOfAVeryLongExifDirectoryNeverLeaves) {
    // A first directory of 300 entries, too long for the metadata library,
    // and a GPS directory hanging from it: the GPS tags cannot be dropped one
    // by one, so the block goes, all but the turn the pixels still need.
    const std::string latitude = [] {
        std::string r;
        for (uint32_t v : {37u, 1u, 33u, 1u, 59u, 1u}) put_le(r, v, 4);
        return r;
    }();
    std::vector<std::array<uint32_t, 3>> entries{{274, 3, 6}};
    for (uint32_t i = 0; i < 298; ++i) entries.push_back({40000 + i, 3, 7});
    entries.push_back({0x8825, 4, 0xFFFFFFFF});  // where the GPS directory lies
    const uint32_t gps_at = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    std::string gps;
    put_le(gps, 2, 2);
    for (auto [tag, type, count, value] : {std::array<uint32_t, 4>{1, 2, 2, 'N'}, {2, 5, 3, gps_at + 2 + 24 + 4}}) {
        put_le(gps, tag, 2), put_le(gps, type, 2), put_le(gps, count, 4), put_le(gps, value, 4);
    }
    put_le(gps, 0, 4);
    const std::string block = tiff(entries, gps + latitude);
    ASSERT_NE(block.find(latitude), std::string::npos);

    const std::string kept = raster::exif_changed(block, {.drop_gps = true});
    EXPECT_EQ(kept.find(latitude), std::string::npos);
    EXPECT_LT(kept.size(), size_t(64));
    EXPECT_EQ(raster::exif_orientation(kept), 6);
    EXPECT_EQ(raster::exif_changed(block, {.drop_orientation = true, .drop_gps = true}), "");

    // Through the door that drops GPS: the picture is turned, and no byte of the location is written.
    Image img(8, 4, Mode::RGB, raster::Color(200, 10, 10, 255));
    img.info().exif = block;
    testutil::TempHome dir;
    raster::write_file(dir.file("long.jpg"), raster::encode(img, {.format = "JPEG"}));
    ASSERT_NE(raster::read_file(dir.file("long.jpg")).find(latitude), std::string::npos);
    for (const auto out : {save::formats::Output::Keep, save::formats::Output::Webp}) {
        const auto r = features::optimize::optimize_image(dir.file("long.jpg"), "",
                                                          {.out_format = out, .quality = 100});
        EXPECT_FALSE(r.kept_source);
        EXPECT_EQ(raster::read_file(r.out_path).find(latitude), std::string::npos) << r.out_path;
        EXPECT_EQ(toolkit::imaging::open_upright(r.out_path).size(), cv::Size(4, 8));
    }
}

TEST(Hostile, AVerticalStitchOfTheWidestPictureHoldsOneCanvas) {
    // 65535 x 2730 "RGBA" (inside the pixel limit): at its own width the
    // canvas is as large as the picture, and laying the picture on it holds
    // no more than bands beside it; at a small width nothing large is made.
    const raster::Color colour{40, 120, 200, 255};
    const Image picture(65535, 2730, Mode::RGBA, colour);
    const Image other(800, 600, Mode::RGBA, raster::Color(1, 2, 3, 255));
    const raster::Color bg{255, 255, 255, 255};
    within_memory(size_t(raster::MAX_IMAGE_PIXELS) * 4 + (size_t(64) << 20), [&] {
        const Image out = features::stitch::stitch_vertical({picture}, picture.width(), 0, bg);
        ASSERT_EQ(out.size(), picture.size());
        for (auto [x, y] : {std::pair{0, 0}, {65534, 2729}, {30000, 1500}}) EXPECT_EQ(out.pixel(x, y), colour);
    });
    within_memory(size_t(64) << 20, [&] {
        const Image out = features::stitch::stitch_vertical({picture, other}, 800, 10, bg);
        ASSERT_EQ(out.size(), cv::Size(800, 33 + 10 + 600));
        EXPECT_EQ(out.pixel(400, 16), colour);
        EXPECT_EQ(out.pixel(400, 38), bg);
        EXPECT_EQ(out.pixel(400, 300), raster::Color(1, 2, 3, 255));
    });
}

TEST(Hostile, AMosaicOfTheWholeLargestPicture) {
    // 16384 x 10922, inside the pixel limit, two colours side by side: a
    // mosaic of all of it holds the undo copy of the box and bands beside it.
    const raster::Color left{200, 30, 30, 255}, right{30, 30, 200, 255};
    const int w = 16384, h = 10922;
    ASSERT_LE(int64_t(w) * h, raster::MAX_IMAGE_PIXELS);
    features::mosaic::MosaicEditor editor;
    {
        Image picture(w, h, Mode::RGBA, left);
        picture.mat()(cv::Rect(w / 2, 0, w / 2, h)).setTo(cv::Scalar(right.r, right.g, right.b, 255));
        editor.load(picture);
    }
    const size_t band_work = 16 * size_t(save::processing::MOSAIC_BAND_BYTES);
    within_memory(size_t(w) * h * 4 + band_work, [&] {
        const QRect changed = editor.apply({0, 0, double(w), double(h)}, {});
        EXPECT_EQ(changed, QRect(0, 0, w, h));
    });
    EXPECT_EQ(editor.undo_depth(), 1u);
    EXPECT_EQ(editor.image().pixel(0, 0), left);
    EXPECT_EQ(editor.image().pixel(w - 1, h - 1), right);
    // Straight on the picture: cells of every pattern, inside the ellipse.
    Image picture = editor.image();
    editor.clear();
    within_memory(band_work + size_t(w / 4) * size_t(h / 4) * 4, [&] {
        save::processing::mosaic_region(picture, {0, 0, double(w), double(h)}, 4,
                                        save::processing::MosaicPattern::SmoothBlocks,
                                        save::processing::MosaicShape::Circle);
    });
    EXPECT_EQ(picture.pixel(w / 4, h / 2), left);
    EXPECT_EQ(picture.pixel(3 * w / 4, h / 2), right);
}

TEST(Hostile, IconEntries) {
    // An icon of one entry at the end of its directory.
    const auto icon = [](const std::string& entry) {
        std::string out("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
        put_le(out, uint32_t(entry.size()), 4);
        put_le(out, 22, 4);
        return out + entry;
    };
    // A one-pixel PNG behind two hundred compressed texts of 7 MiB each, none
    // of them used: the entry goes to the program's own PNG decoder, which
    // inflates none of them (Qt's would inflate them all, for many seconds).
    const std::string text =
        png_chunk("zTXt", std::string("Comment\0\0", 9) + zlib(std::string(size_t(7) << 20, 'a')));
    std::string png = kPngSignature + ihdr(1, 1, 8, 2);
    for (int i = 0; i < 200; ++i) png += text;
    png += png_chunk("IDAT", zlib(std::string("\0\x10\x20\x30", 4))) + png_chunk("IEND", "");
    const std::string bomb = icon(png);
    ASSERT_LT(bomb.size(), size_t(2) << 20);
    testutil::TempHome dir;
    raster::write_file(dir.file("bomb.jpg"), bomb);  // whatever the name says
    within_memory(size_t(96) << 20, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const Image& img : {raster::decode(bomb), toolkit::imaging::open_image(dir.file("bomb.jpg"))}) {
            ASSERT_EQ(img.size(), cv::Size(1, 1));
            EXPECT_EQ(img.row(0)[0], 0x10);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    });

    // A bitmap entry is checked against its own header before Qt reads it.
    std::string dib;
    put_le(dib, 40, 4), put_le(dib, 3, 4), put_le(dib, 4, 4), put_le(dib, 1, 2), put_le(dib, 32, 2);
    dib += std::string(24, '\0') + std::string(3 * 2 * 4 + 4 * 2, '\x7f');
    // Qt loads its image plugins on the first read, before the address space is capped.
    ASSERT_EQ(raster::decode(icon(dib)).size(), cv::Size(3, 2));
    const auto sized = [&](uint32_t w, uint32_t h) {
        std::string size;
        put_le(size, w, 4), put_le(size, 2 * h, 4);
        return std::string(dib).replace(4, 8, size);
    };
    std::string far = icon(dib);
    far.replace(18, 4, std::string("\0\0\0\x7F", 4));  // the entry 2 GiB into the file
    std::string huge_png = png;
    huge_png.replace(16, 8, std::string("\0\1\0\0\0\1\0\0", 8));  // 65536 x 65536
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bitmap above the pixel limit", icon(sized(60000, 60000))},
        {"bitmap header of a large picture alone", icon(sized(10000, 10000))},
        {"bitmap cut short", icon(dib.substr(0, 40 + 3 * 4))},
        {"entry past the end", far},
        {"PNG entry above the pixel limit", icon(huge_png)},
        {"directory alone", icon(dib).substr(0, 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        within_memory(size_t(64) << 20, [&] { EXPECT_THROW(raster::decode(c.bytes), raster::Error); });
    }
}
