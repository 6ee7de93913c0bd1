/*
 * Runs the whole ID photo page against a temporary home: photos arrive by drop or paste, the head
 * is detected or falls back to default lines, a crop plan follows, and saving writes a photo or a
 * print sheet. The tests read the page's state, its status line, the message boxes it raises and
 * the files it leaves. Opening by drop is asynchronous, so the jobs must end before the source,
 * head or plan is read. Message boxes are modal, so their answers must be set up before the click
 * that raises them.
 */
#include "features/idphoto/ui/idphoto_page.h"

#include "core/paths.h"
#include "features/idphoto/ui/head_canvas.h"
#include "raster/codec.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/layout_check.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using features::idphoto::HeadCanvas;
using features::idphoto::IdPhotoPage;
using namespace features::idphoto::specs;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// Compared for equality, alone or with the fallback note appended, so a change of wording on the
// page has to be made here too.
const QString NOT_FOUND = QStringLiteral(
    "얼굴을 찾지 못했습니다. 노란 선을 정수리에, 파란 선을 턱에 맞춰 끌어 주세요. 그러면 규격대로 계산됩니다.");

// What the page adds when the fallback face detector looked.
const QString FALLBACK_NOTE = QStringLiteral(" (보조 얼굴 인식기 사용)");

// The failed-write test relies on this folder call not creating the folder.
std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("idphoto", false)); }

// The date part of saved names, as in 증명사진_yyyyMMdd_01.jpg.
QString today() { return QDate::currentDate().toString("yyyyMMdd"); }

// The page's parts, found by name.
template <class W>
W* part(const IdPhotoPage& page, const char* name) {
    // The lookup needs both the object name and the widget type to match. EXPECT is used because
    // ASSERT cannot return from a function with a result; a failed lookup is reported by name and
    // null goes back to the caller.
    W* w = page.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}
HeadCanvas* canvas(const IdPhotoPage& p) { return part<HeadCanvas>(p, "canvas"); }
QComboBox* combo(const IdPhotoPage& p, const char* name) { return part<QComboBox>(p, name); }
QDoubleSpinBox* spin(const IdPhotoPage& p, const char* name) { return part<QDoubleSpinBox>(p, name); }

void click(IdPhotoPage& page, const QString& text) {
    // Buttons are found by their visible text, so a new label must be changed here as well. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    QPushButton* b = testutil::find_button(&page, text);
    ASSERT_TRUE(b) << text.toStdString();
    b->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
}
void save_photo(IdPhotoPage& page) { click(page, "증명사진 저장"); }
void save_sheet(IdPhotoPage& page) { click(page, "인화지 배치 저장"); }
void detect(IdPhotoPage& page) { click(page, "얼굴 다시 찾기"); }
// What a drag on the picture and the end of a gesture tell the page.
void pan(IdPhotoPage& page, double dx, double dy) { emit canvas(page)->panned(dx, dy); }
// A pan changes the shift and the gap at once, but the box is read again only after changed. Tests
// therefore pan first and recompute second, the order in which the canvas emits the two signals.
void recompute(IdPhotoPage& page) { emit canvas(page)->changed(); }
// Returns once the background jobs have ended, so callers can read the result, or the error box,
// straight away.
void drop_path(IdPhotoPage& page, const fs::path& p) {
    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(p.string()))});
    EXPECT_TRUE(testutil::until_jobs_end()) << "the picture opens off the GUI thread";
}
// Ctrl+V reaches only the active window.
void paste(IdPhotoPage& page) {
    // Without an active window the key press would not arrive, so the page is shown and waited for
    // first.
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_V, Qt::ControlModifier);
}

// A page without the face model: every photo gets the fallback lines.
struct PageTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the home outlives the detector,
    // whose lambda reads it, and the detector outlives the page.
    testutil::TempHome home;
    // No test writes missing.onnx, so the lookup finds no model and the cascade looks instead.
    toolkit::detect::DetectorCache no_model{[this] { return home.file("missing.onnx"); }};
    IdPhotoPage page;
    PageTest() { page.set_detector(no_model); }

    // PNG is the default because it is lossless: the page then decodes exactly the pixels the test
    // made.
    fs::path write(const Image& img, const std::string& name, const std::string& format = "PNG") {
        const fs::path p = home.file(name);
        raster::save(img, p, {.format = format});
        return p;
    }
    void open(const fs::path& p) { drop_path(page, p); }
};

}  // namespace

