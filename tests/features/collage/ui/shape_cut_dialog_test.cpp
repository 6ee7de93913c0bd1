/*
 * Checks the shape cutter at two levels. The canvas is tested alone for how a photo is scaled to
 * the display, how the cut box follows from the photo or from a drawn stroke, and what mask comes
 * out. The dialog is then driven through its own widgets, and the effect is read back from the
 * canvas style, from the tile handed to the callback or from the file on disk. Modal boxes are
 * answered by a helper that must exist before the click that opens one, and a temporary home is
 * set up ahead of each dialog.
 */
#include "features/collage/ui/shape_cut_dialog.h"

#include "raster/codec.h"
#include "save/savedir.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <filesystem>

using namespace features::collage::shape_cut;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Plays one whole stroke: a press at the first point, a move for each later one and a release at
// the last. The moves are built by hand so that they carry the held left button. The list must not
// be empty, since front() and back() are read without a check.
void drag(QWidget* w, const std::vector<QPoint>& pts) {
    QTest::mousePress(w, Qt::LeftButton, {}, pts.front());
    for (size_t i = 1; i < pts.size(); ++i) {
        QMouseEvent move(QEvent::MouseMove, pts[i], w->mapToGlobal(pts[i]), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, pts.back());
}

}  // namespace

TEST(ShapeCanvas, DisplayScalingBoxesAndTraces) {
    ShapeCanvas big(Image(4000, 3000, Mode::RGB, Color(200, 30, 30)));
    EXPECT_EQ(big.display_size().width(), 560);
    // The 4000 x 3000 photo is fitted to a width of 560, so the height is 3000 * 560 / 4000 = 420.
    EXPECT_EQ(big.display_size().height(), 420);
    EXPECT_DOUBLE_EQ(big.scale(), 4000.0 / 560);
    // With no stroke the box is a centred square of 0.9 times the shorter side: 0.9 * 420 = 378,
    // so left is (560 - 378) / 2 = 91 and top is (420 - 378) / 2 = 21.
    EXPECT_EQ(big.box(), (std::array<int, 4>{91, 21, 469, 399}));
    const Image tile = big.result();
    // (650, 150, 3350, 2850): 2700 wide, border 10 and the shadow's margin.
    EXPECT_EQ(tile.width(), 2700 + 2 * (10 + 2700 / 22 + 2));

    // A photo narrower than 560 is not enlarged, so display and photo pixels coincide and the
    // widget points below are photo points too.
    ShapeCanvas small(Image(500, 300, Mode::RGB));
    EXPECT_EQ(small.scale(), 1.0);
    EXPECT_EQ(small.size(), QSize(500, 300));
    ShapeCanvas wide(Image(1000, 333, Mode::RGB));
    // 333 * 560 / 1000 is 186.48, and the fraction is dropped.
    EXPECT_EQ(wide.display_size().height(), 186);

    // A click, or a trace of up to three points, is dropped on release; four points stay.
    drag(&small, {{10, 10}});
    EXPECT_TRUE(small.stroke().empty());
    drag(&small, {{10, 10}, {50, 10}, {50, 60}});
    EXPECT_TRUE(small.stroke().empty());
    drag(&small, {{10, 10}, {200, 12}, {210, 150}, {600, 400}});
    // The press gives one point and the three moves one each; the release at the last point adds
    // no fifth.
    EXPECT_EQ(small.stroke().size(), 4u);
    EXPECT_EQ(small.box(), (std::array<int, 4>{10, 10, 500, 300}));  // clipped to the widget
    // A right press starts nothing.
    QTest::mousePress(&small, Qt::RightButton, {}, {5, 5});
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), small.mapToGlobal(QPointF(40, 40)), Qt::NoButton,
                         Qt::RightButton, {});
        QApplication::sendEvent(&small, &move);
    }
    EXPECT_EQ(small.stroke().size(), 4u);

    // Inside the shape the photo is bright, outside it is dimmed.
    const Image mask = small.mask();
    EXPECT_EQ(mask.mode(), Mode::L);
    // The stroke has to go first, or the free-hand shape would follow it instead of falling back
    // to the circle.
    small.clear_stroke();
    EXPECT_TRUE(small.stroke().empty());
    CutStyle free_hand = small.style();
    free_hand.key = "free";
    small.set_style(free_hand);
    // Column 250 of row 150 is the middle of the 500 x 300 photo, so it lies inside the circle
    // whatever its exact edge.
    EXPECT_EQ(small.mask().row(150)[250], 255);  // the circle of the centred square
}

