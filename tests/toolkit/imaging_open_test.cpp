#include "toolkit/imaging_open.h"
#include "raster/codec.h"
#include "raster/convert.h"

#include "support/camera_exif.h"
#include "support/memory_cap.h"
#include "support/grey_tiff.h"
#include "support/test_util.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace raster;
using toolkit::imaging::is_raw;
using toolkit::imaging::open_image;
namespace fs = std::filesystem;

namespace {

const Color kRed(230, 20, 20), kBlue(20, 20, 230), kGrey(128, 128, 128);

// 48 x 24, a red block in the stored top-left corner and a blue one top-right.
Image marked() {
    return testutil::make_image(48, 24, Mode::RGB, [](int x, int y) {
        if (y < 8 && x < 8) return kRed;
        if (y < 8 && x >= 40) return kBlue;
        return kGrey;
    });
}

enum Corner { TL, TR, BL, BR };

Color block_at(const Image& img, Corner c) {
    const int x = c == TL || c == BL ? 3 : img.width() - 4;
    const int y = c == TL || c == TR ? 3 : img.height() - 4;
    return img.pixel(x, y);
}

bool near(Color a, Color b) { return std::abs(a.r - b.r) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.b - b.b) < 24; }

// Writes EXIF (with the stored size and a thumbnail) and XMP orientation into
// an existing file with exiv2, as a camera would.
void tag_orientation(const fs::path& path, int orientation) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    const cv::Size stored = raster::decode_file(path).size();
    const std::string block = testutil::camera_exif(stored.width, stored.height, orientation);
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.data()), uint32_t(block.size()));
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
    xmp["Xmp.dc.title"] = "kept";
    image->setXmpData(xmp);
    image->writeMetadata();
}

// The tags that make a TIFF a DNG of a known camera, with an identity colour matrix.
void camera_tags(TIFF* t) {
    TIFFSetField(t, TIFFTAG_MAKE, "Pindo");
    TIFFSetField(t, TIFFTAG_MODEL, "Test");
    static const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Pindo Test");
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
}

// A small linear DNG (16-bit RGB) with an orientation tag; LibRaw develops it.
void write_dng(const fs::path& path, int orientation) {
    const int w = 64, h = 32;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    camera_tags(t);
    float neutral[3] = {1, 1, 1};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint16_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool red = x < 16 && y < 16;
            row[size_t(3 * x)] = red ? 60000 : 20000;
            row[size_t(3 * x + 1)] = row[size_t(3 * x + 2)] = red ? 2000 : 20000;
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
}

// A colour-filter DNG that states w x h 16-bit samples and holds only its
// first strip: LibRaw reads its sizes, and would fail only when unpacking.
void write_cut_dng(const fs::path& path, uint32_t w, uint32_t h) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    static const uint16_t dim[2] = {2, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    camera_tags(t);
    std::vector<uint16_t> some(size_t(w) * 4, 20000);
    TIFFWriteRawStrip(t, 0, some.data(), tmsize_t(some.size() * 2));
    TIFFClose(t);
}

// The bytes this process has read from files and pipes so far (rchar of /proc/self/io).
int64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace

