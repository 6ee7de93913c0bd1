/*
 * Drives the stitch page as a user would: it fills the thumbnail grid, sets the controls by object
 * name, presses the save button and reads back the file that was written. save_and_read carries
 * that path, comparing the folder before and after, waiting for the background write and matching
 * the completion notice against the decoded picture. Tests that touch files keep a TempHome alive
 * around the page, and those that expect notices a ModalAnswers. Later steps in a test build on
 * the pictures and settings left by earlier ones.
 */
#include "features/stitch/ui/stitch_page.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "widgets/thumbgrid.h"
#include "save/savedir.h"

#include "support/camera_exif.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorSpace>
#include <QColorTransform>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using features::stitch::StitchPage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// The page's thumbnail grid, where its pictures live.
widgets::thumbgrid::ThumbGrid* pictures(QWidget& page) {
    return testutil::named<widgets::thumbgrid::ThumbGrid>(page, "pictures");
}

Image solid(int w, int h, Color c) { return Image(w, h, Mode::RGB, c); }

std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("stitch", false)); }

// Saves and returns the picture written, checking the notice that reports it.
Image save_and_read(StitchPage& page, testutil::ModalAnswers& boxes, const std::string& ext) {
    // Taken before the click, since the new file is found as the difference between two listings;
    // this lets one test save several times.
    const std::vector<fs::path> before = saved_files();
    QPushButton* button = testutil::find_button(&page, "이어붙여 저장");
    button->click();
    // Checked before any waiting, because the button comes back once the save has finished.
    EXPECT_FALSE(button->isEnabled()) << "the write runs off the GUI thread";
    EXPECT_TRUE(testutil::wait_saved(&page));
    EXPECT_TRUE(button->isEnabled());
    std::vector<fs::path> added;
    for (const fs::path& p : saved_files())
        if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
    EXPECT_EQ(added.size(), 1u);
    // ASSERT_ macros cannot be used in a function that returns a value, so this early return
    // protects added[0] from an empty list.
    if (added.size() != 1) return {};
    const fs::path written = added[0];
    EXPECT_EQ(written.extension().string(), ext);
    // The size in the notice is compared with the decoded file, so a notice that left out the
    // margin, for instance, would fail.
    const Image img = raster::decode_file(written);
    EXPECT_EQ(boxes.boxes.back().title, "완료");
    EXPECT_EQ(boxes.boxes.back().text, QString("저장했습니다.  (%1×%2)\n%3")
                                           .arg(img.width())
                                           .arg(img.height())
                                           .arg(QString::fromStdString(written.string())));
    return img;
}

}  // namespace

TEST(StitchPageTest, ControlsStartAtTheirDefaults) {
    StitchPage page;
    EXPECT_EQ(testutil::named<QComboBox>(page, "direction")->count(), 3);
    EXPECT_EQ(testutil::named<QComboBox>(page, "direction")->currentText(), "세로 ↓");
    EXPECT_EQ(testutil::named<QSpinBox>(page, "width")->value(), 0);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "width")->maximum(), 6000);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "width")->toolTip(), "세로: 공통 폭 · 가로: 공통 높이 · 격자: 칸 크기 (0=자동)");
    EXPECT_EQ(testutil::named<QSpinBox>(page, "columns")->value(), 2);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "columns")->minimum(), 1);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "columns")->maximum(), 8);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "gap")->maximum(), 200);
    EXPECT_EQ(testutil::named<QSpinBox>(page, "padding")->value(), 0);
    EXPECT_FALSE(testutil::named<QCheckBox>(page, "round")->isChecked());
    EXPECT_EQ(testutil::named<QComboBox>(page, "background")->currentText(), "흰색");
    EXPECT_EQ(testutil::named<QComboBox>(page, "background")->count(), 3);

    // isHidden reports the widget's own flag; isVisible would be false throughout, as the page is
    // never shown here.
    EXPECT_TRUE(testutil::named<QLabel>(page, "columns_label")->isHidden());
    EXPECT_TRUE(testutil::named<QSpinBox>(page, "columns")->isHidden());
    testutil::named<QComboBox>(page, "direction")->setCurrentIndex(2);
    EXPECT_FALSE(testutil::named<QLabel>(page, "columns_label")->isHidden());
    EXPECT_FALSE(testutil::named<QSpinBox>(page, "columns")->isHidden());
    testutil::named<QSpinBox>(page, "columns")->setValue(5);
    testutil::named<QComboBox>(page, "direction")->setCurrentIndex(1);
    EXPECT_TRUE(testutil::named<QSpinBox>(page, "columns")->isHidden());
    EXPECT_EQ(testutil::named<QSpinBox>(page, "columns")->value(), 5);
}