// Every sheet's name, "4×6인치 인화지 (10×15cm)" among them, shows whole in its
// box, on a page as wide as the smallest window gives it.
TEST_F(PageTest, EverySheetNameShowsWhole) {
    testutil::ProgramLook look;
    // The narrow width is the point of the test: a name that fits a wide page could still be cut
    // off here.
    page.resize(772, 520);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QComboBox* box = combo(page, "sheet");
    ASSERT_EQ(box->itemText(0), QStringLiteral("4×6인치 인화지 (10×15cm)"));
    for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        // Lets pending layout and paint events run, so the box is measured with the new entry in
        // place.
        QCoreApplication::processEvents();
        EXPECT_TRUE(testutil::shows_whole(*box, box->itemText(i))) << box->itemText(i).toStdString();
    }
    EXPECT_TRUE(testutil::layout_faults(page).isEmpty()) << testutil::layout_faults(page).join("\n").toStdString();
}

TEST_F(PageTest, StartsWithTheFirstRowsAndTheirDefaults) {
    EXPECT_EQ(page.spec().key, "passport");
    EXPECT_EQ(page.dpi(), 300);
    EXPECT_EQ(combo(page, "format")->currentIndex(), 0);
    EXPECT_EQ(combo(page, "format")->currentText(), "JPG  (권장)");
    EXPECT_EQ(combo(page, "sheet")->currentData().toString(), "4x6");
    EXPECT_EQ(page.face_mm(), 34.0);
    EXPECT_EQ(page.top_gap_mm(), 4.0);
    EXPECT_FALSE(page.plan());
    // 35 mm at 300 DPI is 413.39 pixels and 45 mm is 531.50, a shade under the half, so they round
    // to 413 and 531.
    EXPECT_EQ(page.size_text(), "결과 크기 413×531px = 3.5×4.5cm (300DPI)");
    EXPECT_EQ(page.file_text(), "불러온 사진 없음");
    ASSERT_EQ(combo(page, "dpi")->count(), 3);
    EXPECT_EQ(combo(page, "dpi")->itemText(0), "300 DPI  (권장)");
    EXPECT_EQ(combo(page, "dpi")->itemText(1), "350 DPI");
    EXPECT_EQ(combo(page, "dpi")->itemText(2), "600 DPI");
    EXPECT_EQ(part<QLabel>(page, "face_caption")->text(), "얼굴 길이 (정수리~턱) — 3.2~3.6cm");
    // The slider counts tenths of a millimetre and the spin box centimetres: 340, 34.0 mm and 3.4
    // are the same length.
    EXPECT_EQ(part<QSlider>(page, "face")->minimum(), 320);
    EXPECT_EQ(part<QSlider>(page, "face")->maximum(), 360);
    EXPECT_EQ(part<QSlider>(page, "face")->value(), 340);
    EXPECT_DOUBLE_EQ(spin(page, "face_cm")->minimum(), 3.2);
    EXPECT_DOUBLE_EQ(spin(page, "face_cm")->maximum(), 3.6);
    EXPECT_DOUBLE_EQ(spin(page, "face_cm")->value(), 3.4);

    // The size line follows the resolution and the photo size without a picture.
    combo(page, "dpi")->setCurrentIndex(2);
    // 35 mm at 600 DPI is 826.77 pixels, rounded to 827. Doubling the 300 DPI result would give
    // 826, so each size must come from the millimetres.
    EXPECT_EQ(page.size_text(), "결과 크기 827×1063px = 3.5×4.5cm (600DPI)");
    combo(page, "spec")->setCurrentIndex(3);
    // 50.8 mm is exactly two inches, hence 1200 pixels with no rounding.
    EXPECT_EQ(page.size_text(), "결과 크기 1200×1200px = 5.08×5.08cm (600DPI)");
    combo(page, "spec")->setCurrentIndex(1);
    EXPECT_EQ(part<QLabel>(page, "face_caption")->text(), "얼굴 길이 (정수리~턱) — 2.5~3.0cm");
    EXPECT_EQ(page.size_text(), "결과 크기 709×945px = 3×4cm (600DPI)");
    // Choosing a photo size also brings in its own default gap, here 3.5 mm instead of 4.
    EXPECT_EQ(page.top_gap_mm(), 3.5);
}

