/*
 * Checks the picture optimiser end to end: a test writes small generated pictures into a temporary
 * home folder, runs optimize_image or the background Worker on them, then reads back the result
 * record, the output's pixels and metadata, and the folder's contents. The helpers at the top make
 * repeatable noise pictures, save them and list a folder, so a test can compare bytes and file
 * names exactly. Together the tests fix the rules for narrowing, naming, choosing the format,
 * keeping the source's bytes and rewriting EXIF. The later ones cover failure: nothing may be left
 * behind, and an oversized header must be refused before decoding. Cases get their own folder
 * where a name left by an earlier case would change the result.
 */
#include "features/optimize/optimize.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "support/camera_exif.h"
#include "support/grey_key_png.h"
#include "support/gui_util.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <filesystem>
#include <optional>
#include <random>
#include <set>

#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using features::optimize::optimize_image;
using features::optimize::OptimizeOptions;
using save::formats::Output;

// The text goes into folder names as well as trace messages, so formats looped over in one test
// need different labels to stay in separate folders.
std::string label(Output o) { return std::string(save::formats::row(o).label); }
using raster::Color;
using raster::Image;
using raster::Mode;

// The generator starts from a fixed seed on each call, so two calls with the same arguments give
// the same picture and byte comparisons can be repeated. Noise compresses badly, which makes file
// sizes react strongly to the quality setting; the size comparisons below rely on that.
Image noise(int w, int h, Mode mode = Mode::RGB, uint32_t seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 255);
    return testutil::make_image(
        w, h, mode, [&](int, int) { return Color(uint8_t(v(rng)), uint8_t(v(rng)), uint8_t(v(rng)), 255); });
}

// Replace mode lets a test write over a file that is already there. The path comes back as a
// string so that the call can stand directly where optimize_image wants its source.
std::string write_picture(const Image& img, const fs::path& path, raster::EncodeOptions opts) {
    raster::save(img, path, opts, raster::WriteMode::Replace);
    return path.string();
}

// Lists one level only, and folders count as names too. Comparing two such sets exposes a leftover
// temporary file as well as a missing output.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(OptimizeImage, NarrowsOnlyWiderPictures) {
    testutil::TempHome home;
    struct Case {
        int w, h, max_width, out_w, out_h;
    };
    // Heights are rounded to the nearest whole number, with halves going to the even one: 1001 *
    // 1000 / 2000 = 500.5 gives 500, while 1003 * 1000 / 2000 = 501.5 gives 502. A height never
    // falls to 0: 3000 x 1 would become a third of a row and stays 1. A width equal to or below
    // the limit is left alone, and a limit of 0 means no limit.
    for (const Case& c :
         {Case{2000, 1001, 1000, 1000, 500}, Case{2000, 1003, 1000, 1000, 502}, Case{3000, 1, 1000, 1000, 1},
          Case{1000, 30, 1000, 1000, 30}, Case{600, 40, 1000, 600, 40}, Case{1500, 20, 0, 1500, 20}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.max_width));
        // All three numbers go into the folder name, so no two cases share a p.png or find the
        // other's output in the way.
        const fs::path dir =
            home.file(std::to_string(c.w) + "_" + std::to_string(c.h) + "_" + std::to_string(c.max_width));
        fs::create_directories(dir);
        const std::string src =
            write_picture(Image(c.w, c.h, Mode::RGB, Color(10, 200, 30)), dir / "p.png", {.format = "PNG"});
        const auto r = optimize_image(src, "", {.max_width = c.max_width, .out_format = Output::Jpeg});
        const Image out = raster::decode_file(r.out_path);
        EXPECT_EQ(out.width(), c.out_w);
        EXPECT_EQ(out.height(), c.out_h);
    }
}

TEST(OptimizeImage, TurnsThePictureUprightBeforeMeasuringIt) {
    testutil::TempHome home;
    // A portrait picture stored sideways: 40 x 20 pixels with orientation 6.
    Image stored = Image(40, 20, Mode::RGB, Color(90, 90, 90));
    // The length is given explicitly because the block contains zero bytes, and a plain C string
    // would end at the first one.
    stored.info().exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string src = write_picture(stored, home.file("side.jpg"), {.format = "JPEG"});
    // Turned first, the picture is 20 x 40 and narrows to 10 x 20. Measured as stored, it would go
    // from 40 x 20 to 10 x 5 and come out as 5 x 10 after turning.
    const auto r = optimize_image(src, "", {.max_width = 10});
    const Image out = raster::decode_file(r.out_path);
    EXPECT_EQ(out.width(), 10);
    EXPECT_EQ(out.height(), 20);
}

