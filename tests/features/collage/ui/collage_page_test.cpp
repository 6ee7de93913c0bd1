#include "features/collage/ui/collage_page.h"

#include "features/collage/ui/collage_options.h"
#include "features/collage/ui/collage_preview.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "widgets/thumbgrid.h"

#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

Image photo(int i, int w = 300, int h = 200) {
    return testutil::make_image(w, h, Mode::RGB, [i](int x, int y) {
        return Color(uint8_t(x * 3 + i * 25), uint8_t(y * 2 + i * 40), uint8_t(i * 28));
    });
}

std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("collage", false)); }

// The one file a save added.
fs::path save_one(CollagePage& page) {
    const std::vector<fs::path> before = saved_files();
    page._save();
    std::vector<fs::path> added;
    for (const fs::path& p : saved_files())
        if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? fs::path() : added.front();
}

struct Page : ::testing::Test {
    testutil::TempHome home;
    testutil::ModalAnswers boxes;
    CollagePage page;
    Page() { page.resize(1000, 800); }
    void fill(int n) {
        for (int i = 0; i < n; ++i) page.grid->add_pil(photo(i));
    }
};

}  // namespace

TEST_F(Page, EmptyGridAndOnePhoto) {
    EXPECT_EQ(page.preview->text(), "이미지를 2장 이상 넣으면 콜라주 미리보기가 표시됩니다.");
    EXPECT_EQ(page.tip_lbl->text(), "미리보기에서 사진을 클릭한 뒤 끌면 위치, 휠을 굴리면 확대·축소됩니다.");
    page._save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "콜라주");
    EXPECT_EQ(boxes.boxes[0].text, "이미지를 1장 이상 넣어주세요.");
    EXPECT_TRUE(saved_files().empty());
    page._magic_shape();
    EXPECT_EQ(boxes.last_text(), "먼저 사진을 1장 이상 넣어주세요.");

    fill(1);
    ASSERT_TRUE(page._shown);
    EXPECT_EQ(page._shown->width(), 1080);
    EXPECT_EQ(page._cells.size(), 1u);
    const QPixmap pix = page.preview->pixmap();
    EXPECT_LE(pix.width(), page.preview->width() - 8);
    EXPECT_LE(pix.height(), page.preview->height() - 8);
    EXPECT_EQ(page.preview->cells(), page._cells);

    page.grid->clear_all();
    EXPECT_FALSE(page._shown);
    EXPECT_EQ(page.preview->text(), "이미지를 넣으면 콜라주 미리보기가 표시됩니다.");
    EXPECT_TRUE(page.preview->cells().empty());
}

