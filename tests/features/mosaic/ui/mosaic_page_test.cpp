/*
 * Drives the mosaic page as a user would, with the clipboard, drops, file dialogs, mouse drags and
 * shortcuts, and checks the status line, the message boxes and the saved files. Each way in ends
 * with a picture on the canvas, whose editor holds the edits and the undo history; export_image()
 * gives the edited pixels and download() writes them to a file, adding the watermark only there.
 * Opening and saving may finish in jobs, so the tests wait for these before they look at results.
 * ModalAnswers collects the message boxes in order, so box counts and indexes run on through a
 * test.
 */
#include "features/mosaic/ui/mosaic_page.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"

#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using features::mosaic::MosaicCanvas;
using features::mosaic::MosaicPage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

Image texture(int w, int h) {
    // The same wrapping pattern as in the editor's tests, always opaque, so a mosaic shows as
    // changed pixels and nothing is blended through alpha.
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(x ^ y), 255);
    });
}

// The page's parts, found by name as a user's view of them would be.
MosaicCanvas* canvas(const MosaicPage& page) { return dynamic_cast<MosaicCanvas*>(page.findChild<QWidget*>("canvas")); }
template <class W>
W* part(const MosaicPage& page, const char* name) {
    // The search matches both widget type and object name. A renamed widget, or one replaced by
    // another kind, is therefore reported here under the name that was looked for.
    W* w = page.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}
QSpinBox* block_spin(const MosaicPage& p) { return part<QSpinBox>(p, "block"); }
QComboBox* pattern_combo(const MosaicPage& p) { return part<QComboBox>(p, "pattern"); }
QComboBox* shape_combo(const MosaicPage& p) { return part<QComboBox>(p, "shape"); }
QCheckBox* wm_chk(const MosaicPage& p) { return part<QCheckBox>(p, "watermark"); }
QLineEdit* wm_edit(const MosaicPage& p) { return part<QLineEdit>(p, "watermark_path"); }

// A shown page, sized so that the canvas has room.
struct Shown {
    // The page is shown and made active because shortcuts need an active window and mouse
    // positions need a canvas that has been laid out. Tests that only call the page's methods use
    // a plain MosaicPage instead.
    MosaicPage page;
    Shown() {
        page.resize(900, 700);
        page.show();
        page.activateWindow();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }
    // repaint() draws at once, while update() would wait for the event loop. The tests read
    // image_rect() right after it and need the rectangle for the current picture.
    void paint() { canvas(page)->repaint(); }
    // Drags on the canvas from a to b (widget coordinates).
    void drag(QPoint a, QPoint b) {
        QTest::mousePress(canvas(page), Qt::LeftButton, {}, a);
        // The move must come before the release, so that the canvas sees a drag to b and not just
        // a button let go there.
        QTest::mouseMove(canvas(page), b);
        QTest::mouseRelease(canvas(page), Qt::LeftButton, {}, b);
    }
    QString status() const { return page.status_text(); }
    // Shortcuts reach only the active window; a message box may have taken it.
    void keys(Qt::Key key) {
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        // ControlModifier makes this Ctrl plus the key, as for paste with V and undo with Z.
        QTest::keyClick(&page, key, Qt::ControlModifier);
    }
};

// Callers take back() or the highest index as the newest file, so the listing has to follow the
// order of saving.
std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("mosaic", false)); }

}  // namespace

TEST(MosaicPageTest, StartsWithItsDefaults) {
    MosaicPage page;
    EXPECT_EQ(block_spin(page)->value(), 18);
    EXPECT_EQ(block_spin(page)->minimum(), 4);
    EXPECT_EQ(block_spin(page)->maximum(), 80);
    EXPECT_EQ(pattern_combo(page)->currentText(), "거친 픽셀");
    EXPECT_EQ(pattern_combo(page)->count(), 4);
    EXPECT_EQ(shape_combo(page)->currentText(), "네모");
    EXPECT_FALSE(wm_chk(page)->isChecked());
    EXPECT_TRUE(wm_edit(page)->text().isEmpty());
    EXPECT_EQ(wm_edit(page)->placeholderText(), "워터마크 PNG (선택)");
    // The canvas keeps settings of its own. They must match the widgets from the start, before any
    // of them has sent a change.
    EXPECT_EQ(canvas(page)->block, 18);
    EXPECT_EQ(canvas(page)->pattern, save::processing::MosaicPattern::CoarsePixels);
    EXPECT_EQ(canvas(page)->shape, save::processing::MosaicShape::Square);
    EXPECT_EQ(page.status_text(), "모자이크할 영역을 드래그하세요.");

    // The spin box cuts 200 down to its maximum, and the canvas must receive the value 80 and not
    // the one asked for.
    block_spin(page)->setValue(200);
    EXPECT_EQ(block_spin(page)->value(), 80);
    // The combo positions stand for enum values: the fourth pattern is Blur and the second shape
    // is Circle. Reordering the entries without the mapping would hide areas in the wrong style.
    pattern_combo(page)->setCurrentIndex(3);
    shape_combo(page)->setCurrentIndex(1);
    EXPECT_EQ(canvas(page)->block, 80);
    EXPECT_EQ(canvas(page)->pattern, save::processing::MosaicPattern::Blur);
    EXPECT_EQ(canvas(page)->shape, save::processing::MosaicShape::Circle);
}