TEST(OpenImage, GreyTiffStoredTurnedStaysGreyAndComesOutUpright) {
    testutil::TempHome home;
    // Stored 3 x 2:  1 2 3 / 4 5 6. Each orientation's upright picture, by hand.
    const struct {
        int orientation;
        int width;
        std::vector<uint8_t> upright;  // rows top to bottom
    } cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
        {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
        {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const fs::path path = home.file("o" + std::to_string(c.orientation) + ".tif");
        testutil::write_grey_tiff(path, 3, 2, c.orientation, COMPRESSION_ADOBE_DEFLATE,
                        [](uint32_t x, uint32_t y) { return uint8_t(1 + x + 3 * y); });
        const Image stored = decode_file(path);
        EXPECT_EQ(stored.mode(), Mode::L);
        EXPECT_EQ(stored.size(), cv::Size(3, 2));
        const Image img = open_image(path);
        ASSERT_EQ(img.mode(), Mode::L);
        ASSERT_EQ(img.size(), cv::Size(c.width, 6 / c.width));
        std::vector<uint8_t> got;
        for (int y = 0; y < img.height(); ++y) got.insert(got.end(), img.row(y), img.row(y) + img.width());
        EXPECT_EQ(got, c.upright);
    }

    // A large one holds the grey picture and its turned copy, never an RGBA
    // store and its RGB copy (four and three bytes a pixel) on the way.
    const fs::path large = home.file("large.tif");
    testutil::write_grey_tiff(large, 8192, 8192, 6, COMPRESSION_ADOBE_DEFLATE,
                    [](uint32_t x, uint32_t y) { return uint8_t(x < 16 && y < 16 ? 200 : 0); });
    (void)decode_file(home.file("o1.tif"));  // libtiff's codecs are ready before the cap
    {
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(size_t(320) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        const Image img = open_image(large);
        ASSERT_EQ(img.mode(), Mode::L);
        ASSERT_EQ(img.size(), cv::Size(8192, 8192));
        EXPECT_EQ(img.row(3)[8192 - 4], 200);  // stored top-left, now top-right
        EXPECT_EQ(img.row(3)[3], 0);
    }
}

TEST(OpenImage, RawFilesAboveThePixelLimitOrTheBudgetAreRefusedFromTheirSizes) {
    testutil::TempHome home;
    write_dng(home.file("small.dng"), 1);
    ASSERT_EQ(open_image(home.file("small.dng")).size(), cv::Size(64, 32));  // LibRaw is loaded before the cap
    const struct {
        const char* name;
        uint32_t width, height;
        const char* why;
    } cases[] = {
        {"above the limit.dng", 16384, 16384, "exceeds limit of 178956970 pixels"},
        // 144 megapixels, within the limit: raw samples, their development
        // and the picture need far more than the budget.
        {"above the budget.dng", 12000, 12000, "needs more memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_cut_dng(home.file(c.name), c.width, c.height);
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(size_t(128) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        try {
            open_image(home.file(c.name));
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// A RAW file is judged from its header and developed from the parts LibRaw
// reads, never read whole first: files grown to 3 GiB (holes, no disk) cost
// their header to refuse and their samples to open.
TEST(OpenImage, RawFilesAreNotReadWholeToBeJudgedOrOpened) {
    testutil::TempHome home;
    write_dng(home.file("small.dng"), 1);
    ASSERT_EQ(open_image(home.file("small.dng")).size(), cv::Size(64, 32));  // LibRaw is loaded first
    const off_t grown = off_t(3) << 30;
    const int64_t most = int64_t(16) << 20;

    write_cut_dng(home.file("above the budget.dng"), 12000, 12000);
    ASSERT_EQ(::truncate(home.file("above the budget.dng").c_str(), grown), 0);
    int64_t before = bytes_read();
    ASSERT_GE(before, 0);
    try {
        open_image(home.file("above the budget.dng"));
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("needs more memory"), std::string::npos) << e.what();
    }
    EXPECT_LT(bytes_read() - before, most);

    // Within the limits, under a name whose bytes are not UTF-8.
    const fs::path odd = home.file("shot\xFF\xFE.dng");
    write_dng(odd, 6);
    ASSERT_EQ(::truncate(odd.c_str(), grown), 0);
    before = bytes_read();
    const Image img = open_image(odd);
    EXPECT_LT(bytes_read() - before, most);
    EXPECT_EQ(img.size(), cv::Size(32, 64));
    EXPECT_EQ(img.info().format, "RAW");
}

TEST(OpenImage, AllEightOrientationsComeOutUprightAndStayThatWay) {
    testutil::TempHome home;
    struct Case {
        int orientation;
        bool swapped;
        Corner red, blue;
    };
    const Case cases[] = {
        {1, false, TL, TR}, {2, false, TR, TL}, {3, false, BR, BL}, {4, false, BL, BR},
        {5, true, TL, BL},  {6, true, TR, BR},  {7, true, BR, TR},  {8, true, BL, TL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const fs::path path = home.file("o" + std::to_string(c.orientation) + ".jpg");
        save(marked(), path, {.format = "JPEG", .quality = 95});
        tag_orientation(path, c.orientation);

        const Image img = open_image(path);
        EXPECT_EQ(img.size(), c.swapped ? cv::Size(24, 48) : cv::Size(48, 24));
        EXPECT_TRUE(near(block_at(img, c.red), kRed));
        EXPECT_TRUE(near(block_at(img, c.blue), kBlue));
        if (c.orientation == 1) {
            EXPECT_EQ(exif_orientation(img.info().exif), 1);  // nothing to undo, nothing removed
        } else {
            EXPECT_FALSE(exif_orientation(img.info().exif));
            EXPECT_EQ(img.info().xmp.find("tiff:Orientation"), std::string::npos);
        }
        EXPECT_NE(img.info().xmp.find("kept"), std::string::npos);
        // The EXIF left states the upright size; a thumbnail of the stored
        // pixels would be shown turned with no tag left to turn it back.
        const auto tags = testutil::exif_tags(img.info().exif);
        EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), std::to_string(img.width()));
        EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), std::to_string(img.height()));
        EXPECT_EQ(tags.count("Exif.Thumbnail.JPEGInterchangeFormat") == 1, c.orientation == 1);

        // Saved and opened again, the picture is not turned a second time.
        const fs::path again = home.file("again" + std::to_string(c.orientation) + ".jpg");
        save(img, again, {.format = "JPEG", .quality = 95});
        const Image reopened = open_image(again);
        EXPECT_EQ(reopened.size(), img.size());
        EXPECT_TRUE(near(block_at(reopened, c.red), kRed));
    }
}

TEST(OpenImage, UnturnedPicturesAreIndependentCopies) {
    testutil::TempHome home;
    const fs::path path = home.file("plain.png");
    const Image src = marked();
    save(src, path, {.format = "PNG"});
    Image img = open_image(path);
    EXPECT_TRUE(pixels_equal(img, src));
    // The file can go away or change at once; the image does not notice.
    write_file(path, "replaced", WriteMode::Replace);
    fs::remove(path);
    EXPECT_EQ(img.pixel(3, 3), kRed);
}

TEST(OpenImage, PalettePngWithTransparencyStaysPalette) {
    testutil::TempHome home;
    Image p = testutil::make_image(4, 2, Mode::P, [](int x, int) { return Color::grey(uint8_t(x % 2)); });
    p.palette() = {255, 0, 0, 0, 255, 0};
    p.info().transparency = Transparency{.index = 1};
    save(p, home.file("p.png"), {.format = "PNG"});
    const Image img = open_image(home.file("p.png"));
    ASSERT_EQ(img.mode(), Mode::P);
    ASSERT_TRUE(img.has_transparency());
    EXPECT_EQ(img.info().transparency->index, 1);
}

TEST(OpenImage, BadFilesFailWithAnError) {
    testutil::TempHome home;
    const std::string jpeg = encode(marked(), {.format = "JPEG"});
    write_file(home.file("cut.jpg"), jpeg.substr(0, jpeg.size() * 2 / 3));
    write_file(home.file("notes.png"), "just some text");
    write_file(home.file("fake.cr2"), encode(marked(), {.format = "PNG"}));
    for (const char* name : {"cut.jpg", "notes.png", "missing.jpg", "fake.cr2", "missing.nef"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(open_image(home.file(name)), Error);
    }
}

TEST(OpenImage, RawFilesAreDevelopedByLibRawInTheirRecordedOrientation) {
    testutil::TempHome home;
    write_dng(home.file("shot.DNG"), 6);
    const Image img = open_image(home.file("shot.DNG"));
    ASSERT_EQ(img.mode(), Mode::RGB);
    EXPECT_EQ(img.size(), cv::Size(32, 64));  // turned upright by the decoder
    const Color corner = img.pixel(img.width() - 4, 3);
    EXPECT_GT(corner.r, corner.g + 100);  // the red block, stored top-left, now top-right
    EXPECT_EQ(img.pixel(3, img.height() - 4).r, img.pixel(3, img.height() - 4).g);

    EXPECT_EQ(img.info().format, "RAW");

    // Under a picture name the same bytes go to the image codecs, never to LibRaw.
    fs::copy_file(home.file("shot.DNG"), home.file("shot.jpg"));
    try {
        EXPECT_EQ(open_image(home.file("shot.jpg")).info().format, "TIFF");
    } catch (const Error&) {
        // 16-bit linear raw samples are not a picture layout the codecs read: a clean failure.
    }
}

TEST(OpenImage, ThreadsOpenFilesAtTheSameTime) {
    // The first RAW file loads LibRaw; several threads may race for that.
    testutil::TempHome home;
    write_dng(home.file("a.dng"), 1);
    save(marked(), home.file("b.jpg"), {.format = "JPEG"});
    tag_orientation(home.file("b.jpg"), 6);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            try {
                const Image img = open_image(home.file(t % 2 ? "a.dng" : "b.jpg"));
                if (img.size() == (t % 2 ? cv::Size(64, 32) : cv::Size(24, 48))) ++good;
            } catch (const Error&) {
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, 6);
}

TEST(IsRaw, DecidesByTheNameAlone) {
    struct Case {
        const char* name;
        bool raw;
    };
    const Case cases[] = {
        {"IMG_0001.CR2", true}, {"c:\\fotos\\a.Nef", true}, {"x.tar.raw", true},   {"/home/u/p.dng", true},
        {"b.SRW", true},        {"IMG_0001.cr2.jpg", false}, {".cr2", false},      {"..cr2", false},
        {"noext", false},       {"c:\\dir.arw\\photo", false}, {"dir.nef/photo", false}, {"", false},
        {"a.cr", false},        {"x.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_raw(c.name), c.raw) << c.name;
    EXPECT_EQ(toolkit::imaging::RAW_EXT.size(), 14u);
}

// A 1003 x 751 JPEG decoded at 4/8 comes as 502 x 376 pixels holding the
// picture's 501.5 x 375.5: the half-covered last stored column and row land
// where the turn takes them.
TEST(OpenImage, AReducedOpenSaysWhereThePictureLiesInEachOrientation) {
    testutil::TempHome home;
    const cv::Rect2d across(0, 0, 501.5, 375.5), down(0, 0, 375.5, 501.5);
    const std::pair<int, cv::Rect2d> cases[] = {
        {1, across},
        {2, {0.5, 0, 501.5, 375.5}},
        {3, {0.5, 0.5, 501.5, 375.5}},
        {4, {0, 0.5, 501.5, 375.5}},
        {5, down},
        {6, {0.5, 0, 375.5, 501.5}},
        {7, {0.5, 0.5, 375.5, 501.5}},
        {8, {0, 0.5, 375.5, 501.5}},
    };
    for (const auto& [orientation, expected] : cases) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const fs::path path = home.file("r" + std::to_string(orientation) + ".jpg");
        save(Image(1003, 751, Mode::RGB, kGrey), path, {.format = "JPEG"});
        tag_orientation(path, orientation);
        cv::Rect2d content;
        const Image img = toolkit::imaging::open_upright(
            path, [](const HeaderSize& full) { return cv::Size(int(full.width / 2), int(full.height / 2)); }, content);
        EXPECT_EQ(img.size(), orientation >= 5 ? cv::Size(376, 502) : cv::Size(502, 376));
        EXPECT_EQ(content, expected);
    }
    // Not reduced: the whole picture.
    cv::Rect2d content;
    const Image whole = toolkit::imaging::open_upright(
        home.file("r6.jpg"), [](const HeaderSize& full) { return cv::Size(int(full.width), int(full.height)); }, content);
    EXPECT_EQ(whole.size(), cv::Size(751, 1003));
    EXPECT_EQ(content, cv::Rect2d(0, 0, 751, 1003));
}