// What the optimiser writes describes its own pixels: their upright size, no
// thumbnail of other pixels, and never where the picture was taken. A source
// whose EXIF must change is never handed on as it is.
TEST(OptimizeImage, WritesExifThatDescribesTheOutput) {
    testutil::TempHome home;
    struct Case {
        const char* name;
        int w, h;
        std::optional<int> orientation;
        int max_width, out_w, out_h;
        bool thumbnail;
    };
    for (const Output fmt : {Output::Jpeg, Output::Webp, Output::Png}) {
        // "sideways" is only turned and "narrowed" only scaled; both change the pixels, so the
        // embedded preview no longer matches and must go. "as_is" keeps its 64 x 48 pixels in
        // place, so there the preview has to survive.
        for (const Case& c : {Case{"sideways", 40, 20, 6, 0, 20, 40, false},
                              Case{"narrowed", 64, 48, std::nullopt, 32, 32, 24, false},
                              Case{"as_is", 64, 48, 1, 0, 64, 48, true}}) {
            SCOPED_TRACE(label(fmt) + " " + c.name);
            const fs::path dir = home.file(label(fmt) + "_" + c.name);
            fs::create_directories(dir);
            Image stored = noise(c.w, c.h);
            stored.info().exif = testutil::camera_exif(c.w, c.h, c.orientation);
            // Encoded again at a lower quality, so that the new bytes are the result.
            const std::string src = write_picture(stored, dir / "p.jpg", {.format = "JPEG", .quality = 95});
            const auto r = optimize_image(src, "", {.max_width = c.max_width, .out_format = fmt, .quality = 30});
            // The sources carry a location, so even "as_is" has EXIF that must change, and handing
            // on the source's bytes would leak it.
            EXPECT_FALSE(r.kept_source);
            EXPECT_EQ(raster::decode_file(r.out_path).size(), cv::Size(c.out_w, c.out_h));

            const auto tags = testutil::exif_tags_of_file(r.out_path);
            if (fmt == Output::Png) {  // the lossless PNG optimiser drops EXIF that turns nothing
                EXPECT_TRUE(tags.empty());
                continue;
            }
            // Fatal on purpose: the lookups with at() below throw on a missing key, and an output
            // without EXIF should show up as a clear failure here.
            ASSERT_TRUE(tags.count("Exif.Image.Make"));
            EXPECT_EQ(tags.at("Exif.Image.Make"), "Pindo");
            // The pixels are already upright, so a remaining value of 6 would make a viewer turn
            // them a second time. Both a missing tag and 1 mean no turn.
            EXPECT_TRUE(!tags.count("Exif.Image.Orientation") || tags.at("Exif.Image.Orientation") == "1");
            EXPECT_EQ(tags.at("Exif.Image.ImageWidth"), std::to_string(c.out_w));
            EXPECT_EQ(tags.at("Exif.Image.ImageLength"), std::to_string(c.out_h));
            EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), std::to_string(c.out_w));
            EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), std::to_string(c.out_h));
            EXPECT_EQ(tags.count("Exif.Thumbnail.JPEGInterchangeFormat") == 1, c.thumbnail);
            // rfind with position 0 can match only at the start of the key, so this is a prefix
            // test. The tag pointing to the location block is checked too, since it could be left
            // behind without the block's entries.
            for (const auto& [key, value] : tags)
                EXPECT_TRUE(key.rfind("Exif.GPSInfo.", 0) != 0 && key != "Exif.Image.GPSTag") << key;
        }
    }
}

