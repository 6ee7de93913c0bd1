/*
 * Drives the blog preset page through its own widgets and checks what ends up on disk. A test puts
 * pictures in the thumbnail grid, sets the keyword, folder and preset fields found by object name,
 * then clicks the save button. The message boxes come back as strings, and the written JPEGs are
 * decoded to compare sizes, pixels and metadata. Pictures must be in the grid before the click, so
 * tests that load them from files wait for them first. The page and its output folder sit on a
 * temporary home that each test gets anew.
 */
#include "features/presets/ui/presets_page.h"

#include "features/presets/presets.h"
#include "raster/codec.h"
#include "save/savedir.h"
#include "support/camera_exif.h"
#include "support/file_size_limit.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"
#include "widgets/thumbgrid.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>

using features::presets::BlogPresetPage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// The page's thumbnail grid, where its pictures live.
widgets::thumbgrid::ThumbGrid* pictures(QWidget& page) {
    return testutil::named<widgets::thumbgrid::ThumbGrid>(page, "pictures");
}

Image solid(int w, int h, Color c = Color(90, 140, 200)) { return Image(w, h, Mode::RGB, c); }

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Joins title and text with a bar, so that one list comparison checks the number of boxes, their
// order and their wording.
QStringList texts(const testutil::ModalAnswers& boxes) {
    QStringList out;
    for (const auto& b : boxes.boxes) out << b.title + "|" + b.text;
    return out;
}

// Member order matters: home comes first because out is built from it and the page's default
// folder lies under it. Destruction runs in reverse, so the page is gone before home.
class PresetPage : public ::testing::Test {
protected:
    testutil::TempHome home;
    BlogPresetPage page;
    fs::path out = home.file("out");

    void SetUp() override { testutil::named<QLineEdit>(page, "folder")->setText(q(out)); }

    // Finds the button by its visible text. The recorder has to exist before the click, since the
    // boxes open during it. If no button carries that text, the list comes back empty and the
    // callers' comparisons fail.
    QStringList save() {
        testutil::ModalAnswers boxes;
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("프리셋으로 저장")) b->click();
        return texts(boxes);
    }
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
    cv::Size size_of(const std::string& name) {
        const Image img = raster::decode_file(out / name);
        EXPECT_EQ(img.info().format, "JPEG") << name;
        return img.size();
    }
};

}  // namespace

TEST_F(PresetPage, StartsWithTheFirstPreset) {
    // A second page is needed because SetUp has already overwritten the folder field of the
    // fixture's page.
    BlogPresetPage fresh;
    EXPECT_EQ(testutil::named<QComboBox>(fresh, "preset")->count(), 12);
    EXPECT_EQ(testutil::named<QComboBox>(fresh, "preset")->currentText(), QStringLiteral("네이버 블로그 (폭 966)"));
    EXPECT_EQ(testutil::named<QLineEdit>(fresh, "keyword")->text(), QStringLiteral("블로그이미지"));
    EXPECT_EQ(testutil::named<QLineEdit>(fresh, "folder")->text().toStdString(),
              (home.path() / "Pictures" / "Tolvi-Pindo" / "사진" / "블로그프리셋").string());
}

TEST_F(PresetPage, FolderFieldFollowsANewSaveRoot) {
    // Built before the root changes, so the field has to follow while the page is open.
    BlogPresetPage open;
    save::savedir::set_root(home.file("새 저장 폴더"));
    EXPECT_EQ(testutil::named<QLineEdit>(open, "folder")->text().toStdString(), (home.file("새 저장 폴더") / "사진" / "블로그프리셋").string());
}