TEST_F(PageTest, FaceControlsWriteEachOtherOnce) {
    // 343 is 3.43 cm, which the spin box can show only as 3.4. If that rounded value were written
    // back, the slider would jump to 340 and the chosen 34.3 mm would be lost.
    part<QSlider>(page, "face")->setValue(343);
    EXPECT_DOUBLE_EQ(spin(page, "face_cm")->value(), 3.4);
    EXPECT_DOUBLE_EQ(page.face_mm(), 34.3);  // the slider holds the value
    spin(page, "face_cm")->setValue(3.5);
    // In the other direction nothing is rounded away: 3.5 cm is 350 on the slider.
    EXPECT_EQ(part<QSlider>(page, "face")->value(), 350);
    EXPECT_DOUBLE_EQ(page.face_mm(), 35.0);
    spin(page, "gap")->setValue(7.5);
    EXPECT_EQ(page.top_gap_mm(), 7.5);
    // A new photo size puts both back to its defaults.
    combo(page, "spec")->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(page.face_mm(), 50.0);
    EXPECT_EQ(page.top_gap_mm(), 6.0);
    EXPECT_DOUBLE_EQ(spin(page, "gap")->value(), 6.0);
}

TEST_F(PageTest, SavingBeforeAPhotoAsksForOne) {
    // Must exist before the clicks, because it answers and records the boxes that would otherwise
    // wait for a user.
    testutil::ModalAnswers answers;
    save_photo(page);
    save_sheet(page);
    // One box for each of the two saves, so both paths check for a photo first.
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "안내");
    EXPECT_EQ(answers.boxes[0].text, "먼저 사진을 열어 주세요.");
    EXPECT_TRUE(saved_files().empty());
    pan(page, 10, 10);  // no plan: nothing moves
    EXPECT_EQ(page.shift_x(), 0.0);
    EXPECT_EQ(page.top_gap_mm(), 4.0);
    detect(page);  // no photo: nothing happens
    EXPECT_FALSE(canvas(page)->head());
}

TEST_F(PageTest, WithoutTheModelTheFallbackLinesArePlannedAndExplained) {
    // Noise holds no face, so the head comes from the fixed fractions of the height: 0.15 x 1500 =
    // 225 and 0.72 x 1500 = 1080.
    open(write(testutil::noise_image(1000, 1500), "인물.png"));
    ASSERT_TRUE(page.source());
    EXPECT_EQ(page.source()->mode(), Mode::RGB);
    EXPECT_EQ(page.file_text(), "인물.png");
    const Head* head = canvas(page)->head();
    ASSERT_TRUE(head);
    EXPECT_DOUBLE_EQ(head->crown_y, 225);
    EXPECT_DOUBLE_EQ(head->chin_y, 1080);
    // Default lines do not count as detected, and this flag is how the tests tell the two apart.
    EXPECT_FALSE(head->automatic);
    ASSERT_TRUE(page.plan());
    EXPECT_TRUE(page.plan()->ok);
    // The canvas has to paint the same box that saving will render.
    EXPECT_EQ(canvas(page)->plan()->box, page.plan()->box);
    // The cascade stood in for the missing model, and the page says so.
    EXPECT_EQ(page.message(), NOT_FOUND + FALLBACK_NOTE);
    // The next change plans again and shows the planning status.
    spin(page, "gap")->setValue(4.5);
    // The not-found text lasts only until the next plan; other tests call recompute to get past it
    // in the same way.
    EXPECT_EQ(page.message(),
              "준비됐습니다 — 얼굴 길이 3.40cm, 사진 3.5×4.5cm, 머리 위 여백 4.5mm. 밝기·색은 건드리지 "
              "않았습니다.  —  점선을 끌면 정수리·턱 위치를, 사진을 끌면 좌우·위아래를 고칠 수 있습니다.");
}