TEST(OptimizeImage, KeepsTheSourceTypeAndNamesTheResult) {
    testutil::TempHome home;
    const Image pic = noise(64, 48);
    struct Case {
        const char* source;
        bool overwrite;
        Output format;
        std::vector<const char*> present;  // names that exist beforehand besides the source
        const char* written;               // the output's name ("" = the source itself)
        const char* type;                  // the output's file format
    };
    // With Keep, JPEG and WebP sources stay what they are, while a BMP or a name without extension
    // becomes PNG. The written extension is the format's usual one, so overwriting a.jpeg yields a
    // new a.jpg beside it, and only a.JPG is replaced in place. When a name is taken, counting
    // starts at 2 and goes on to the first free number.
    const Case cases[] = {
        {"a.JPG", true, Output::Keep, {}, "", "JPEG"},
        {"a.jpeg", false, Output::Keep, {}, "a_min.jpg", "JPEG"},
        {"a.jpeg", true, Output::Keep, {}, "a.jpg", "JPEG"},
        {"a.jpeg", true, Output::Keep, {"a.jpg"}, "a_2.jpg", "JPEG"},  // another file's name is never taken
        {"a.bmp", false, Output::Keep, {}, "a_min.png", "PNG"},
        {"a.webp", false, Output::Keep, {}, "a_min.webp", "WEBP"},
        {"photo.png", false, Output::Keep, {"photo_min.png"}, "photo_min_2.png", "PNG"},
        {"photo.png", false, Output::Keep, {"photo_min.png", "photo_min_2.png"}, "photo_min_3.png", "PNG"},
        {"photo.png", true, Output::Webp, {}, "photo.webp", "WEBP"},
        {"photo.png", false, Output::Jpeg, {}, "photo_min.jpg", "JPEG"},
        {"noext", false, Output::Keep, {}, "noext_min.png", "PNG"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.overwrite ? " overwrite " : " ") + label(c.format));
        // A fresh folder for each case, because the exact list of names in it is compared at the
        // end.
        const fs::path dir = home.file("case" + std::to_string(n++));
        fs::create_directories(dir);
        // The source is really encoded in the type its name suggests. The comparisons are with
        // lower-case extensions, so extension_of has to fold case for a.JPG to count as JPEG.
        const std::string ext = features::optimize::extension_of(core::paths::to_path_utf8(c.source));
        const std::string type = ext == ".jpg" || ext == ".jpeg" ? "JPEG"
                                 : ext == ".webp"                ? "WEBP"
                                 : ext == ".bmp"                 ? "BMP"
                                                                 : "PNG";
        // The quality-100 JPEG shrinks at quality 60, so an in-place replacement happens.
        const std::string src = write_picture(pic, dir / c.source, {.format = type, .quality = 100});
        // Read before the run, since the in-place case replaces these bytes.
        const std::string original = raster::read_file(src);
        // The files in the way need not be pictures: their existence alone must make the optimiser
        // choose another name, and their text shows later that they were not touched.
        for (const char* p : c.present) raster::write_file(dir / p, "someone else's file");

        const auto r = optimize_image(src, "", {.overwrite = c.overwrite, .out_format = c.format, .quality = 60});
        // An empty name in the table stands for the source itself, so the test looks at the first
        // character of the C string, not at the pointer.
        const fs::path written = *c.written ? dir / c.written : fs::path(src);
        EXPECT_EQ(r.out_path, written.string());
        EXPECT_EQ(r.before, int64_t(original.size()));
        EXPECT_EQ(r.after, int64_t(fs::file_size(written)));
        EXPECT_EQ(raster::decode_file(written).info().format, c.type);
        for (const char* p : c.present) EXPECT_EQ(raster::read_file(dir / p), "someone else's file");
        if (*c.written) {
            EXPECT_EQ(raster::read_file(src), original);  // the source stays as it was
        }
        // The source's name remains in each case, overwriting or not. Comparing the whole set also
        // catches a stray temporary file, or a source removed after being written under a new
        // name.
        std::set<std::string> expected = {c.source};
        for (const char* p : c.present) expected.insert(p);
        if (*c.written) expected.insert(c.written);
        EXPECT_EQ(names_in(dir), expected);
    }
}

TEST(OptimizeImage, ReplacesTheSourceOnlyWhenItShrinks) {
    testutil::TempHome home;
    const fs::path out_dir = home.file("elsewhere");
    fs::create_directories(out_dir);
    const std::string small = write_picture(noise(64, 48), home.file("small.jpg"), {.format = "JPEG", .quality = 30});
    const std::string before = raster::read_file(small);
    // Encoding noise saved at quality 30 again at 100 makes it larger, so the file must stay
    // untouched and be reported with equal sizes. This run has to come first: the next one needs
    // the quality-30 bytes still in place.
    const auto kept = optimize_image(small, out_dir.string(), {.overwrite = true, .quality = 100});
    EXPECT_EQ(kept.before, int64_t(before.size()));
    EXPECT_EQ(kept.after, kept.before);
    EXPECT_EQ(kept.out_path, small);
    EXPECT_EQ(raster::read_file(small), before);

    // Smaller: rewritten in place, even with an output folder set.
    const auto replaced = optimize_image(small, out_dir.string(), {.overwrite = true, .quality = 10});
    EXPECT_EQ(replaced.out_path, small);
    EXPECT_LT(replaced.after, replaced.before);
    EXPECT_EQ(int64_t(fs::file_size(small)), replaced.after);
    // Covers both runs: overwriting ignores the output folder even when the source is kept.
    EXPECT_TRUE(fs::is_empty(out_dir));

    EXPECT_FALSE(replaced.kept_source);
    EXPECT_TRUE(kept.kept_source);
}