// Each picture at the chosen preset's size, named by keyword and position.
TEST_F(PresetPage, SavesEveryPictureAtThePresetSize) {
    pictures(page)->add_pil(solid(2000, 1000));
    pictures(page)->add_pil(solid(500, 800));
    pictures(page)->add_pil(solid(2000, 1001));
    // The run of two slashes ends up as a single underscore in the file names.
    testutil::named<QLineEdit>(page, "keyword")->setText(QStringLiteral("a//b"));
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|3장을 저장했습니다.")});
    EXPECT_EQ(testutil::file_names(out), (std::set<std::string>{"a_b1.jpg", "a_b2.jpg", "a_b3.jpg"}));
    // The first preset is 966 wide: 1000 * 966 / 2000 = 483, and 1001 gives 483.48, also 483. The
    // picture 500 wide is already narrower and keeps its size.
    EXPECT_EQ(size_of("a_b1.jpg"), cv::Size(966, 483));
    EXPECT_EQ(size_of("a_b2.jpg"), cv::Size(500, 800));
    EXPECT_EQ(size_of("a_b3.jpg"), cv::Size(966, 483));
    // Saving leaves the grid filled, which the second save below relies on.
    EXPECT_EQ(pictures(page)->images().size(), 3u);

    // Again with another preset: a second set beside the first.
    testutil::named<QComboBox>(page, "preset")->setCurrentIndex(3);
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|3장을 저장했습니다.")});
    // The suffix for a taken name follows the picture's number. This preset fixes both sides, so
    // even the 500 × 800 picture becomes 1200 × 630.
    for (const char* name : {"a_b1_2.jpg", "a_b2_2.jpg", "a_b3_2.jpg"}) EXPECT_EQ(size_of(name), cv::Size(1200, 630));
}

TEST_F(PresetPage, TakesTheFirstFreeNameAndKeepsTheNumbers) {
    fs::create_directories(out);
    // Occupies the first name, so picture 1 must move to "_2" while picture 2 still gets the plain
    // number 2.
    raster::save(solid(4, 4), out / "블로그이미지1.jpg", {.format = "JPEG"});
    pictures(page)->add_pil(solid(100, 100));
    pictures(page)->add_pil(solid(100, 100));
    // A keyword of spaces only counts as empty and falls back to the default one.
    testutil::named<QLineEdit>(page, "keyword")->setText(QStringLiteral("   "));
    testutil::named<QComboBox>(page, "preset")->setCurrentIndex(4);
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|2장을 저장했습니다.")});
    EXPECT_EQ(testutil::file_names(out),
              (std::set<std::string>{"블로그이미지1.jpg", "블로그이미지1_2.jpg", "블로그이미지2.jpg"}));
    EXPECT_EQ(size_of("블로그이미지2.jpg"), cv::Size(1080, 1080));
    EXPECT_EQ(size_of("블로그이미지1.jpg"), cv::Size(4, 4));  // never overwritten
}

// A JPEG shows transparent parts on white, never the colour hidden under them.
TEST_F(PresetPage, TransparentPixelsBecomeWhiteInAJpeg) {
    pictures(page)->add_pil(testutil::make_image(
        64, 64, Mode::RGBA, [](int x, int) { return x < 32 ? Color(0, 0, 0, 0) : Color(0, 0, 200, 128); }));
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
    const Image img = raster::decode_file(out / "블로그이미지1.jpg");
    // Column 8 lies well inside the transparent half, away from the blur JPEG causes at the border
    // at column 32.
    for (const Color c : {img.pixel(8, 32)}) EXPECT_GE(std::min({c.r, c.g, c.b}), 250);
    const Color half = img.pixel(56, 32);  // half blue over white
    // With alpha 128, white contributes 255 * 127 / 255 = 127 to each channel, and blue adds 200 *
    // 128 / 255, about 100, giving 227. The tolerance of 6 absorbs JPEG loss.
    EXPECT_NEAR(half.r, 127, 6);
    EXPECT_NEAR(half.b, 227, 6);
}

TEST_F(PresetPage, StopsWithItsMessages) {
    EXPECT_EQ(save(), QStringList{QStringLiteral("저장|저장할 이미지가 없습니다.")});
    // With nothing to save, the folder is not even created.
    EXPECT_FALSE(fs::exists(out));

    pictures(page)->add_pil(solid(50, 50));
    // On Linux this directory exists but takes no new files, so the folder step passes and each
    // write fails.
    testutil::named<QLineEdit>(page, "folder")->setText(QStringLiteral("/proc/self"));
    EXPECT_EQ(save(), QStringList{QStringLiteral("저장|저장된 파일이 없습니다. 다시 시도해 주세요.")});

    std::ofstream(home.file("plain")) << "a file";
    // A path below a regular file can't become a directory, so this fails one step earlier than
    // the case above.
    testutil::named<QLineEdit>(page, "folder")->setText(q(home.file("plain") / "sub"));
    const QStringList boxes = save();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("저장|폴더를 만들 수 없습니다.\n"))) << boxes[0].toStdString();
}

