/*
 * Runs the whole collage page, from photos in the grid through the rendered preview to the saved
 * file. Photos enter by add_pil or by a drop, the page renders them with the panel's options, and
 * the preview receives the picture together with its cells. Drags and wheel turns on the preview
 * come back as signals that change the page's focus map, keyed by photo position, and the next
 * render uses it. Saves go to a temporary home and message boxes are recorded, so each test can
 * check files, texts and pixels. Saving, loading and removal may finish later, which is why the
 * tests wait before looking.
 */
#include "features/collage/ui/collage_page.h"

#include "features/collage/ui/collage_options.h"
#include "features/collage/ui/collage_preview.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "widgets/thumbgrid.h"
#include "widgets/wheel_guard.h"

#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QColorSpace>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>

using namespace features::collage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// The index shifts each channel by a different amount, so photos differ from one another and a
// swapped or moved one changes pixels.
Image photo(int i, int w = 300, int h = 200) {
    return testutil::make_image(w, h, Mode::RGB, [i](int x, int y) {
        return Color(uint8_t(x * 3 + i * 25), uint8_t(y * 2 + i * 40), uint8_t(i * 28));
    });
}

std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("collage", false)); }

// The one file a save added.
fs::path save_one(CollagePage& page) {
    // The folder is listed before the click because earlier saves of the same test stay in it; the
    // new file is the difference.
    const std::vector<fs::path> before = saved_files();
    testutil::find_button(&page, "콜라주 저장")->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    std::vector<fs::path> added;
    for (const fs::path& p : saved_files())
        if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
    EXPECT_EQ(added.size(), 1u);
    // An empty path keeps a failed save from reading past the end of the vector; the count above
    // has already reported it.
    return added.empty() ? fs::path() : added.front();
}

// Member order matters. The temporary home and the recorder for message boxes exist before the
// page is built and outlive it, since members are destroyed in reverse. The pointers after the
// page are looked up inside it, so they must be declared after it.
struct Page : ::testing::Test {
    testutil::TempHome home;
    testutil::ModalAnswers boxes;
    CollagePage page;
    widgets::thumbgrid::ThumbGrid* grid = page.findChild<widgets::thumbgrid::ThumbGrid*>("photos");
    CollagePreview* preview = page.findChild<CollagePreview*>("preview");
    // The label is found by its starting text, so this has to happen before any selection replaces
    // the tip.
    QLabel* tip_lbl = testutil::find_label(&page, QString::fromUtf8(DEFAULT_TIP.data(), qsizetype(DEFAULT_TIP.size())));
    Page() { page.resize(1000, 800); }
    void fill(int n) {
        for (int i = 0; i < n; ++i) grid->add_pil(photo(i));
    }
    // The preview's drag and wheel signals, as a gesture on a photo emits them.
    void pan(int id, double dx, double dy) { emit preview->panned(id, dx, dy); }
    // Qt signals are public functions, so a test can emit them directly. This skips the pointer
    // handling in the preview and leaves its selection as it was.
    void zoom(int id, double steps) { emit preview->zoomed(id, steps); }
    void press(const char* text) { testutil::find_button(&page, text)->click(); }
};

}  // namespace

TEST_F(Page, EmptyGridAndOnePhoto) {
    EXPECT_EQ(preview->text(), "이미지를 2장 이상 넣으면 콜라주 미리보기가 표시됩니다.");
    EXPECT_EQ(tip_lbl->text(), "미리보기에서 사진을 클릭한 뒤 끌면 위치, 휠을 굴리면 확대·축소됩니다.");
    // With no photos the save click ends in a message and writes no file.
    testutil::find_button(&page, "콜라주 저장")->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "콜라주");
    EXPECT_EQ(boxes.boxes[0].text, "이미지를 1장 이상 넣어주세요.");
    EXPECT_TRUE(saved_files().empty());
    press("💗 도형 오리기");
    EXPECT_EQ(boxes.last_text(), "먼저 사진을 1장 이상 넣어주세요.");

    fill(1);
    // One photo is enough for a render, even though the starting hint speaks of two.
    ASSERT_TRUE(page.shown());
    EXPECT_EQ(page.shown()->width(), 1080);
    EXPECT_EQ(page.cells().size(), 1u);
    // The render is shown whole inside the preview's frame.
    ASSERT_FALSE(preview->shown_rect().isEmpty());
    EXPECT_TRUE(preview->contentsRect().contains(preview->shown_rect()));
    // Clicks are matched against the preview's own cells, so these have to be the ones of the
    // picture on display.
    EXPECT_EQ(preview->cells(), page.cells());

    grid->clear_all();
    EXPECT_FALSE(page.shown());
    EXPECT_EQ(preview->text(), "이미지를 넣으면 콜라주 미리보기가 표시됩니다.");
    // Without this, a click on the empty preview could still hit a piece that is gone.
    EXPECT_TRUE(preview->cells().empty());
}