TEST_F(Page, NinePhotosInEveryLayoutSaveWhatThePreviewShows) {
    fill(9);
    for (int row = 0; row < page.findChild<QComboBox*>("layout")->count(); ++row) {
        page.findChild<QComboBox*>("layout")->setCurrentIndex(row);
        ASSERT_TRUE(page._shown) << row;
        EXPECT_FALSE(page._cells.empty()) << row;
    }
    page.findChild<QComboBox*>("layout")->setCurrentIndex(0);
    page.findChild<QComboBox*>("background")->setCurrentText("투명");
    page.findChild<QCheckBox*>("ov_on")->setChecked(true);
    page.findChild<QCheckBox*>("wm_on")->setChecked(true);
    page.findChild<QLineEdit*>("wm_text")->setText("pindo");
    page._on_zoomed(4, 3.0);
    page._on_panned(4, 25.0, -10.0);
    const Image shown = *page._shown;

    const fs::path png = save_one(page);
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_EQ(testutil::max_channel_diff(raster::convert(raster::decode_file(png), Mode::RGBA), shown), 0)
        << "the file is what was shown";
    EXPECT_EQ(boxes.boxes.back().title, "완료");
    EXPECT_EQ(boxes.last_text(), QString("저장했습니다.  (1080×1080)\n") + QString::fromStdString(png.string()));

    page.findChild<QComboBox*>("size")->setCurrentIndex(2);
    page.findChild<QComboBox*>("background")->setCurrentText("흰색");
    const fs::path jpg = save_one(page);
    EXPECT_EQ(jpg.extension(), ".jpg");
    const Image j = raster::decode_file(jpg);
    EXPECT_EQ(j.width(), 1080);
    EXPECT_EQ(j.height(), 1350);
    // JPEG: the same picture up to its compression.
    double total = 0;
    for (int y = 0; y < j.height(); y += 3)
        for (int x = 0; x < j.width(); x += 3) {
            const Color a = j.pixel(x, y), b = page._shown->pixel(x, y);
            total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    EXPECT_LT(total / (3.0 * (j.width() / 3) * (j.height() / 3)), 3.0);
}

TEST_F(Page, AHighlightChangeMovesTheCentrePhotoInThePreview) {
    fill(3);
    page.findChild<QCheckBox*>("ov_on")->setChecked(true);
    EXPECT_EQ(page._rendered_overlay, 0);
    const Image first = *page._shown;
    page.grid->setCurrentRow(2);
    EXPECT_EQ(page._rendered_overlay, 2);
    EXPECT_GT(testutil::max_channel_diff(first, *page._shown), 0);
    // Without the centre photo the highlight does not matter.
    page.findChild<QCheckBox*>("ov_on")->setChecked(false);
    const int before = page._rendered_overlay;
    page.grid->setCurrentRow(1);
    EXPECT_EQ(page._rendered_overlay, before);
}

TEST_F(Page, DragAndWheelInThePreviewMoveOnePhoto) {
    fill(2);  // 300 x 200 photos in two 536 x 1080 pieces: wide slack
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page._update_preview();
    CollagePreview* pv = page.preview;
    const PreviewMap map = pv->_map();
    ASSERT_TRUE(map.shown);
    const Cell c1 = *page._cell_of(1);
    const double k = double(map.shown->width) / page._canvas_size.first;
    const QPoint at(map.shown->left + int((c1.x + c1.w / 2) * k), map.shown->top + int((c1.y + c1.h / 2) * k));

    QTest::mousePress(pv, Qt::LeftButton, {}, at);
    EXPECT_EQ(pv->selected(), 1);
    EXPECT_EQ(page.tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.0배)");
    EXPECT_TRUE(page._focus.empty()) << "a pick creates no entry";
    for (int i = 1; i <= 5; ++i) {
        QMouseEvent e(QEvent::MouseMove, at + QPoint(-4 * i, 0), pv->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(pv, &e);
    }
    QTest::mouseRelease(pv, Qt::LeftButton, {}, at + QPoint(-20, 0));
    ASSERT_EQ(page._focus.count(1), 1u);
    EXPECT_GT(page._focus[1].ox, 0.0) << "dragged left: the window moves right";
    EXPECT_EQ(page._focus[1].oy, 0.0) << "no slack vertically";
    EXPECT_EQ(page._focus.count(0), 0u);

    QWheelEvent w(QPointF(at), QPointF(pv->mapToGlobal(at)), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pv, &w);
    EXPECT_DOUBLE_EQ(page._focus[1].zoom, 1.12);
    EXPECT_EQ(page.tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.1배)");

    page._on_zoomed(0, 8.0);
    page._reset_focus_one();  // photo 1 is selected
    EXPECT_EQ(page._focus.count(1), 0u);
    EXPECT_EQ(page._focus.count(0), 1u);
    EXPECT_EQ(page.tip_lbl->text(), "#2 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 1.0배)");
    page._reset_focus_all();
    EXPECT_TRUE(page._focus.empty());

    // Pans of a photo without a cell, or beyond the list, are ignored.
    page._on_panned(7, 5, 5);
    page._on_panned(-1, 5, 5);
    EXPECT_TRUE(page._focus.empty());

    // Nothing picked: the reset asks for a pick.
    pv->set_selected(-1);
    page._reset_focus_one();
    EXPECT_EQ(boxes.boxes.back().title, "조각 원래대로");
    EXPECT_EQ(boxes.last_text(), "미리보기에서 사진을 먼저 클릭해주세요.");
}

TEST_F(Page, FocusEntriesStayWithTheirPositions) {
    fill(3);
    page._on_zoomed(0, 2.0);
    page._on_zoomed(2, 4.0);
    page.grid->setCurrentRow(0);
    page.grid->remove_selected();
    ASSERT_EQ(page.grid->images().size(), 2u);
    EXPECT_EQ(page._focus.size(), 1u);
    EXPECT_DOUBLE_EQ(page._focus.at(0).zoom, 1.12 * 1.12);
}

TEST_F(Page, DropsTheCutOutAndAFailedSave) {
    const fs::path a = home.file("A.JPG"), tif = home.file("b.tiff");
    raster::save(photo(1, 40, 30), a, {.format = "JPEG"});
    raster::save(photo(2, 40, 30), tif, {.format = "PNG"});
    const auto url = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };
    testutil::drop_urls(*page.preview, {url(a), url(tif), url(home.path()), QUrl("https://example.com/c.jpg")});
    ASSERT_EQ(page.grid->images().size(), 1u);
    EXPECT_EQ(page.grid->images()[0].width(), 40);

    // The cut-out dialog opens on the first photo; its tile becomes the last photo.
    testutil::on_next_modal([](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "콜라주에 추가") return b->click();
        w->close();
    });
    page._magic_shape();
    ASSERT_EQ(page.grid->images().size(), 2u);
    EXPECT_EQ(page._cells.size(), 2u) << "the tile was rendered";

    std::ofstream(home.file("Pictures")) << "x";  // no save folder can be made under a file
    boxes.boxes.clear();
    page._save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "저장");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 중 문제가 발생했습니다.\n"));
}