TEST_F(PageTest, SavesPhotoAndSheetWithTheResolutionInTheFile) {
    // Smooth, so the JPEG stays close to the rendered pixels.
    open(write(testutil::make_image(1000, 1500, Mode::RGB,
                                    [](int x, int y) { return Color(uint8_t(x / 4), uint8_t(y / 6), uint8_t(128)); }),
               "a.png"));
    testutil::ModalAnswers answers;
    save_photo(page);
    ASSERT_EQ(answers.boxes.size(), 1u);
    const QString photo_name = "증명사진_" + today() + "_01.jpg";
    EXPECT_EQ(answers.boxes[0].title, "완료");
    EXPECT_EQ(answers.boxes[0].text, "증명사진을 저장했습니다.\n" + photo_name + "\n413×531px · 300DPI (3.5×4.5cm)");
    Image got = raster::decode_file(save::savedir::folder("idphoto", false) / core::paths::to_path(photo_name));
    EXPECT_EQ(got.size(), cv::Size(413, 531));
    ASSERT_TRUE(got.info().dpi);
    // The resolution is read back from the file, where the format's own units may round it; hence
    // the tolerance.
    EXPECT_NEAR((*got.info().dpi)[0], 300, 0.5);
    // JPEG is lossy, so channels may differ by up to 12; the PNG sheet below has to match exactly.
    EXPECT_TRUE(testutil::images_near(got, render(*page.source(), *page.plan()), 12, "saved_photo"));

    // From here on the photo is planned again at 600 DPI, so the expected sheet is built from the
    // page's current plan and not from the one saved above.
    combo(page, "format")->setCurrentIndex(1);
    combo(page, "dpi")->setCurrentIndex(2);
    combo(page, "sheet")->setCurrentIndex(1);
    save_sheet(page);
    ASSERT_EQ(answers.boxes.size(), 2u);
    // The sheet is numbered from 01 too, although the photo is already in the same folder.
    const QString sheet_name = "증명사진_인화지_" + today() + "_01.png";
    EXPECT_EQ(answers.boxes[1].text, "인화지 배치를 저장했습니다.\n" + sheet_name +
                                         "\n5×7인치 인화지 (13×18cm) 에 8칸 (4×2). 인화 후 재단선을 따라 자르세요.");
    got = raster::decode_file(save::savedir::folder("idphoto", false) / core::paths::to_path(sheet_name));
    // 7 x 5 inches at 600 DPI, with the long side across.
    EXPECT_EQ(got.size(), cv::Size(4200, 3000));
    ASSERT_TRUE(got.info().dpi);
    // PNG stores whole pixels per metre: 600 DPI becomes 23622, which reads back as 599.9988.
    EXPECT_NEAR((*got.info().dpi)[0], 600, 0.5);
    const Image want = sheet(render(*page.source(), *page.plan()), SPECS[0], &SHEETS[1], 600);
    EXPECT_TRUE(testutil::images_near(got, want, 0, "saved_sheet"));
    EXPECT_EQ(saved_files().size(), 2u);
}