TEST_F(Page, NinePhotosInEveryLayoutSaveWhatThePreviewShows) {
    fill(9);
    for (int row = 0; row < page.findChild<QComboBox*>("layout")->count(); ++row) {
        page.findChild<QComboBox*>("layout")->setCurrentIndex(row);
        ASSERT_TRUE(page.shown()) << row;
        EXPECT_FALSE(page.cells().empty()) << row;
    }
    // The next lines turn on transparency, the centre photo, a watermark, a zoom and a pan
    // together, so a step that the save skipped or did differently would show up in the pixels.
    page.findChild<QComboBox*>("layout")->setCurrentIndex(0);
    page.findChild<QComboBox*>("background")->setCurrentText("투명");
    page.findChild<QCheckBox*>("ov_on")->setChecked(true);
    page.findChild<QCheckBox*>("wm_on")->setChecked(true);
    page.findChild<QLineEdit*>("wm_text")->setText("pindo");
    // Zooming comes first: it gives photo 4 slack on both axes, so the pan that follows can move
    // it either way.
    zoom(4, 3.0);
    pan(4, 25.0, -10.0);
    // A copy, so that later renders on the page cannot change what the file is compared with.
    const Image shown = *page.shown();

    const fs::path png = save_one(page);
    EXPECT_EQ(png.extension(), ".png");
    // PNG is lossless, so no difference at all is allowed. The file is converted to RGBA first to
    // have the same channels as the render.
    EXPECT_EQ(testutil::max_channel_diff(raster::convert(raster::decode_file(png), Mode::RGBA), shown), 0)
        << "the file is what was shown";
    EXPECT_EQ(boxes.boxes.back().title, "완료");
    EXPECT_EQ(boxes.last_text(), QString("저장했습니다.  (1080×1080)\n") + QString::fromStdString(png.string()));

    page.findChild<QComboBox*>("size")->setCurrentIndex(2);
    // An opaque background needs no alpha channel, and the save then picks JPEG.
    page.findChild<QComboBox*>("background")->setCurrentText("흰색");
    const fs::path jpg = save_one(page);
    EXPECT_EQ(jpg.extension(), ".jpg");
    const Image j = raster::decode_file(jpg);
    EXPECT_EQ(j.width(), 1080);
    EXPECT_EQ(j.height(), 1350);
    // JPEG: the same picture up to its compression.
    double total = 0;
    // Every third pixel in both directions is enough: 360 x 450 samples with three channels each.
    // The sum divided by that count is the mean error per channel, which must stay under 3 of 255.
    for (int y = 0; y < j.height(); y += 3)
        for (int x = 0; x < j.width(); x += 3) {
            const Color a = j.pixel(x, y), b = page.shown()->pixel(x, y);
            total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    EXPECT_LT(total / (3.0 * (j.width() / 3) * (j.height() / 3)), 3.0);
}

// Phone photos in Display P3 make a collage in Display P3; one photo without a
// profile among them makes the collage sRGB, which the file says.
TEST_F(Page, KeepsTheSharedColourProfileOrConvertsToSrgb) {
    const Image phone = raster::decode_file(testutil::write_phone_photo(home.file("phone.jpg"), 300, 200));
    grid->add_pil(phone);
    grid->add_pil(phone);
    const fs::path p3 = save_one(page);
    testutil::expect_keeps_p3(p3, std::nullopt);
    testutil::expect_no_location(p3, false);
    grid->add_pil(photo(1));
    const Image mixed = raster::decode_file(save_one(page));
    // The profile is compared byte for byte with the one Qt produces for sRGB.
    EXPECT_EQ(mixed.info().icc, QColorSpace(QColorSpace::SRgb).iccProfile().toStdString());
}

TEST_F(Page, AHighlightChangeMovesTheCentrePhotoInThePreview) {
    fill(3);
    page.findChild<QCheckBox*>("ov_on")->setChecked(true);
    // No row was chosen by the test yet, and the first photo is the one in the centre.
    EXPECT_EQ(page.rendered_overlay(), 0);
    const Image first = *page.shown();
    grid->setCurrentRow(2);
    EXPECT_EQ(page.rendered_overlay(), 2);
    // The index could change without a new picture, so the pixels are compared as well.
    EXPECT_GT(testutil::max_channel_diff(first, *page.shown()), 0);
    // Without the centre photo the highlight does not matter.
    page.findChild<QCheckBox*>("ov_on")->setChecked(false);
    const int before = page.rendered_overlay();
    grid->setCurrentRow(1);
    EXPECT_EQ(page.rendered_overlay(), before);
}

TEST_F(Page, DragAndWheelInThePreviewMoveOnePhoto) {
    fill(2);  // 300 x 200 photos in two 536 x 1080 pieces: wide slack
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Emitting changed acts like an edit in the panel and has the page render again now that its
    // window has its real size. The mapping read next is taken after that.
    emit page.findChild<CollageOptionsPanel*>()->changed();
    CollagePreview* pv = preview;
    const PreviewMap map = pv->mapping();
    ASSERT_TRUE(map.shown);
    const Cell c1 = *cell_of(page.cells(), 1);
    // Widget pixels per canvas pixel, the inverse of PreviewMap::scale(). The next line uses it to
    // turn the middle of photo 1's cell into a point in the preview.
    const double k = double(map.shown->width) / page.canvas_size().first;
    const QPoint at(map.shown->left + int((c1.x + c1.w / 2) * k), map.shown->top + int((c1.y + c1.h / 2) * k));

    QTest::mousePress(pv, Qt::LeftButton, {}, at);
    EXPECT_EQ(pv->selected(), 1);
    EXPECT_EQ(tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.0배)");
    EXPECT_TRUE(page.focus().empty()) << "a pick creates no entry";
    for (int i = 1; i <= 5; ++i) {
        // In a move event the button that caused it is NoButton, and the held left button goes
        // into the buttons argument. Each move is 4 px further left than the last, 20 px in all.
        QMouseEvent e(QEvent::MouseMove, at + QPoint(-4 * i, 0), pv->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(pv, &e);
    }
    QTest::mouseRelease(pv, Qt::LeftButton, {}, at + QPoint(-20, 0));
    ASSERT_EQ(page.focus().count(1), 1u);
    EXPECT_GT(page.focus().at(1).ox, 0.0) << "dragged left: the window moves right";
    EXPECT_EQ(page.focus().at(1).oy, 0.0) << "no slack vertically";
    EXPECT_EQ(page.focus().count(0), 0u);

    // The angle delta of 120 is one notch, so the zoom goes from 1 to 1.12, which the tip rounds
    // to 1.1.
    QWheelEvent w(QPointF(at), QPointF(pv->mapToGlobal(at)), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pv, &w);
    EXPECT_DOUBLE_EQ(page.focus().at(1).zoom, 1.12);
    EXPECT_EQ(tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.1배)");

    // This gives photo 0 an entry while photo 1 stays selected, so the reset below shows that only
    // the selected photo's entry is removed.
    zoom(0, 8.0);
    press("이 조각 원래대로");  // photo 1 is selected
    EXPECT_EQ(page.focus().count(1), 0u);
    EXPECT_EQ(page.focus().count(0), 1u);
    EXPECT_EQ(tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.0배)");
    press("전체 원래대로");
    EXPECT_TRUE(page.focus().empty());

    // Pans of a photo without a cell, or beyond the list, are ignored.
    pan(7, 5, 5);
    pan(-1, 5, 5);
    EXPECT_TRUE(page.focus().empty());

    // Nothing picked: the reset asks for a pick.
    pv->set_selected(-1);
    press("이 조각 원래대로");
    EXPECT_EQ(boxes.boxes.back().title, "조각 원래대로");
    EXPECT_EQ(boxes.last_text(), "미리보기에서 사진을 먼저 클릭해주세요.");
}

// At the page's room in a 1000 x 700 window the page scrolls: a wheel turned to
// scroll it, which slides the preview under the pointer, leaves every photo's
// zoom and scrolls on; a gesture begun over the preview still zooms.
TEST_F(Page, ScrollingThePageOverThePreviewLeavesTheCollage) {
    fill(2);
    page.resize(772, 560);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    emit page.findChild<CollageOptionsPanel*>()->changed();
    auto* area = page.findChild<QScrollArea*>(QStringLiteral("PageScroll"));
    ASSERT_TRUE(area);
    QScrollBar* scroll = area->verticalScrollBar();
    // Without a scroll range the rest of the test would check nothing.
    ASSERT_GT(scroll->maximum(), 0) << "the page scrolls at this size";
    // The turns below scroll up, so the page starts at the bottom to have room to move.
    scroll->setValue(scroll->maximum());
    const PreviewMap map = preview->mapping();
    ASSERT_TRUE(map.shown);
    const Cell c1 = *cell_of(page.cells(), 1);
    const double k = double(map.shown->width) / page.canvas_size().first;
    // This point is in the preview's own coordinates, so it stays on the photo while the page
    // scrolls.
    const QPoint on_photo(map.shown->left + int((c1.x + c1.w / 2) * k), map.shown->top + int((c1.y + c1.h / 2) * k));
    auto turn = [](QWidget* w, QPoint at, quint64 ms) {
        QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
        // The timestamps are set by hand so that the gaps between turns do not depend on how fast
        // the test runs.
        e.setTimestamp(ms);
        QApplication::sendEvent(w, &e);
    };
    const quint64 t0 = 500000;
    // The first turn lands on the page itself. The four that follow, 60 ms apart, count as the
    // same gesture although they arrive at the preview.
    turn(area->viewport(), {5, 5}, t0);
    for (int i = 1; i <= 4; ++i) turn(preview, on_photo, t0 + 60 * i);
    EXPECT_TRUE(page.focus().empty()) << "no photo was zoomed";
    EXPECT_EQ(preview->selected(), -1) << "nor picked";
    EXPECT_LT(scroll->value(), scroll->maximum()) << "the page scrolled up";

    // The last turn was at t0 + 240, so this one comes 100 ms after the rest time has passed and
    // begins a new gesture.
    turn(preview, on_photo, t0 + 240 + widgets::wheel_guard::GESTURE_REST_MS + 100);
    ASSERT_EQ(page.focus().count(1), 1u) << "a gesture begun over the preview zooms the photo under it";
    EXPECT_DOUBLE_EQ(page.focus().at(1).zoom, 1.12);
}

TEST_F(Page, FocusEntriesStayWithTheirPositions) {
    fill(3);
    zoom(0, 2.0);
    zoom(2, 4.0);
    grid->setCurrentRow(0);
    // Entries belong to positions, not photos. With two photos left, the entry for position 2 is
    // dropped, and the one for position 0 now applies to the photo that moved up into it.
    grid->remove_selected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->images().size() == 2; }, 30000));
    ASSERT_EQ(page.focus().size(), 1u);
    // Two wheel steps multiply the zoom by 1.12 twice.
    EXPECT_DOUBLE_EQ(page.focus().at(0).zoom, 1.12 * 1.12);
}