TEST(MosaicPageTest, PasteDragUndo) {
    testutil::ModalAnswers answers;
    Shown s;
    // Text on the clipboard leaves the canvas empty and brings up a message, which becomes
    // boxes[0] for the checks further down.
    QGuiApplication::clipboard()->setText("no picture");
    s.page.paste();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "붙여넣기");
    EXPECT_EQ(answers.boxes[0].text, "클립보드에 이미지가 없습니다.");
    EXPECT_FALSE(canvas(s.page)->has_image());

    const Image original = texture(200, 100);
    QGuiApplication::clipboard()->setImage(toolkit::imaging::pil_to_qpixmap_fast(original).toImage());
    s.keys(Qt::Key_V);
    ASSERT_TRUE(canvas(s.page)->has_image());
    EXPECT_EQ(s.status(), "이미지를 붙여넣었습니다. 가릴 영역을 드래그하세요.");
    s.paint();
    const QRect r = canvas(s.page)->image_rect();
    ASSERT_FALSE(r.isNull());
    // Widget pixels per picture pixel, taken from the width as shown. The drag below uses it to
    // aim at picture coordinates.
    const double scale = r.width() / 200.0;

    s.drag(r.topLeft() + QPoint(5, 5), r.topLeft() + QPoint(5, 5));  // a click
    // Ends on the picture but starts 4 pixels outside it. The starting point decides, so no step
    // is made.
    s.drag(r.topLeft() - QPoint(4, 4), r.center());                  // starts off the picture
    EXPECT_EQ(canvas(s.page)->editor().undo_depth(), 0u);

    // Aims at the picture area from (20, 10) to (120, 80). Truncating to whole widget pixels may
    // shift the edges a little, so the checks keep their distance from them.
    const QPoint a = r.topLeft() + QPoint(int(20 * scale), int(10 * scale));
    const QPoint b = r.topLeft() + QPoint(int(120 * scale), int(80 * scale));
    s.drag(a, b);
    ASSERT_EQ(canvas(s.page)->editor().undo_depth(), 1u);
    const Image edited = *canvas(s.page)->export_image();
    EXPECT_EQ(edited.pixel(5, 5), original.pixel(5, 5));
    EXPECT_EQ(edited.pixel(190, 95), original.pixel(190, 95));
    // The compared part, (25, 15) to (110, 75), lies at least 5 picture pixels inside the dragged
    // box, while (5, 5) and (190, 95) above lie well outside it.
    EXPECT_FALSE(raster::pixels_equal(raster::crop(edited, 25, 15, 110, 75), raster::crop(original, 25, 15, 110, 75)));
    EXPECT_EQ(s.status(), "이미지를 붙여넣었습니다. 가릴 영역을 드래그하세요.") << "drags leave the status";

    s.keys(Qt::Key_Z);
    EXPECT_EQ(s.status(), "이전 상태로 되돌렸습니다.");
    EXPECT_TRUE(raster::pixels_equal(*canvas(s.page)->export_image(), original));
    // The single step is already gone, so a second undo only changes the status line and opens no
    // message box.
    s.page.undo();
    EXPECT_EQ(s.status(), "되돌릴 작업이 없습니다.");

    s.page.reset();
    EXPECT_FALSE(canvas(s.page)->has_image());
    EXPECT_EQ(s.status(), "모자이크할 영역을 드래그하세요.");
    // After reset() there is no picture, so saving and the face search each answer with a message,
    // boxes[1] and boxes[2].
    s.page.download();
    EXPECT_TRUE(testutil::wait_saved(&s.page));
    s.page.auto_faces();
    ASSERT_EQ(answers.boxes.size(), 3u);
    EXPECT_EQ(answers.boxes[1].text, "저장할 이미지가 없습니다.");
    EXPECT_EQ(answers.boxes[2].title, "얼굴 자동 모자이크");
    EXPECT_EQ(answers.boxes[2].text, "먼저 이미지를 열거나 붙여넣어 주세요.");
}