// A phone photo's ID photo and print sheet keep its Display P3 profile, in
// every format; the files carry no EXIF, so no location.
TEST_F(PageTest, PhotoAndSheetKeepTheColourProfileAndNoLocation) {
    open(testutil::write_phone_photo(home.file("phone.jpg"), 1000, 1500));
    testutil::ModalAnswers answers;
    // Loops over the entries the box really has, so a format added later is tested without a
    // change here.
    for (int format = 0; format < combo(page, "format")->count(); ++format) {
        combo(page, "format")->setCurrentIndex(format);
        SCOPED_TRACE(combo(page, "format")->currentText().toStdString());
        const size_t before = saved_files().size();
        save_photo(page);
        save_sheet(page);
        // Counted in each pass, so a save that wrote nothing is caught under its own format and
        // not hidden by the files of the others.
        ASSERT_EQ(saved_files().size(), before + 2);
    }
    // Only the photos are checked for the centre colour; sheets are recognised by 인화지 in their
    // names and get no expected colour.
    for (const fs::path& file : saved_files()) {
        // The sheet's centre may be a gap between photos.
        testutil::expect_keeps_p3(file, file.filename().string().find("인화지") == std::string::npos
                                            ? std::optional<Color>(Color(200, 100, 50))
                                            : std::nullopt);
        testutil::expect_no_location(file, false);
    }
}

TEST_F(PageTest, RefusalsAndWarningsBeforeSaving) {
    // 200 x 600 with the fallback head: too narrow for a 34 mm face.
    open(write(testutil::noise_image(200, 600), "narrow.png"));
    recompute(page);  // past the not-found text
    // The fallback head runs from 90 to 432, 342 pixels. At 34 mm it must become 401.6 pixels, a
    // scale of 1.17, so the 413 pixel wide photo needs about 352 source pixels and only 200 are
    // there.
    ASSERT_FALSE(page.plan()->ok);
    EXPECT_TRUE(page.message().startsWith("⚠ 얼굴 주변 여백이 부족합니다."));
    testutil::ModalAnswers answers;
    save_photo(page);
    ASSERT_EQ(answers.boxes.size(), 1u);
    // A plan that breaks the rule is refused outright: one box with the reason and no question
    // whether to save anyway.
    EXPECT_EQ(answers.boxes[0].title, "규격에 맞출 수 없습니다");
    EXPECT_EQ(answers.boxes[0].text, QString::fromStdString(page.plan()->reason));

    // 400 x 600: fallback head 342 px long, enlarged 1.2 times.
    open(write(testutil::noise_image(400, 600), "mid.png"));
    recompute(page);
    ASSERT_TRUE(page.plan()->ok);
    // The same head in a picture 400 wide leaves room for those 352 pixels, so the plan is ok; the
    // 1.17 enlargement is over the 1.02 limit and gives the single warning.
    ASSERT_EQ(page.plan()->warnings.size(), 1u);
    EXPECT_EQ(page.message(), "⚠ " + QString::fromStdString(page.plan()->warnings[0]));
    // Set before the click, since the box is answered while save_photo is still running.
    answers.box_button = "&No";
    save_photo(page);
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].title, "확인");
    EXPECT_EQ(answers.boxes[1].text, QString::fromStdString(page.plan()->warnings[0]) + "\n\n그래도 저장할까요?");
    EXPECT_TRUE(saved_files().empty());
    EXPECT_TRUE(page.message().startsWith("저장하지 않았습니다.")) << page.message().toStdString();
    answers.box_button = "&Yes";
    save_sheet(page);
    // The one file is the sheet just confirmed; the declined photo left nothing behind.
    EXPECT_EQ(saved_files().size(), 1u);
}

// Enter on the warning takes its default, 아니요: nothing is written and the
// status line says so.
TEST_F(PageTest, EnterOnTheWarningSavesNothingAndSaysSo) {
    open(write(testutil::noise_image(400, 600), "mid.png"));
    recompute(page);
    ASSERT_EQ(page.plan()->warnings.size(), 1u);
    QString asked;
    // Registered before save_photo, which does not return until the box closes. That is also why
    // the lambda may capture asked by reference.
    testutil::on_next_modal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Ends only the lambda, not the test.
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    save_photo(page);
    EXPECT_TRUE(asked.endsWith("그래도 저장할까요?"));
    EXPECT_TRUE(saved_files().empty());
    EXPECT_EQ(page.message(), "저장하지 않았습니다. 저장하려면 확인 창에서 [예]를 누르세요.  ⚠ " +
                                  QString::fromStdString(page.plan()->warnings[0]));
}