TEST_F(Page, DropsTheCutOutAndAFailedSave) {
    const fs::path a = home.file("A.JPG"), tif = home.file("b.tiff");
    raster::save(photo(1, 40, 30), a, {.format = "JPEG"});
    // The content is PNG under a .tiff name, so the file could be decoded; it is left out all the
    // same.
    raster::save(photo(2, 40, 30), tif, {.format = "PNG"});
    const auto url = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };
    // Of the four dropped items only A.JPG becomes a photo, its upper-case extension included. The
    // .tiff file, the folder and the web address are passed over.
    testutil::drop_urls(*preview, {url(a), url(tif), url(home.path()), QUrl("https://example.com/c.jpg")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->images().size() == 1; }, 30000));
    EXPECT_EQ(grid->images()[0].width(), 40);

    // The cut-out dialog opens on the first photo; its tile becomes the last photo.
    testutil::on_next_modal([](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "콜라주에 추가") return b->click();
        w->close();
    });
    press("💗 도형 오리기");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->images().size() == 2; }, 30000));
    EXPECT_EQ(page.cells().size(), 2u) << "the tile was rendered";

    std::ofstream(home.file("Pictures")) << "x";  // no save folder can be made under a file
    // Clearing the record lets the count below cover just the failed save.
    boxes.boxes.clear();
    testutil::find_button(&page, "콜라주 저장")->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "저장");
    // Only the start is compared, because the text after it describes the error itself.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 중 문제가 발생했습니다.\n"));
}