TEST(MosaicPageTest, OpenAndDrop) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    MosaicPage page;
    // The capital JPG extension must be accepted as well. The fake file has a picture's extension
    // but no picture in it, so it gets past a check of the name and fails only when decoded.
    const fs::path good = home.file("good.JPG"), fake = home.file("fake.png"), text = home.file("notes.txt");
    raster::save(raster::convert(texture(64, 48), Mode::RGB), good, {.format = "JPEG", .quality = 95});
    std::ofstream(fake) << "not an image";
    std::ofstream(text) << "hello";

    answers.next_file("");
    page.open_file();
    EXPECT_FALSE(canvas(page)->has_image()) << "a cancelled dialog changes nothing";
    answers.next_file(QString::fromStdString(fake.string()));
    page.open_file();
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "열기");
    EXPECT_EQ(answers.boxes[0].text, "이미지를 열 수 없습니다.");
    // A file that cannot be opened leaves the earlier status text in place and is reported in the
    // box alone.
    EXPECT_EQ(page.status_text(), "모자이크할 영역을 드래그하세요.");

    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(text.string())),
                               QUrl::fromLocalFile(QString::fromStdString(fake.string()))});
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_FALSE(canvas(page)->has_image());
    // The text file and the broken picture are passed over and the third file is loaded; the width
    // of 64 shows that it is the good one.
    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(text.string())),
                               QUrl::fromLocalFile(QString::fromStdString(fake.string())),
                               QUrl::fromLocalFile(QString::fromStdString(good.string()))});
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(canvas(page)->has_image());
    EXPECT_EQ(canvas(page)->export_image()->width(), 64);
    EXPECT_EQ(page.status_text(), "이미지를 불러왔습니다.");
    EXPECT_EQ(answers.boxes.size(), 1u) << "drops show no message";

    page.reset();
    answers.next_file(QString::fromStdString(good.string()));
    page.open_file();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_TRUE(canvas(page)->has_image());
    // Opening through the dialog adds the hint to drag an area, which the status after a drop does
    // not have.
    EXPECT_EQ(page.status_text(), "이미지를 불러왔습니다. 가릴 영역을 드래그하세요.");
    // Every queued file name has been used up, so each call to open_file() really asked for a
    // file.
    EXPECT_EQ(answers.pending(), 0u);
}

// A phone photo hidden in part, with or without a watermark, keeps its Display
// P3 profile; the file carries no EXIF, so no location.
TEST(MosaicPageTest, SavesKeepTheColourProfileAndNoLocation) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    Shown s;
    testutil::drop_urls(s.page, {QUrl::fromLocalFile(QString::fromStdString(
                                    testutil::write_phone_photo(home.file("phone.jpg"), 400, 300).string()))});
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(canvas(s.page)->has_image());
    s.paint();
    const QRect r = canvas(s.page)->image_rect();
    // Covers about the top left quarter in each direction, roughly 100 x 75 of the 400 x 300
    // photo, and leaves the rest as it was.
    s.drag(r.topLeft() + QPoint(2, 2), r.topLeft() + QPoint(r.width() / 4, r.height() / 4));
    raster::save(Image(100, 50, Mode::RGBA, Color(255, 0, 0, 255)), home.file("wm.png"), {});
    // The watermark path is filled in for both rounds, so the check box alone decides whether the
    // mark is drawn.
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "watermark" : "plain");
        wm_chk(s.page)->setChecked(mark);
        wm_edit(s.page)->setText(QString::fromStdString(home.file("wm.png").string()));
        const size_t before = saved_files().size();
        s.page.download();
        ASSERT_TRUE(testutil::until_jobs_end());
        EXPECT_TRUE(testutil::wait_saved(&s.page));
        const std::vector<fs::path> files = saved_files();
        ASSERT_EQ(files.size(), before + 1);
        // A colour is expected only from the plain save. The marked file has red blended over a
        // large part of the photo, so only its profile is checked.
        testutil::expect_keeps_p3(files.back(), mark ? std::nullopt : std::optional<Color>(Color(200, 100, 50)));
        testutil::expect_no_location(files.back(), false);
    }
}