// A result in the source's format is never larger than the source: the
// source's bytes are written instead. A new format, or a narrower picture,
// is written as encoded.
TEST(OptimizeImage, KeepsTheSourceBytesWhenEncodingAgainGainsNothing) {
    testutil::TempHome home;
    const fs::path out_dir = home.file("out");
    fs::create_directories(out_dir);
    const std::string small = write_picture(noise(64, 48), home.file("small.jpg"), {.format = "JPEG", .quality = 30});
    const std::string source = raster::read_file(small);

    // Without overwriting there still has to be an output file. It gets the usual "_min" name but
    // holds a copy of the source's bytes.
    const auto same = optimize_image(small, out_dir.string(), {.quality = 100});
    EXPECT_EQ(fs::path(same.out_path), out_dir / "small_min.jpg");
    EXPECT_TRUE(same.kept_source);
    EXPECT_EQ(same.after, same.before);
    EXPECT_EQ(raster::read_file(same.out_path), source);

    const auto named = optimize_image(small, out_dir.string(), {.out_format = Output::Jpeg, .quality = 100});
    EXPECT_TRUE(named.kept_source);  // the format named is the source's own

    // PNG stores this noise losslessly and ends up larger than the JPEG. It is written all the
    // same, because the source's bytes would be the wrong format.
    const auto other = optimize_image(small, out_dir.string(), {.out_format = Output::Png});
    EXPECT_FALSE(other.kept_source);
    EXPECT_GT(other.after, other.before);

    // At 60 of 64 columns, the source's bytes cannot serve as the result whatever the sizes are,
    // since they would still decode to a width of 64.
    const auto narrower = optimize_image(small, out_dir.string(), {.max_width = 60, .quality = 100});
    EXPECT_FALSE(narrower.kept_source);
    EXPECT_EQ(raster::decode_file(narrower.out_path).width(), 60);
}

// Where the EXIF had to change and encoding again gains nothing, the result is
// the source's own compressed picture with only its metadata rewritten: the
// same pixels, smaller than the source, without the location, its other
// entries kept and its sizes stating the stored pixels (a file stored turned
// keeps its turn and its preview). In place it replaces the source.
TEST(OptimizeImage, RewritesOnlyTheMetadataWhenEncodingAgainGainsNothing) {
    testutil::TempHome home;
    struct Case {
        const char* name;
        int w, h;
        std::optional<int> orientation;
        bool gps;      // the block says where the picture was taken
        int stated_w;  // the width the block states (the height follows)
        bool overwrite;
    };
    // The cases separate the reasons for a rewrite. "misstated" has no location, but its block
    // claims 800 x 600 for 64 x 48 pixels. "located_turned" keeps orientation 6, and its sizes
    // must therefore stay 64 x 40 as stored, not 40 x 64 as shown.
    for (const Case& c :
         {Case{"located", 64, 48, std::nullopt, true, 64, false}, Case{"located_turned", 64, 40, 6, true, 64, false},
          Case{"misstated", 64, 48, 1, false, 800, false}, Case{"located_in_place", 64, 48, 1, true, 64, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = home.file(c.name);
        fs::create_directories(dir);
        Image stored = noise(c.w, c.h);
        // Multiplying before dividing keeps the integer result exact: 48 * 800 / 64 = 600, whereas
        // 48 * (800 / 64) would give 576.
        const int stated_h = c.h * c.stated_w / c.w;
        std::string block = testutil::camera_exif(c.stated_w, stated_h, c.orientation);
        // The location is taken out here so that the wrong sizes are the only thing left to
        // correct.
        if (!c.gps) block = raster::exif_changed(block, {.drop_gps = true});
        stored.info().exif = block;
        const std::string src = write_picture(stored, dir / "p.jpg", {.format = "JPEG", .quality = 40});
        const std::string source = raster::read_file(src);
        // At quality 100 the pixels encoded again are far larger than the source.
        const std::string again =
            raster::encode(raster::decode(source), {.format = "JPEG", .quality = 100, .optimize = true});
        // A precondition of the test: if the new encoding were smaller, the optimiser could simply
        // use it, and the metadata-only path would not be exercised.
        ASSERT_GT(again.size(), source.size());

        const auto r = optimize_image(src, "", {.overwrite = c.overwrite, .quality = 100});
        EXPECT_FALSE(r.kept_source);
        EXPECT_EQ(r.before, int64_t(source.size()));
        // Never larger; smaller by the location dropped.
        EXPECT_LE(r.after, r.before);
        if (c.gps) {
            EXPECT_LT(r.after, r.before);
        }
        EXPECT_EQ(fs::path(r.out_path), dir / (c.overwrite ? "p.jpg" : "p_min.jpg"));
        const std::string out = raster::read_file(r.out_path);
        EXPECT_EQ(int64_t(out.size()), r.after);
        // A JPEG encoded again would normally shift some pixel values, so a difference of exactly
        // 0 shows that the compressed picture was carried over.
        EXPECT_EQ(testutil::max_channel_diff(raster::decode(out), raster::decode(source)), 0);

        const auto tags = testutil::exif_tags_of_file(r.out_path);
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Pindo");
        for (const auto& [key, value] : tags)
            EXPECT_TRUE(key.rfind("Exif.GPSInfo.", 0) != 0 && key != "Exif.Image.GPSTag") << key;
        // A missing tag reads as an empty string on both sides, so a source without an orientation
        // must not be given one, and a turned source must keep its 6.
        EXPECT_EQ(tags.count("Exif.Image.Orientation") ? tags.at("Exif.Image.Orientation") : "",
                  c.orientation ? std::to_string(*c.orientation) : "");
        EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), std::to_string(c.w));
        EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), std::to_string(c.h));
        EXPECT_EQ(tags.at("Exif.Image.ImageWidth"), std::to_string(c.w));
        // The preview still matches here because the pixels did not change, unlike in the outputs
        // that were turned or narrowed.
        EXPECT_TRUE(tags.count("Exif.Thumbnail.JPEGInterchangeFormat"));
    }
}