TEST_F(PageTest, DraggingThePictureMovesTheBoxWithinTheGapBounds) {
    open(write(testutil::noise_image(1000, 1500), "a.png"));
    // The 855 pixel head gives a box about 880 wide, from roughly 60 to 940. That leaves 60 pixels
    // on each side, so the 30 pixel pan below meets no edge.
    const double x0 = page.plan()->box[0], y0 = page.plan()->box[1];
    pan(page, 30, 0);
    recompute(page);
    EXPECT_NEAR(page.plan()->box[0], x0 + 30, 1e-9);
    pan(page, 0, 20);  // down: less gap, the box moves down by 20 source pixels
    recompute(page);
    // One source pixel is 34 / 855, about 0.04 mm, so 20 pixels take some 0.8 mm off the gap. The
    // looser tolerance allows for the trip through millimetres.
    EXPECT_NEAR(page.plan()->box[1], y0 + 20, 1e-6);
    pan(page, 0, -100000);
    // The gap can grow only until face and gap fill the 45 mm photo height, which is 11 mm here.
    EXPECT_EQ(page.top_gap_mm(), 45.0 - 34.0);
    EXPECT_DOUBLE_EQ(spin(page, "gap")->value(), 11.0);
    pan(page, 0, 100000);
    EXPECT_EQ(page.top_gap_mm(), 0.0);
    pan(page, 0, -3);
    // 3 pixels are about 0.12 mm. The spin box shows 0.1 while the page keeps the exact gap, so
    // small drags add up instead of being rounded away one by one.
    EXPECT_DOUBLE_EQ(spin(page, "gap")->value(), std::nearbyint(page.top_gap_mm() * 10) / 10);
    // The sideways surplus stays in the shift while the box sits at the edge.
    pan(page, 5000, 0);
    recompute(page);
    const double edge = page.plan()->box[2];
    EXPECT_DOUBLE_EQ(edge, 1000.0);
    // The shift falls from 5030 to 4930, still far past the 60 or so pixels that reach the edge,
    // so the box does not move.
    pan(page, -100, 0);
    recompute(page);
    EXPECT_DOUBLE_EQ(page.plan()->box[2], edge);
    EXPECT_EQ(page.shift_x(), 30 + 5000 - 100);

    // A new photo resets shift and gap and keeps the chosen face length.
    part<QSlider>(page, "face")->setValue(350);
    open(write(testutil::noise_image(1000, 1500), "b.png"));
    EXPECT_EQ(page.shift_x(), 0.0);
    EXPECT_EQ(page.top_gap_mm(), 4.0);
    EXPECT_DOUBLE_EQ(spin(page, "gap")->value(), 4.0);
    // 35 mm was chosen by hand before the second photo; only the placement belongs to a single
    // picture.
    EXPECT_DOUBLE_EQ(page.face_mm(), 35.0);
}

TEST_F(PageTest, RedetectingReplacesDraggedLinesAndKeepsThePlacement) {
    open(write(testutil::noise_image(1000, 1500), "a.png"));
    // Moves the line in the canvas's own record without a signal, standing in for a line the user
    // dragged.
    canvas(page)->head()->crown_y = 400;
    pan(page, 12, 0);
    detect(page);
    // Detection runs afresh and finds no face again, so the crown is back at 0.15 x 1500.
    EXPECT_DOUBLE_EQ(canvas(page)->head()->crown_y, 225);
    EXPECT_EQ(page.shift_x(), 12);
}

TEST_F(PageTest, FailedOpenKeepsThePreviousPhoto) {
    open(write(testutil::noise_image(1000, 1500), "a.png"));
    // The extension is accepted, so the file gets as far as decoding and fails there.
    const fs::path fake = home.file("가짜.png");
    std::ofstream(fake) << "not a picture";
    testutil::ModalAnswers answers;
    open(fake);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "안내");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("사진을 열 수 없습니다.\n"));
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    // Name and picture must both stay: a new name over the old picture would mislead the user.
    EXPECT_EQ(page.file_text(), "a.png");
    EXPECT_EQ(page.source()->width(), 1000);
}