TEST(MosaicPageTest, SaveWritesPngsAndTheWatermarkOnlyOnTheFile) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    MosaicPage page;
    const Image original = texture(400, 300);
    // Loads straight into the canvas, without clipboard, dialog or drop, so this test depends on
    // saving alone.
    canvas(page)->load(original);

    page.download();

    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(answers.boxes.size(), 1u);
    std::vector<fs::path> files = saved_files();
    ASSERT_EQ(files.size(), 1u);
    const QString path = QString::fromStdString(files[0].string());
    const QString name = QString::fromStdString(files[0].filename().string());
    EXPECT_TRUE(name.startsWith("모자이크_")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".png"));
    EXPECT_EQ(answers.boxes[0].title, "완료");
    // The message names the file and then gives its full path on a second line, while the status
    // line carries only the name.
    EXPECT_EQ(answers.boxes[0].text, "저장했습니다: " + name + "\n" + path);
    EXPECT_EQ(page.status_text(), "저장했습니다: " + name);
    // An opaque picture is stored without its alpha band; the pixels are the same.
    EXPECT_TRUE(raster::pixels_equal(raster::convert(raster::decode_file(files[0]), raster::Mode::RGBA),
                                     raster::convert(original, raster::Mode::RGBA)));

    wm_chk(page)->setChecked(true);
    // Blanks, a folder and a missing file are all treated as no file chosen and share one message.
    // A file that exists but cannot be decoded gets a different one below.
    for (const QString& bad : {QString("   "), QString::fromStdString(home.path().string()),
                               QString::fromStdString(home.file("missing.png").string())}) {
        wm_edit(page)->setText(bad);
        page.download();
        EXPECT_TRUE(testutil::wait_saved(&page));
        EXPECT_EQ(answers.boxes.back().title, "워터마크");
        EXPECT_EQ(answers.boxes.back().text, "워터마크 파일을 선택해 주세요.");
    }
    std::ofstream(home.file("wm.png")) << "broken";
    wm_edit(page)->setText(QString::fromStdString(home.file("wm.png").string()));
    page.download();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_TRUE(testutil::wait_saved(&page));
    EXPECT_EQ(answers.boxes.back().text, "워터마크 파일을 열 수 없습니다.");
    // Still the one file from the first save: a requested watermark that cannot be used stops the
    // save instead of writing an unmarked picture.
    EXPECT_EQ(saved_files().size(), 1u) << "nothing written";

    fs::remove(home.file("wm.png"));
    // The text field still holds this same path. The failed attempt must not be remembered, so the
    // file has to be read again on the next save.
    raster::save(Image(100, 50, Mode::RGBA, Color(255, 0, 0, 255)), home.file("wm.png"), {});
    page.download();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_TRUE(testutil::wait_saved(&page));
    files = saved_files();
    ASSERT_EQ(files.size(), 2u);
    const Image marked = raster::decode_file(files[1]);
    // 300 wide by 150 high, its bottom-right corner 30 pixels inside; 70 % opacity.
    const Color inside = marked.pixel(400 - 31, 300 - 31), base = original.pixel(400 - 31, 300 - 31);
    // The original red here is (369 * 7 + 269) mod 256 = 36, so the blend is 178.5 + 10.8, about
    // 189. The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(inside.r, 0.7 * 255 + 0.3 * base.r, 2);
    // (371, 271) lies just past the bottom right corner and (69, 119) just before the top left
    // one, so neither may change; (71, 121) is inside and must.
    EXPECT_EQ(marked.pixel(400 - 29, 300 - 29), original.pixel(400 - 29, 300 - 29));
    EXPECT_EQ(marked.pixel(69, 119), original.pixel(69, 119));
    EXPECT_NE(marked.pixel(71, 121), original.pixel(71, 121));
    EXPECT_TRUE(raster::pixels_equal(*canvas(page)->export_image(), original)) << "the canvas stays unmarked";

    // The path stays in the field, and clearing the check box is enough to get the plain picture
    // again.
    wm_chk(page)->setChecked(false);
    page.download();
    EXPECT_TRUE(testutil::wait_saved(&page));
    files = saved_files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(raster::pixels_equal(raster::convert(raster::decode_file(files[2]), raster::Mode::RGBA),
                                     raster::convert(original, raster::Mode::RGBA)));
}

using MosaicPageFaces = testutil::YunetModelTest;