// A phone photo keeps its Display P3 profile in every format, and its EXIF
// where the format keeps one, never its location.
TEST(OptimizeImage, KeepsTheColourProfileAndDropsTheLocation) {
    testutil::TempHome home;
    const fs::path photo = testutil::write_phone_photo(home.file("phone.jpg"), 96, 64);
    for (const Output fmt : {Output::Keep, Output::Webp, Output::Png}) {
        SCOPED_TRACE(label(fmt));
        const fs::path out = home.file("out_" + label(fmt));
        fs::create_directories(out);
        // Both qualities write into the same folder, so the second result cannot be assumed to
        // have the first one's name; the checks go by r.out_path.
        for (const int quality : {30, 100}) {  // encoded again, or rewritten
            const auto r = optimize_image(photo, out, {.out_format = fmt, .quality = quality});
            testutil::expect_keeps_p3(r.out_path);
            testutil::expect_no_location(r.out_path, fmt != Output::Png);
        }
    }
}

TEST(OptimizeImage, KeepsAlphaOnlyWhereTheFormatCarriesIt) {
    testutil::TempHome home;
    // Left half transparent over a stored red, right half opaque blue.
    const Image pic = testutil::make_image(
        32, 16, Mode::RGBA, [](int x, int) { return x < 16 ? Color(200, 40, 40, 0) : Color(20, 40, 220, 255); });
    const std::string src = write_picture(pic, home.file("alpha.png"), {.format = "PNG"});

    const Image png =
        raster::convert(raster::decode_file(optimize_image(src, "", {.out_format = Output::Png}).out_path), Mode::RGBA);
    // Compared over the whole picture, so PNG must also keep the red stored under the fully
    // transparent half. For lossless WebP only the alpha there and the opaque blue are checked.
    EXPECT_TRUE(raster::pixels_equal(png, pic));
    const Image lossless = raster::convert(
        raster::decode_file(optimize_image(src, "", {.out_format = Output::Webp, .webp_lossless = true}).out_path),
        Mode::RGBA);
    EXPECT_EQ(lossless.pixel(3, 3).a, 0);
    EXPECT_EQ(lossless.pixel(20, 3), Color(20, 40, 220, 255));

    // Lossy WebP is treated like JPEG here: alpha is dropped, not merely filled in. The output's
    // mode is checked before conversion to RGB, which would hide a remaining alpha channel.
    for (const Output fmt : {Output::Jpeg, Output::Webp}) {
        SCOPED_TRACE(label(fmt));
        const Image out = raster::decode_file(
            optimize_image(src, "", {.out_format = fmt, .quality = 95, .webp_lossless = false}).out_path);
        EXPECT_FALSE(raster::mode_has_alpha(out.mode()));
        // This pixel lies well inside the left half, away from the edge at x = 16 where lossy
        // coding mixes the colours. The margin of 12 allows for coding loss but not for white,
        // whose green would be 255 instead of 40.
        const Color c = raster::convert(out, Mode::RGB).pixel(4, 8);
        EXPECT_NEAR(c.r, 200, 12);  // the colour under the transparency, not white
        EXPECT_NEAR(c.g, 40, 12);
    }
}