TEST_F(PageTest, DropsOpenTheFirstAcceptedRegularFile) {
    const QString refused = "이미지 파일(PNG·JPG·WEBP·BMP)만 열 수 있습니다.";
    const auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(home.file(name).string()));
    };
    // A real, readable GIF, so the refusal comes from the type and not from a decoding error.
    write(Image(20, 20, Mode::RGB), "x.gif", "GIF");
    testutil::drop_urls(page, {url("x.gif")});
    // Read without waiting for jobs, because a refused drop starts none.
    EXPECT_EQ(page.message(), refused);
    EXPECT_FALSE(page.source());

    // The folder's name ends in .png on purpose: the extension alone must not be enough.
    fs::create_directory(home.file("folder.png"));
    std::ofstream(home.file("notes.txt")) << "text";
    write(Image(40, 60, Mode::RGB), "first.png");
    write(Image(50, 70, Mode::RGB), "second.jpg", "JPEG");
    // The first two entries are passed over, one as a folder and one by its type, and the second
    // picture is ignored once first.png is taken.
    testutil::drop_urls(page, {url("folder.png"), url("notes.txt"), url("first.png"), url("second.jpg")});
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(page.file_text(), "first.png");

    // The extension has to match whatever its case.
    write(Image(30, 30, Mode::RGB), "UPPER.JPG", "JPEG");
    testutil::drop_urls(page, {url("UPPER.JPG")});
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(page.file_text(), "UPPER.JPG");

    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.png")});
    // The drag is accepted because it carries URLs; only the drop finds that none of them is a
    // local file.
    EXPECT_TRUE(testutil::drag_accepted(page, web));
    testutil::drop_mime(page, web);
    EXPECT_EQ(page.message(), refused);
    QMimeData text;
    text.setText("a.png");
    EXPECT_FALSE(testutil::drag_accepted(page, text));
}

TEST_F(PageTest, PasteTakesTheClipboardPictureWithoutItsAlpha) {
    // The clipboard is shared with whatever ran before, so it is emptied to make sure the
    // no-picture message is what gets tested.
    QApplication::clipboard()->clear();
    paste(page);
    EXPECT_EQ(page.message(), "클립보드에 이미지가 없습니다. 사진을 복사한 뒤 다시 눌러 주세요.");
    EXPECT_FALSE(page.source());

    QImage img(40, 30, QImage::Format_RGBA8888);
    img.fill(QColor(200, 100, 50, 255));
    // One fully transparent pixel makes the alpha channel matter; the colour is checked at an
    // opaque pixel, away from it.
    img.setPixelColor(0, 0, QColor(10, 20, 30, 0));
    QApplication::clipboard()->setImage(img);
    paste(page);
    // No wait for jobs here: a pasted picture is in place when the key press has been handled.
    ASSERT_TRUE(page.source());
    EXPECT_EQ(page.source()->mode(), Mode::RGB);
    EXPECT_EQ(page.source()->pixel(5, 5), Color(200, 100, 50));
    EXPECT_EQ(page.file_text(), "붙여넣은 사진");
}

using PageWithModel = testutil::YunetModelTest;

TEST_F(PageWithModel, DetectedHeadIsPlannedWithTheUsualStatus) {
    testutil::TempHome home;
    // Declared before the page, so it is destroyed after it.
    auto cache = cache_at(_model);
    IdPhotoPage page;
    page.set_detector(cache);
    Image img = testutil::noise_image(640, 512);
    // The plain 32 pixel block is what the fixture's model answers to as a face. Its box starts at
    // x 144 and is 64 wide, which puts the centre at 176.
    img.mat()(cv::Rect(160, 128, 32, 32)).setTo(cv::Scalar(255, 0, 0));  // one face, box (144, 104, 64, 80)
    const fs::path file = home.file("face.png");
    raster::save(img, file, {.format = "PNG"});
    drop_path(page, file);
    const Head* head = canvas(page)->head();
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->automatic);
    // Runs the detector directly on the same pixels, which the PNG kept unchanged, so the page
    // must arrive at the same crown.
    const std::optional<Head> want = estimate_head(img, cache);
    ASSERT_TRUE(want);
    EXPECT_DOUBLE_EQ(head->crown_y, want->crown_y);
    EXPECT_DOUBLE_EQ(head->center_x, 176);
    ASSERT_TRUE(page.plan());
    EXPECT_NE(page.message(),
              "얼굴을 찾지 못했습니다. 노란 선을 정수리에, 파란 선을 턱에 맞춰 끌어 주세요. 그러면 규격대로 "
              "계산됩니다.");
    EXPECT_TRUE(page.message().startsWith("⚠ "));  // a 52-pixel head is enlarged
    EXPECT_FALSE(page.message().contains(FALLBACK_NOTE)) << page.message().toStdString();
}

