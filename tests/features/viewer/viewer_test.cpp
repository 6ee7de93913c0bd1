/*
 * Checks the photo viewer's folder listing, its one-line picture summary and its decoding on a
 * worker thread. Each test builds its files in a temporary home. Zero-filled files are enough for
 * the listing and summary tests, since the listing goes by name, and the summary takes the file
 * size from disk but the dimensions and EXIF from the image it is handed. The loader test joins
 * the parts: it saves a JPEG with EXIF, loads it through the worker and passes the image and path
 * that come back to the summary.
 */
#include "features/viewer/viewer.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "support/gui_util.h"
#include "support/test_util.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <fstream>

using namespace features::viewer;
namespace fs = std::filesystem;

namespace {

// Reads the path's bytes as UTF-8, which a CP949 name does not survive; the listing test therefore
// compares that one through core::paths::to_path instead.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

void touch(const fs::path& p, size_t bytes = 0) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(bytes, '\0');
}

// An EXIF block as a camera writes it, from exiv2 keys and values.
std::string exif_block(const Exiv2::ExifData& data) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return std::string(blob.begin(), blob.end());
}

raster::Image photo_with(const std::string& exif, int w = 64, int h = 48) {
    raster::Image img(w, h, raster::Mode::RGB, raster::Color(90, 140, 200));
    img.info().exif = exif;
    return img;
}

// Runs one loader to its end; the image it emitted and the path.
std::pair<raster::Image, QString> load(const QString& path) {
    LoadWorker w(path);
    // Attached before the start, as a spy misses what was emitted before it existed.
    QSignalSpy ok(&w, &LoadWorker::ok);
    w.start();
    // The spy fills from the worker's thread, so the job's end is what is waited for.
    EXPECT_TRUE(testutil::until_finished(w, 30000));
    // A failed decode also emits ok, with an empty image and its path. The empty path returned
    // here therefore makes the bad-file checks fail when no signal came, where an empty image
    // alone would pass them.
    if (ok.count() != 1) return {};
    return {ok.at(0).at(0).value<raster::Image>(), ok.at(0).at(1).toString()};
}

}  // namespace

TEST(Viewer, ListsAcceptedNamesInCharacterOrder) {
    testutil::TempHome home;
    const fs::path dir = home.file("photos");
    fs::create_directories(dir / "sub.jpg");  // listed like a file: its load fails later
    // Just the last suffix counts, in either case, so z.jpeg.txt is left out and x.Tif is in.
    // Names with nothing but dots before the suffix, .jpg and ..png, are left out too.
    for (const char* name :
         {"a.jpg", "B.PNG", "c.CR2", "notes.txt", "IMG_2.jpg", "IMG_10.jpg", "x.Tif", "y.NEF", "noext", ".jpg", "..png",
          "movie.mp4", "한글.webp", "z.jpeg.txt", "\xb9\xe8\xb0\xe6.png"})  // CP949, from an archive of another system
        touch(dir / name);
    const auto paths = features::viewer::detail::photo_paths(q(dir));
    ASSERT_TRUE(paths.has_value());
    QStringList names;
    for (const QString& p : *paths) names << features::viewer::detail::row_label(p);
    // Capitals sort before small letters, and IMG_10 before IMG_2 because '1' is below '2'. Rows
    // are not sorted by their labels: U+FFFD is above 한 (U+D55C), yet the CP949 row, with one
    // U+FFFD for each of its four bytes, comes first.
    EXPECT_EQ(names, QStringList({"B.PNG", "IMG_10.jpg", "IMG_2.jpg", "a.jpg", "c.CR2  [RAW]", "sub.jpg", "x.Tif",
                                  "y.NEF  [RAW]", QString(4, QChar(0xFFFD)) + ".png", "한글.webp"}));
    EXPECT_EQ(paths->front(), q(dir / "B.PNG"));
    // The CP949 name's text names its bytes again.
    EXPECT_EQ(core::paths::to_path(paths->at(8)), dir / "\xb9\xe8\xb0\xe6.png");
    EXPECT_EQ(features::viewer::detail::photo_paths(q(dir) + "/")->front(), q(dir / "B.PNG"));

    // No value means the folder could not be listed; an empty folder gives a value holding an
    // empty list.
    EXPECT_FALSE(features::viewer::detail::photo_paths(q(home.file("missing"))).has_value());
    EXPECT_FALSE(features::viewer::detail::photo_paths(q(dir / "a.jpg")).has_value());
    fs::create_directories(home.file("empty"));
    EXPECT_EQ(features::viewer::detail::photo_paths(q(home.file("empty"))), QStringList());
    EXPECT_EQ(EXT().size(), 22u);
}