TEST(OptimizeImage, ChoosesAlphaForPngByTheSourceMode) {
    testutil::TempHome home;
    Image keyed(20, 10, Mode::P);
    // Three bytes an entry: index 0 is red, index 1 is blue. The loop below gives the right half
    // index 1, and the matrix takes the row first, while pixel() takes x first.
    keyed.palette() = {255, 0, 0, 0, 0, 255};
    for (int x = 10; x < 20; ++x)
        for (int y = 0; y < 10; ++y) keyed.mat().at<uint8_t>(y, x) = 1;
    // The copy has to be taken before the transparency is set on the next line. The two pictures
    // then differ in nothing else, and the alpha at (15, 5) depends on the key alone.
    Image plain = keyed.clone();
    keyed.info().transparency = raster::Transparency{.index = 1};
    const auto alpha_of = [&](const Image& img, const char* name) {
        const std::string src = write_picture(img, home.file(name), {.format = "PNG"});
        const Image out = raster::convert(raster::decode_file(optimize_image(src, "", {}).out_path), Mode::RGBA);
        return out.pixel(15, 5).a;
    };
    EXPECT_EQ(alpha_of(keyed, "keyed.png"), 0);
    EXPECT_EQ(alpha_of(plain, "plain.png"), 255);

    // A 16-bit grey picture keeps its greys (it is not clipped to white).
    Image deep(8, 8, Mode::I16);
    deep.mat().setTo(cv::Scalar(32896));  // 128 * 257
    const std::string src = write_picture(deep, home.file("deep.png"), {.format = "PNG"});
    const Image out = raster::convert(raster::decode_file(optimize_image(src, "", {}).out_path), Mode::RGB);
    // Scaling 16 bits down to 8 divides by 257, so 32896 becomes 128. Cutting the value off at 255
    // would give white.
    EXPECT_EQ(out.pixel(4, 4), Color(128, 128, 128));
}

// Grey PNGs of 1, 2, 4 and 8 bits whose transparency is a grey key come out
// with every transparent pixel still transparent and every other one its grey.
TEST(OptimizeImage, KeepsTheTransparencyOfAGreyKey) {
    testutil::TempHome home;
    for (const int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit grey");
        const fs::path src = home.file("grey" + std::to_string(depth) + ".png");
        raster::write_file(src, testutil::grey_key_png(depth, 40, 24));
        for (const int level : {2, 6}) {
            // One folder for each depth and level, so an output never meets a name from another
            // round.
            const fs::path out = home.file("out" + std::to_string(depth) + "_" + std::to_string(level));
            fs::create_directories(out);
            const auto result =
                optimize_image(src.string(), out.string(), {.out_format = Output::Png, .png_level = level});
            // Written anew, not the source's own bytes kept.
            EXPECT_FALSE(result.kept_source) << "level " << level;
            const testutil::GreyKeyCheck c = testutil::check_grey_key(raster::decode_file(result.out_path), depth);
            // The exact count is needed, because the comparison on the next line would also hold
            // with both numbers at 0. The 320 are a third of the 40 x 24 = 960 pixels.
            EXPECT_EQ(c.transparent, 320) << "level " << level;
            EXPECT_EQ(c.kept, c.transparent) << "level " << level;
            EXPECT_EQ(c.wrong_opaque, 0) << "level " << level;
        }
    }
}

TEST(OptimizeImage, FailsWithoutWritingAnything) {
    testutil::TempHome home;
    const std::string src = write_picture(noise(16, 16), home.file("ok.png"), {.format = "PNG"});
    raster::write_file(home.file("text.png"), "not a picture");
    // Taken after both source files exist, so the comparison at the end sees only what the three
    // failing calls might add.
    const auto before = names_in(home.path());
    EXPECT_THROW(optimize_image(home.file("missing.png").string(), "", {}), raster::Error);
    EXPECT_THROW(optimize_image(home.file("text.png").string(), "", {}), raster::Error);
    // The source is good here, so only the folder can be at fault: an output folder that does not
    // exist is an error and is not created.
    EXPECT_THROW(optimize_image(src, home.file("no_such_folder").string(), {}), raster::Error);
    EXPECT_EQ(names_in(home.path()), before);
}