// Without the model the cascade finds the face; every line the page shows about
// the detected head says that the fallback looked, and none does once the
// model is back.
TEST_F(PageWithModel, TheStatusSaysWhenTheFallbackDetectorFoundTheFace) {
    testutil::TempHome home;
    // The model path leads nowhere and the cascade path is real, so only the fallback can find the
    // drawn face.
    auto fallback = cache_at(_home->file("absent.onnx"), toolkit::detect::CASCADE_PATH);
    IdPhotoPage page;
    page.set_detector(fallback);
    const fs::path file = home.file("drawn.png");
    raster::save(testutil::drawn_face(400), file, {.format = "PNG"});
    drop_path(page, file);
    const Head* head = canvas(page)->head();
    ASSERT_TRUE(head);
    ASSERT_TRUE(head->automatic);
    ASSERT_TRUE(page.plan());
    EXPECT_TRUE(page.message().endsWith(FALLBACK_NOTE)) << page.message().toStdString();
    // Planned again (another gap), the line still says it.
    spin(page, "gap")->setValue(5.0);
    EXPECT_TRUE(page.message().endsWith(FALLBACK_NOTE)) << page.message().toStdString();
    // A picture without a face: the cascade looked and found none.
    const fs::path blank = home.file("blank.png");
    // An even grey picture gives the cascade nothing to find, so both parts of the message appear
    // together.
    raster::save(Image(300, 400, Mode::RGB, Color(50, 50, 50)), blank, {.format = "PNG"});
    drop_path(page, blank);
    EXPECT_EQ(page.message(), NOT_FOUND + FALLBACK_NOTE);

    // The model present: it looks, and the note goes.
    auto model = cache_at(_model, toolkit::detect::CASCADE_PATH);
    // Replaces the detector on a live page; the pictures dropped from now on use it. The cascade
    // is still available in this cache, so a missing note means the model was preferred.
    page.set_detector(model);
    Image img = testutil::noise_image(640, 512);
    img.mat()(cv::Rect(160, 128, 32, 32)).setTo(cv::Scalar(255, 0, 0));
    const fs::path face = home.file("face.png");
    raster::save(img, face, {.format = "PNG"});
    drop_path(page, face);
    ASSERT_TRUE(canvas(page)->head() && canvas(page)->head()->automatic);
    EXPECT_FALSE(page.message().contains(FALLBACK_NOTE)) << page.message().toStdString();
    drop_path(page, blank);
    // Finding no face is no reason for the note: here the model did the looking, so the text
    // stands alone.
    EXPECT_EQ(page.message(), NOT_FOUND);
}

TEST_F(PageTest, AFailedWriteIsAKoreanMessageAndNoNotice) {
    open(write(testutil::noise_image(1000, 1500), "a.png"));
    // A file where the ID-photo folder belongs: the folder cannot be made.
    const fs::path folder = save::savedir::folder("idphoto", false);
    // Only the parent is made as a folder; a plain file then takes the name the page needs for its
    // own.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    testutil::ModalAnswers answers;
    save_photo(page);
    // Exactly one box, the failure, so no completion notice came before or after it.
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "저장");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("파일을 저장하지 못했습니다.\n"));
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    // The file in the way must survive the failed save.
    EXPECT_TRUE(fs::is_regular_file(folder));
}