TEST(StitchPageTest, AutomaticSizesForEachDirection) {
    testutil::TempHome home;
    testutil::ModalAnswers boxes;
    StitchPage page;
    // One attempt with no picture and one with a single picture: both end in a notice and neither
    // writes a file.
    testutil::find_button(&page, "이어붙여 저장")->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    pictures(page)->add_pil(solid(800, 600, Color(200, 30, 30)));
    testutil::find_button(&page, "이어붙여 저장")->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, "이어붙이기");
    EXPECT_EQ(boxes.boxes[1].text, "이미지를 2장 이상 추가해 주세요.");
    EXPECT_TRUE(saved_files().empty());

    // A size of 0 follows the narrowest picture, and the page says so for each direction.
    QLabel* hint = testutil::named<QLabel>(page, "auto_size_hint");
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().contains("가장 좁은 사진의 폭")) << hint->text().toStdString();
    pictures(page)->add_pil(solid(500, 900, Color(30, 30, 200)));
    const Image v = save_and_read(page, boxes, ".jpg");
    // The narrowest picture is 500 wide, so 800 x 600 shrinks to 500 x 375 and 500 x 900 stays as
    // it is.
    EXPECT_EQ(v.width(), 500);
    EXPECT_EQ(v.height(), 375 + 900);

    testutil::named<QComboBox>(page, "direction")->setCurrentIndex(1);
    EXPECT_TRUE(hint->text().contains("가장 낮은 사진의 높이"));
    const Image h = save_and_read(page, boxes, ".jpg");
    // The lower height is 600: the first picture stays 800 wide and the second becomes 500 * 600 /
    // 900 = 333 wide.
    EXPECT_EQ(h.height(), 600);
    EXPECT_EQ(h.width(), 800 + 333);

    testutil::named<QComboBox>(page, "direction")->setCurrentIndex(2);
    EXPECT_TRUE(hint->text().contains("가장 짧은 변"));
    const Image g = save_and_read(page, boxes, ".jpg");
    EXPECT_EQ(g.width(), 2 * 500) << "cell = the smallest side, two columns";
    EXPECT_EQ(g.height(), 500);

    testutil::named<QSpinBox>(page, "width")->setValue(120);
    EXPECT_TRUE(testutil::named<QLabel>(page, "auto_size_hint")->isHidden()) << "a size of its own needs no hint";
    testutil::named<QSpinBox>(page, "gap")->setValue(10);
    const Image sized = save_and_read(page, boxes, ".jpg");
    EXPECT_EQ(sized.width(), 2 * 120 + 3 * 10);
    EXPECT_EQ(pictures(page)->images().size(), 2u) << "saving leaves the list";
}

TEST(StitchPageTest, MarginCornersAndBackgroundChooseTheFile) {
    testutil::TempHome home;
    testutil::ModalAnswers boxes;
    StitchPage page;
    pictures(page)->add_pil(solid(150, 50, Color(250, 250, 250)));
    pictures(page)->add_pil(solid(150, 50, Color(250, 250, 250)));
    testutil::named<QCheckBox>(page, "round")->setChecked(true);
    // A transparent background makes the file a PNG. Rounding alone does not, as the black case
    // further down still gives a JPEG.
    testutil::named<QComboBox>(page, "background")->setCurrentText("투명");
    // 150 x 100: the radius is the floor of 12, not 100 / 20.
    const Image clear = save_and_read(page, boxes, ".png");
    ASSERT_EQ(clear.width(), 150);
    // The pixel tells the two radii apart: its middle is 13.4 from the corner circle's centre at
    // (12, 12), outside radius 12, but with radius 5 it would lie inside.
    EXPECT_EQ(clear.pixel(2, 2).a, 0);
    EXPECT_EQ(clear.pixel(75, 50).a, 255);

    testutil::named<QSpinBox>(page, "padding")->setValue(20);
    testutil::named<QComboBox>(page, "background")->setCurrentText("검정");
    const Image black = save_and_read(page, boxes, ".jpg");
    ASSERT_EQ(black.width(), 190) << "the notice and the file count the margin";
    ASSERT_EQ(black.height(), 140);
    // Samples from the cut corner, the top margin 20 pixels deep and the middle of the content.
    // Limits replace exact values because JPEG is lossy.
    const Color corner = black.pixel(1, 1), margin = black.pixel(95, 5), content = black.pixel(95, 70);
    EXPECT_GT(corner.r, 230) << "cut corners are flattened onto white in a JPEG";
    EXPECT_LT(margin.r, 25);
    EXPECT_GT(content.r, 230);
}