TEST(OptimizeWorker, ReportsEveryFileAndEndsOnce) {
    testutil::TempHome home;
    const std::string good = write_picture(noise(16, 16), home.file("good.png"), {.format = "PNG"});
    raster::write_file(home.file("bad.png"), "not a picture");
    features::optimize::Worker worker(
        {QString::fromStdString(good), QString::fromStdString(home.file("bad.png")), QString::fromStdString(good)},
        {.level = 2});
    // The spies must be connected before start(), or signals sent early by the worker would be
    // missed.
    QSignalSpy one(&worker, &features::optimize::Worker::one);
    QSignalSpy fail(&worker, &features::optimize::Worker::fail);
    QSignalSpy done(&worker, &features::optimize::Worker::done);
    worker.start();
    ASSERT_TRUE(testutil::until_finished(worker));
    // Lets signals still queued for this thread arrive before the spies are counted.
    QCoreApplication::processEvents();
    // Fatal because the lines below index into the recorded signals. The bad file stands between
    // two good ones, so two successes also show that a failure does not stop the list.
    ASSERT_EQ(one.count(), 2);
    EXPECT_EQ(one.at(0).at(0).toString(), "good.png");
    EXPECT_EQ(one.at(0).at(1).toLongLong(), int64_t(fs::file_size(good)));
    ASSERT_EQ(fail.count(), 1);
    EXPECT_EQ(fail.at(0).at(0).toString(), "bad.png");
    EXPECT_FALSE(fail.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(done.count(), 1);
    // The same source twice: two numbered outputs, in list order.
    EXPECT_TRUE(fs::exists(home.file("good_min.png")));
    EXPECT_TRUE(fs::exists(home.file("good_min_2.png")));

    // An empty list must still report its end exactly once, or a window waiting for done would
    // wait forever.
    features::optimize::Worker empty({}, {});
    QSignalSpy empty_done(&empty, &features::optimize::Worker::done);
    empty.start();
    ASSERT_TRUE(testutil::until_finished(empty, 10000));
    EXPECT_EQ(empty_done.count(), 1);
}

TEST(OptimizeWorker, WritesWhatOneByOneRunsWrite) {
    // Files encoded together (several in flight) and each on its own, one
    // after another: the same files with the same bytes. Written over in
    // place, a source listed twice is optimised again from its new bytes.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        testutil::TempHome home;
        const fs::path together = home.file("together"), alone = home.file("alone");
        std::vector<std::string> names;
        for (const fs::path& dir : {together, alone}) {
            fs::create_directories(dir);
            // Both folders build the same list of names, so it is emptied for each and the last
            // round's copy serves both.
            names.clear();
            for (int i = 0; i < 6; ++i) {
                // Seeded by the file's number, so the folders "together" and "alone" start with
                // identical files; without that the byte comparison at the end would mean nothing.
                std::mt19937 jitter{uint32_t(i)};
                // Widths run from 300 to 400, all above the limit of 280, so each file really has
                // to be narrowed on its first pass.
                const Image pic = testutil::make_image(300 + 20 * i, 200, Mode::RGB, [&](int x, int y) {
                    return Color(uint8_t(x + jitter() % 8), uint8_t(y + jitter() % 8), uint8_t(i * 30));
                });
                const bool jpeg = i % 3 == 2;
                names.push_back(std::string(1, char('a' + i)) + (jpeg ? ".jpg" : ".png"));
                write_picture(pic, dir / names.back(), {.format = jpeg ? "JPEG" : "PNG", .quality = 90});
            }
            // The first file is listed again as the seventh entry. Without overwriting it needs a
            // second, counted name; with overwriting its second pass must wait for the first to
            // finish writing.
            names.push_back(names[0]);
        }
        QStringList list;
        for (const std::string& n : names) list << QString::fromStdString((together / n).string());
        features::optimize::Worker worker(list, {.overwrite = overwrite, .max_width = 280, .level = 2});
        QSignalSpy one(&worker, &features::optimize::Worker::one);
        worker.start();
        ASSERT_TRUE(testutil::until_finished(worker, 120000));
        QCoreApplication::processEvents();
        ASSERT_EQ(one.count(), int(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(one.at(int(i)).at(0).toString().toStdString(), names[i]);
            // These runs follow the list's order, so the repeated entry meets the same state as in
            // the worker. With overwriting, its size before is therefore the size the first pass
            // left. The worker's level and png_level here must agree, or the bytes would differ.
            const auto r = optimize_image((alone / names[i]).string(), "",
                                          {.overwrite = overwrite, .max_width = 280, .png_level = 2});
            EXPECT_EQ(one.at(int(i)).at(1).toLongLong(), r.before) << names[i];
            EXPECT_EQ(one.at(int(i)).at(2).toLongLong(), r.after) << names[i];
        }
        const std::set<std::string> written = names_in(together);
        // Fatal because the loop below reads each name from both folders. The contents are then
        // compared inside EXPECT_TRUE, which keeps a mismatch from printing whole binary files.
        ASSERT_EQ(names_in(alone), written);
        for (const std::string& n : written)
            EXPECT_TRUE(raster::read_file(together / n) == raster::read_file(alone / n)) << n;
    }
}

}  // namespace

TEST(OptimizeImage, RefusesAPngTooLargeFromItsHeader) {
    // A header of 178.9 million pixels and no picture data behind it: refused
    // as too large before any decoding, which would call it damaged instead.
    testutil::TempHome home;
    const std::string src = write_picture(noise(4, 4), home.file("big.png"), {.format = "PNG"});
    std::string bytes = raster::read_file(src);
    // Writes four bytes with the highest first, as PNG stores its numbers: 16384 becomes 00 00 40
    // 00.
    const auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    // In a PNG the width stands at byte 16 and the height at byte 20, after the 8-byte signature
    // and the header chunk's length and type.
    be32(16, 16384), be32(20, 10922);
    // The chunk's checksum covers its 4-byte type and 13 data bytes, 17 from byte 12 on, and is
    // stored at byte 29. It must be computed after the sizes are changed, or the header itself
    // would count as damaged.
    be32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    raster::write_file(home.file("big.png"), bytes, raster::WriteMode::Replace);
    try {
        optimize_image(home.file("big.png"), "", {});
        ADD_FAILURE() << "accepted";
    } catch (const raster::Error& e) {
        EXPECT_STREQ(e.what(), "image too large");
    }
    // Narrowed first, the same picture fits: the check is of what is written.
    try {
        optimize_image(home.file("big.png"), "", {.max_width = 800});
        ADD_FAILURE() << "a damaged file accepted";
    } catch (const raster::Error& e) {
        EXPECT_STRNE(e.what(), "image too large");
    }
}