TEST(Viewer, SummaryOfSizeCameraAndDate) {
    testutil::TempHome home;
    const fs::path big = home.file("shot.png");
    // 2345678 / 1024 is 2290.7 and shows as 2,290KB: the size is cut, not rounded, so 1023 bytes
    // below show as 0KB.
    touch(big, 2345678);
    EXPECT_EQ(features::viewer::detail::exif_summary(q(big), raster::Image(1920, 1080, raster::Mode::RGBA)),
              "1920×1080  ·  2,290KB");
    const fs::path small = home.file("small.png");
    touch(small, 1023);

    Exiv2::ExifData all;
    // The spaces around the Make are trimmed before the Model is joined to it with one space; a
    // brand found in both is shown twice.
    all["Exif.Image.Make"] = " Canon ";
    all["Exif.Image.Model"] = "Canon EOS R5";
    all["Exif.Image.DateTime"] = "2024:05:06 07:08:09";
    Exiv2::ExifData no_date;
    no_date["Exif.Image.Make"] = "FUJIFILM";
    no_date["Exif.Image.Model"] = "X-T5";
    Exiv2::ExifData model_only;
    model_only["Exif.Image.Model"] = "iPhone 15";
    Exiv2::ExifData date_only;
    date_only["Exif.Image.DateTime"] = "2023:01:02 03:04:05";
    // A Make that is a number: the whole EXIF step gives up, the sizes stay.
    Exiv2::ExifData odd;
    odd["Exif.Image.Make"] = uint16_t(7);
    odd["Exif.Image.DateTime"] = "2023:01:02 03:04:05";

    const std::pair<std::string, QString> cases[] = {
        {exif_block(all), "64×48  ·  0KB  ·  Canon Canon EOS R5  ·  2024:05:06 07:08:09"},
        {exif_block(no_date), "64×48  ·  0KB  ·  FUJIFILM X-T5"},
        {exif_block(model_only), "64×48  ·  0KB  ·  iPhone 15"},
        {exif_block(date_only), "64×48  ·  0KB  ·  2023:01:02 03:04:05"},
        {exif_block(odd), "64×48  ·  0KB"},
        {"not exif at all", "64×48  ·  0KB"},
        {"", "64×48  ·  0KB"},
    };
    for (const auto& [exif, line] : cases)
        EXPECT_EQ(features::viewer::detail::exif_summary(q(small), photo_with(exif)), line);
    // A file gone after decoding shows no file size.
    EXPECT_EQ(features::viewer::detail::exif_summary(q(home.file("gone.jpg")), photo_with(exif_block(model_only))),
              "64×48  ·  iPhone 15");
}

TEST(Viewer, LoaderDecodesToRgbaWithItsExif) {
    testutil::TempHome home;
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Pindo";
    data["Exif.Image.Model"] = "Cam 1";
    data["Exif.Image.Orientation"] = uint16_t(6);  // turned: 64 x 48 stored, 48 x 64 shown
    const fs::path jpg = home.file("cam.jpg");
    raster::save(photo_with(exif_block(data)), jpg, {.format = "JPEG", .quality = 90});

    const auto [img, path] = load(q(jpg));
    EXPECT_EQ(path, q(jpg));
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(img.mode(), raster::Mode::RGBA);
    EXPECT_EQ(img.width(), 48);
    EXPECT_EQ(img.height(), 64);
    // The file size between these two ends depends on the JPEG encoder, so it is left unchecked.
    EXPECT_TRUE(features::viewer::detail::exif_summary(path, img).startsWith("48×64  ·  "))
        << features::viewer::detail::exif_summary(path, img).toStdString();
    EXPECT_TRUE(features::viewer::detail::exif_summary(path, img).endsWith("  ·  Pindo Cam 1"));

    const fs::path broken = home.file("broken.jpg");
    touch(broken, 100);
    fs::create_directories(home.file("folder.png"));
    for (const fs::path& bad : {broken, home.file("folder.png"), home.file("missing.png")}) {
        const auto [none, p] = load(q(bad));
        EXPECT_TRUE(none.empty()) << bad;
        EXPECT_EQ(p, q(bad));
    }
}