// Photos of one colour space give a picture in it, margin and corners
// included; photos of different ones are brought to sRGB, which the file says.
TEST(StitchPageTest, KeepsTheSharedColourProfileOrConvertsToSrgb) {
    testutil::TempHome home;
    testutil::ModalAnswers boxes;
    StitchPage page;
    const Image phone = raster::decode_file(testutil::write_phone_photo(home.file("phone.jpg"), 96, 64));
    // The rest proves nothing unless the decoded photo really carries the profile, hence ASSERT.
    ASSERT_EQ(phone.info().icc, testutil::display_p3_profile());
    pictures(page)->add_pil(phone);
    pictures(page)->add_pil(phone);
    // Rounding and margin are switched on so that the finishing steps have to keep the profile as
    // well.
    testutil::named<QCheckBox>(page, "round")->setChecked(true);
    testutil::named<QSpinBox>(page, "padding")->setValue(10);
    const Image p3 = save_and_read(page, boxes, ".jpg");
    EXPECT_EQ(p3.info().icc, testutil::display_p3_profile());
    // The result is 116 x 148, so this samples (58, 37), inside the upper photo, which covers rows
    // 10 to 73. The stored numbers stay as they were because no conversion is needed.
    const Color kept = p3.pixel(p3.width() / 2, p3.height() / 4);
    EXPECT_NEAR(kept.r, 200, 6);
    EXPECT_NEAR(kept.g, 100, 6);
    EXPECT_NEAR(kept.b, 50, 6);
    EXPECT_TRUE(testutil::exif_tags(p3.info().exif).empty());

    pictures(page)->add_pil(solid(96, 64, Color(10, 200, 10)));  // no profile: sRGB
    const Image mixed = save_and_read(page, boxes, ".jpg");
    EXPECT_EQ(mixed.info().icc, QColorSpace(QColorSpace::SRgb).iccProfile().toStdString());
    // Qt converts the photo's stored (200, 100, 50) from Display P3 to sRGB, which gives the
    // expected value without relying on the page.
    const QRgb want =
        QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(qRgb(200, 100, 50));
    // Three pictures of 64 rows and two margins of 10 make 212 rows: row 40 falls in the first
    // photo and row 172 in the green picture, which starts at 138.
    const Color converted = mixed.pixel(mixed.width() / 2, 40);
    EXPECT_NEAR(converted.r, qRed(want), 6);
    EXPECT_NEAR(converted.g, qGreen(want), 6);
    EXPECT_NEAR(converted.b, qBlue(want), 6);
    const Color plain = mixed.pixel(mixed.width() / 2, mixed.height() - 40);
    EXPECT_NEAR(plain.g, 200, 6);
}

TEST(StitchPageTest, DropsAndShortcuts) {
    testutil::TempHome home;
    StitchPage page;
    // For std::filesystem ".png" is a bare name with no extension, so this picture is skipped
    // although it can be decoded; "b.JPG" shows that case does not matter.
    const fs::path a = home.file("a.png"), b = home.file("b.JPG"), dotfile = home.file(".png"),
                   text = home.file("t.txt");
    raster::save(solid(20, 10, Color(1, 2, 3)), a, {});
    raster::save(solid(30, 10, Color(4, 5, 6)), b, {.format = "JPEG"});
    raster::save(solid(40, 10, Color(7, 8, 9)), dotfile, {});
    std::ofstream(text) << "text";
    const auto url = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };
    testutil::drop_urls(page, {url(home.path()), url(text), QUrl("https://example.com/x.png"), url(dotfile)});
    EXPECT_TRUE(pictures(page)->images().empty());
    testutil::drop_urls(page, {url(text), url(b), url(dotfile), url(a)});
    // Pictures may arrive through the event loop, so the test has to wait. The widths 30 and 20
    // identify the files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(page)->images().size() == 2; }, 30000));
    EXPECT_EQ(pictures(page)->images()[0].width(), 30) << "drop order";
    EXPECT_EQ(pictures(page)->images()[1].width(), 20);

    page.show();
    page.activateWindow();
    // Qt matches shortcuts against the active window, so Ctrl+V depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QGuiApplication::clipboard()->setImage(QImage(12, 7, QImage::Format_RGB32));
    QTest::keyClick(&page, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(page)->images().size() == 3; }, 30000));
    EXPECT_EQ(pictures(page)->images()[2].width(), 12);

    // Delete acts on the current row of the grid: removing row 0, 30 wide, moves the 20-wide
    // picture to the front.
    pictures(page)->setCurrentRow(0);
    pictures(page)->setFocus();
    QTest::keyClick(pictures(page), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures(page)->images().size() == 2; }, 30000));
    EXPECT_EQ(pictures(page)->images()[0].width(), 20);

    for (QPushButton* btn : page.findChildren<QPushButton*>())
        if (btn->text() == "전체 삭제") btn->click();
    EXPECT_TRUE(pictures(page)->images().empty());
}