TEST_F(MosaicPageFaces, FaceButtonReportsCountsNoFacesAndAMissingDetector) {
    testutil::ModalAnswers answers;
    MosaicPage page;
    auto cache = cache_at(_model);
    canvas(page)->set_detector(cache);
    Image img(256, 192, Mode::RGB, Color(0, 0, 0));
    // Two patches, at (64, 64) and (192, 24), stand for two faces. The picture has no alpha here,
    // so three channels are set.
    for (auto [stride, col, row] : {std::tuple{16, 4, 4}, std::tuple{8, 24, 3}}) {
        const Color c = testutil::yunet_colour(stride);
        img.mat()(cv::Rect(col * stride, row * stride, stride, stride)).setTo(cv::Scalar(c.r, c.g, c.b));
    }
    canvas(page)->load(img);
    page.auto_faces();
    EXPECT_EQ(page.status_text(), "얼굴 2개를 자동으로 모자이크했습니다.");
    // Both faces together are one step, so a single undo takes them back.
    EXPECT_EQ(canvas(page)->editor().undo_depth(), 1u);

    // Loading a new picture also clears the history, which is why the undo depth is 0 at the later
    // check.
    canvas(page)->load(Image(256, 192, Mode::RGB, Color(50, 50, 50)));
    page.auto_faces();
    EXPECT_EQ(page.status_text(), "감지된 얼굴이 없습니다. 영역을 직접 드래그해 주세요.");
    // Finding no face is an ordinary result and shows only in the status line. A detector that
    // cannot be used also opens a warning, as the next part checks.
    EXPECT_TRUE(answers.boxes.empty());

    auto missing = cache_at(_home->file("absent.onnx"));
    // The detector is swapped while the grey picture stays loaded, so the different answer comes
    // from the detector alone.
    canvas(page)->set_detector(missing);
    page.auto_faces();
    EXPECT_EQ(page.status_text(), "얼굴 인식기를 사용할 수 없습니다. 가릴 영역을 직접 드래그해 주세요.");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.boxes[0].text.startsWith("얼굴 인식 모델을 찾을 수 없어"));
    EXPECT_EQ(canvas(page)->editor().undo_depth(), 0u);

    // Without the model the face cascade finds the face, and the status line says so.
    auto fallback = cache_at(_home->file("absent.onnx"), toolkit::detect::CASCADE_PATH);
    canvas(page)->set_detector(fallback);
    canvas(page)->load(testutil::drawn_face(400));
    page.auto_faces();
    EXPECT_EQ(page.status_text(), "얼굴 1개를 자동으로 모자이크했습니다. (보조 얼굴 인식기 사용)");
    // Still only the earlier warning: working with the cascade is mentioned in the status line and
    // needs no message box.
    EXPECT_EQ(answers.boxes.size(), 1u);
}

// A picture larger than the display pixmap is shown from a smaller pixmap, and
// a drag still shows its mosaic where it was dragged, and only there.
TEST(MosaicPageTest, ALargePictureIsShownFromABoundedPixmap) {
    MosaicCanvas c;
    c.resize(800, 400);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    c.load(texture(6000, 3000));
    // The longer side is cut to DISPLAY_SIDE and the other follows the 2:1 shape of the 6000 x
    // 3000 picture.
    EXPECT_EQ(c.display_size(), QSize(features::mosaic::DISPLAY_SIDE, features::mosaic::DISPLAY_SIDE / 2));
    c.repaint();
    // Read after the repaint, since the drag positions and the compared areas are all worked out
    // from this rectangle.
    const QRect r = c.image_rect();
    ASSERT_FALSE(r.isNull());
    // Taken before the drag, so the two grabs differ only by what the mosaic changed on screen.
    const QImage before = c.grab().toImage();
    // The left half of the picture.
    const QPoint a = r.topLeft() + QPoint(2, 2), b = QPoint(r.center().x() - 2, r.bottom() - 2);
    QTest::mousePress(&c, Qt::LeftButton, {}, a);
    QTest::mouseMove(&c, b);
    QTest::mouseRelease(&c, Qt::LeftButton, {}, b);
    ASSERT_EQ(c.editor().undo_depth(), 1u);
    c.repaint();
    const QImage after = c.grab().toImage();
    ASSERT_EQ(after.size(), before.size());  // the offscreen screen's ratio is 1: widget and grab agree
    // Both areas stay 8 pixels away from their borders. The drag ends 2 pixels left of the centre
    // and the right area starts 8 pixels past it, so smoothing at the mosaic's edge cannot reach
    // the part that must stay equal.
    const QRect left(a + QPoint(8, 8), b - QPoint(8, 8));
    const QRect right(QPoint(r.center().x() + 8, r.top() + 8), QPoint(r.right() - 8, r.bottom() - 8));
    EXPECT_NE(before.copy(left), after.copy(left));
    EXPECT_EQ(before.copy(right), after.copy(right));
}