TEST(ShapeCutDialog, ControlsFollowTheCanvas) {
    testutil::TempHome home;
    std::vector<Image> added;
    // The callback stores each tile in a list that is declared before the dialog and so outlives
    // it. Passing a callback is also what gives the dialog its add button.
    ShapeCutDialog dlg(Image(300, 200, Mode::RGB, Color(0, 120, 0)), [&](const Image& t) { added.push_back(t); });
    // The shape buttons are the dialog's checkable buttons, in row order.
    std::vector<QPushButton*> shapes;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->isCheckable()) shapes.push_back(b);
    const ShapeCanvas* canvas = dlg.findChild<ShapeCanvas*>("canvas");
    QSpinBox* bw = dlg.findChild<QSpinBox*>("border_width");
    QPushButton* bcol = testutil::find_button(&dlg, "색");
    QCheckBox* sh = dlg.findChild<QCheckBox*>("shadow");
    QComboBox* bgc = dlg.findChild<QComboBox*>("background");
    int checked = 0;
    for (QPushButton* b : shapes) checked += b->isChecked();
    EXPECT_EQ(checked, 1);
    // Stops the test here if a button is missing, because the checks below index the list up to 8.
    ASSERT_EQ(shapes.size(), 9u);
    EXPECT_TRUE(shapes[0]->isChecked());
    EXPECT_EQ(shapes[8]->text(), QStringLiteral("\u270F\uFE0F 자유형"));
    EXPECT_EQ(bw->value(), 10);
    EXPECT_EQ(bw->suffix(), " px");
    EXPECT_TRUE(bcol->styleSheet().contains("#CBD5E1"));
    EXPECT_EQ(bgc->currentText(), "투명");

    // A click on the chosen shape keeps it chosen; another moves the check.
    shapes[0]->click();
    // A plain checkable button would be switched off by a second click; the row has to keep one
    // shape chosen.
    EXPECT_TRUE(shapes[0]->isChecked());
    shapes[3]->click();
    EXPECT_EQ(canvas->style().key, "cloud");
    EXPECT_FALSE(shapes[0]->isChecked());

    bgc->setCurrentText("검정");
    EXPECT_EQ(canvas->style().bg, Color(20, 20, 22, 255));
    bgc->setCurrentText("투명");
    // Transparent is held as an empty optional, not as a colour with zero alpha.
    EXPECT_FALSE(canvas->style().bg.has_value());
    bw->setValue(0);
    EXPECT_EQ(canvas->style().border_w, 0);
    sh->setChecked(false);
    EXPECT_FALSE(canvas->style().shadow);

    testutil::ModalAnswers answers;
    // The colour is queued before the click, because the colour dialog is answered while the click
    // is still being handled.
    answers.next_color(QColor(10, 20, 30, 40));
    bcol->click();
    // The alpha of 40 in the picked colour is ignored: the border stays opaque at 255.
    EXPECT_EQ(canvas->style().border_color, Color(10, 20, 30, 255));
    EXPECT_TRUE(bcol->styleSheet().startsWith("background:rgb(10,20,30);"));

    testutil::find_button(&dlg, "콜라주에 추가")->click();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].mode(), Mode::RGBA);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(ShapeCutDialog, SavesAPngOrStaysOpenOnAFileError) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    {
        ShapeCutDialog dlg(Image(120, 80, Mode::RGB, Color(0, 0, 200)));
        // Without a callback there is nowhere to add the tile, so that button is absent and saving
        // becomes the primary action.
        EXPECT_EQ(testutil::find_button(&dlg, "콜라주에 추가"), nullptr);
        EXPECT_EQ(testutil::find_button(&dlg, "이미지로 저장")->objectName(), "Primary");
        testutil::find_button(&dlg, "이미지로 저장")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        const auto files = testutil::files_in(save::savedir::folder("shape", false));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].extension(), ".png");
        ASSERT_FALSE(answers.boxes.empty());
        EXPECT_TRUE(answers.last_text().startsWith("저장했습니다.  ("));
    }
    // A save folder that cannot be made (a file stands in its place): the
    // warning, and the dialog stays open.
    const std::filesystem::path folder = save::savedir::folder("shape", false);
    // The first save left a real folder here. It has to be removed before a plain file can be
    // created under the same name.
    std::filesystem::remove_all(folder);
    {
        std::FILE* f = std::fopen(folder.c_str(), "w");
        std::fclose(f);
    }
    ShapeCutDialog dlg(Image(120, 80, Mode::RGB));
    // The earlier save already left a box in the list, so the new one is counted from here.
    const size_t before = answers.boxes.size();
    testutil::find_button(&dlg, "이미지로 저장")->click();
    ASSERT_EQ(answers.boxes.size(), before + 1);
    EXPECT_EQ(answers.boxes.back().title, "저장");
    EXPECT_TRUE(answers.last_text().startsWith("저장 중 문제가 발생했습니다.\n"));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

// A shape cut from a phone photo keeps its Display P3 profile, with its border
// and shadow; the file carries no EXIF, so no location.
TEST(ShapeCutDialog, TheTileKeepsTheColourProfileAndNoLocation) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    // The photo is decoded from a file, not built in memory, so that it brings its colour profile
    // along to the cut.
    ShapeCutDialog dlg(raster::decode_file(testutil::write_phone_photo(home.file("phone.jpg"), 120, 80)));
    testutil::find_button(&dlg, "이미지로 저장")->click();
    const auto files = testutil::files_in(save::savedir::folder("shape", false));
    ASSERT_EQ(files.size(), 1u);
    testutil::expect_keeps_p3(files[0]);
    testutil::expect_no_location(files[0], false);
}