TEST_F(PresetPage, EmptyFolderFieldMeansThePresetFolder) {
    pictures(page)->add_pil(solid(50, 50));
    testutil::named<QLineEdit>(page, "folder")->setText(QString());
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
    EXPECT_TRUE(fs::exists(features::presets::detail::default_folder() / "블로그이미지1.jpg"));
    // The fallback is used for saving only and is not written into the field.
    EXPECT_TRUE(testutil::named<QLineEdit>(page, "folder")->text().isEmpty());
}

// The second of three is too large for the system to write: files 1 and 3, and the count 2.
TEST_F(PresetPage, SkipsAPictureThatCannotBeWritten) {
    pictures(page)->add_pil(solid(900, 900));
    // Noise hardly compresses, so its JPEG exceeds 64 KiB while the plain pictures stay far below.
    // At 900 wide, the first preset doesn't rescale it.
    pictures(page)->add_pil(testutil::noise_image(900, 900));
    pictures(page)->add_pil(solid(900, 900));
    fs::create_directories(out);
    QStringList boxes;
    {
        testutil::FileSizeLimit limit(64 * 1024);
        boxes = save();
    }
    EXPECT_EQ(boxes, QStringList{QStringLiteral("완료|2장을 저장했습니다.")});
    // The failed picture leaves no partial file, and its number stays unused instead of passing to
    // the third.
    EXPECT_EQ(testutil::file_names(out), (std::set<std::string>{"블로그이미지1.jpg", "블로그이미지3.jpg"}));
}

// Every preset keeps a phone photo's Display P3 profile and its camera's EXIF,
// which states the size written and never where the photo was taken.
TEST_F(PresetPage, EveryPresetKeepsTheProfileAndTheExifButNotTheLocation) {
    pictures(page)->add_paths({q(testutil::write_phone_photo(home.file("phone.jpg"), 120, 90))});
    // Loading from paths finishes later, so the event loop has to run until the picture arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(page)->images().size() == 1; }, 30000));
    for (int preset = 0; preset < 12; ++preset) {
        SCOPED_TRACE(preset);
        // A folder for each preset keeps the file name free of a "_2" suffix.
        const fs::path folder = out / std::to_string(preset);
        testutil::named<QLineEdit>(page, "folder")->setText(q(folder));
        testutil::named<QComboBox>(page, "preset")->setCurrentIndex(preset);
        EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
        const fs::path file = folder / "블로그이미지1.jpg";
        testutil::expect_keeps_p3(file);
        testutil::expect_no_location(file, true);
        const cv::Size size = raster::decode_file(file).size();
        const auto tags = testutil::exif_tags_of_file(file);
        // Compared with the decoded size, since the presets turn the 120 × 90 photo into different
        // sizes and a copied tag would be stale.
        EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), std::to_string(size.width));
        EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), std::to_string(size.height));
    }
}

TEST_F(PresetPage, TakesDroppedImageFilesOnly) {
    const fs::path upper = home.file("photo.JPG");
    raster::save(solid(30, 20), upper, {.format = "JPEG"});
    // PNG data under a .tif name: the content is a readable picture, so only the name speaks
    // against it.
    raster::save(solid(30, 20), home.file("scan.tif"), {.format = "PNG"});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(q(upper)), QUrl::fromLocalFile(q(home.file("scan.tif"))),
                  QUrl(QStringLiteral("https://example.com/a.jpg"))});
    // The event keeps only a pointer to the mime data, which must outlive it. One usable file
    // among the links is enough for the drag to be accepted.
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(page)->images().size() == 1; }, 30000));
    EXPECT_EQ(pictures(page)->images()[0].size(), cv::Size(30, 20));

    // Plain text carries no links, so the drag is already refused on entering.
    QMimeData text;
    text.setText(QStringLiteral("no links"));
    QDragEnterEvent refused(QPoint(3, 3), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &refused);
    EXPECT_FALSE(refused.isAccepted());
}