TEST(OptimizeImage, RefusesIconAndNetpbmContentTooLargeFromItsHeader) {
    // 178.9 million pixels stated by the header of an icon's PNG entry, of an
    // icon's bitmap entry and of a PGM, whatever the file's name, with no
    // picture data behind: refused before decoding would call them damaged.
    testutil::TempHome home;
    const auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xff);
    };
    // Builds an icon file with a single entry. The directory takes 6 bytes and its one entry 16,
    // of which the literal covers the first 14 bytes in all; the entry's length and its offset, 6
    // + 16 = 22, complete it.
    const auto icon = [&](const std::string& entry) {
        std::string out("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
        le(out, uint32_t(entry.size()), 4);
        le(out, 22, 4);
        return out + entry;
    };
    std::string png = raster::read_file(write_picture(noise(4, 4), home.file("entry.png"), {.format = "PNG"}));
    for (int i = 0; i < 4; ++i) {
        png[16 + size_t(i)] = char(16384 >> (24 - 8 * i));
        png[20 + size_t(i)] = char(10922 >> (24 - 8 * i));
    }
    // Computed after the loop above has changed both sizes, since the checksum covers them.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    std::string dib;
    // An icon's bitmap header states twice the height, for the colour rows and the mask rows:
    // 21844 stands for 10922 rows. These fields take 16 bytes, and the 24 zeros that follow fill
    // the header up to its stated 40.
    le(dib, 40, 4), le(dib, 16384, 4), le(dib, 2 * 10922, 4), le(dib, 1, 2), le(dib, 32, 2);
    dib += std::string(24, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"png entry.png", icon(png)},
        {"bitmap entry.bmp", icon(dib)},
        {"grey.png", "P5\n16384 10922\n255\n" + std::string(64, '\x40')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raster::write_file(home.file(c.name), c.bytes);
        try {
            optimize_image(home.file(c.name), "", {.out_format = Output::Png});
            ADD_FAILURE() << "accepted";
        } catch (const raster::Error& e) {
            EXPECT_STREQ(e.what(), "image too large");
        }
    }
}

TEST(OptimizeImage, NamesOfTheLongestSourcesFit) {
    // 251 to 255 bytes with the extension, in Hangul (three bytes a syllable)
    // and in ASCII: the "_min" name and its counted twins all fit, cut between
    // characters.
    testutil::TempHome home;
    // With ".png" the names take 255, 252 and 83 * 3 + 4 = 253 bytes. Adding "_min" would make
    // them 259, 256 and 257, so the stem has to be shortened. In a name of 255 bytes, "_min.png"
    // leaves 247 for the stem, which holds 82 whole syllables (246 bytes) and not a piece of the
    // next.
    for (const std::string& stem : {std::string(251, 'a'), std::string(248, 'b'),
                                    [] { std::string s; for (int i = 0; i < 83; ++i) s += "가"; return s; }()}) {
        SCOPED_TRACE(stem.size());
        const fs::path src = home.path() / core::paths::to_path_utf8(stem + ".png");
        write_picture(noise(8, 8), src, {.format = "PNG"});
        // The first run takes the "_min" name; the second finds it in use and needs two more bytes
        // for "_min_2", so the stem may have to be cut further.
        for (int copy = 0; copy < 2; ++copy) {
            const auto r = optimize_image(src, "", {});
            const std::string name = core::paths::to_utf8(core::paths::to_path_utf8(r.out_path).filename());
            EXPECT_LE(name.size(), core::paths::MAX_NAME_BYTES);
            // The ending is 8 bytes long for "_min.png" and 10 for "_min_2.png"; it must survive
            // whole, with the cut made in the stem before it.
            EXPECT_EQ(name.substr(name.size() - (copy ? 10 : 8)), copy ? "_min_2.png" : "_min.png");
            // A character cut in the middle is not valid UTF-8. QString would put a replacement
            // character in its place, and the text converted back would no longer equal the name.
            EXPECT_TRUE(QString::fromUtf8(name.data(), qsizetype(name.size())).toUtf8().toStdString() == name);
            EXPECT_TRUE(fs::exists(core::paths::to_path_utf8(r.out_path)));
        }
    }
}
