#include "features/collage/ui/shape_cut_dialog.h"

#include "save/savedir.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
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
    EXPECT_EQ(big.dw, 560);
    EXPECT_EQ(big.dh, 420);
    EXPECT_DOUBLE_EQ(big.scale, 4000.0 / 560);
    EXPECT_EQ(big._box_disp(), (std::array<int, 4>{91, 21, 469, 399}));
    const Image tile = big.result();
    // (650, 150, 3350, 2850): 2700 wide, border 10 and the shadow's margin.
    EXPECT_EQ(tile.width(), 2700 + 2 * (10 + 2700 / 22 + 2));

    ShapeCanvas small(Image(500, 300, Mode::RGB));
    EXPECT_EQ(small.scale, 1.0);
    EXPECT_EQ(small.size(), QSize(500, 300));
    ShapeCanvas wide(Image(1000, 333, Mode::RGB));
    EXPECT_EQ(wide.dh, 186);

    // A click, or a trace of up to three points, is dropped on release; four points stay.
    drag(&small, {{10, 10}});
    EXPECT_TRUE(small.stroke.empty());
    drag(&small, {{10, 10}, {50, 10}, {50, 60}});
    EXPECT_TRUE(small.stroke.empty());
    drag(&small, {{10, 10}, {200, 12}, {210, 150}, {600, 400}});
    EXPECT_EQ(small.stroke.size(), 4u);
    EXPECT_EQ(small._box_disp(), (std::array<int, 4>{10, 10, 500, 300}));  // clipped to the widget
    // A right press starts nothing.
    QTest::mousePress(&small, Qt::RightButton, {}, {5, 5});
    EXPECT_FALSE(small._drawing);
    EXPECT_EQ(small.stroke.size(), 4u);

    // Inside the shape the photo is bright, outside it is dimmed.
    const Image mask = small._mask_disp();
    EXPECT_EQ(mask.mode(), Mode::L);
    small.clear_stroke();
    EXPECT_TRUE(small.stroke.empty());
    small.key = "free";
    small._rebuild();
    EXPECT_EQ(small._mask_disp().row(150)[250], 255);  // the circle of the centred square
}

TEST(ShapeCutDialog, ControlsFollowTheCanvas) {
    testutil::TempHome home;
    std::vector<Image> added;
    ShapeCutDialog dlg(Image(300, 200, Mode::RGB, Color(0, 120, 0)), [&](const Image& t) { added.push_back(t); });
    int checked = 0;
    for (auto& [b, k] : dlg._shape_btns) checked += b->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(dlg._shape_btns.size(), 9u);
    EXPECT_TRUE(dlg._shape_btns[0].first->isChecked());
    EXPECT_EQ(dlg._shape_btns[8].first->text(), QStringLiteral("\u270F\uFE0F 자유형"));
    EXPECT_EQ(dlg.bw->value(), 10);
    EXPECT_EQ(dlg.bw->suffix(), " px");
    EXPECT_TRUE(dlg.bcol->styleSheet().contains("#CBD5E1"));
    EXPECT_EQ(dlg.bgc->currentText(), "투명");

    // A click on the chosen shape keeps it chosen; another moves the check.
    dlg._shape_btns[0].first->click();
    EXPECT_TRUE(dlg._shape_btns[0].first->isChecked());
    dlg._shape_btns[3].first->click();
    EXPECT_EQ(dlg.canvas->key, "cloud");
    EXPECT_FALSE(dlg._shape_btns[0].first->isChecked());

    dlg.bgc->setCurrentText("검정");
    EXPECT_EQ(dlg.canvas->bg, Color(20, 20, 22, 255));
    dlg.bgc->setCurrentText("투명");
    EXPECT_FALSE(dlg.canvas->bg.has_value());
    dlg.bw->setValue(0);
    EXPECT_EQ(dlg.canvas->border_w, 0);
    dlg.sh->setChecked(false);
    EXPECT_FALSE(dlg.canvas->shadow);

    testutil::ModalAnswers answers;
    answers.next_color(QColor(10, 20, 30, 40));
    dlg._pick_color();
    EXPECT_EQ(dlg.canvas->border_color, Color(10, 20, 30, 255));
    EXPECT_TRUE(dlg.bcol->styleSheet().startsWith("background:rgb(10,20,30);"));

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
        EXPECT_EQ(testutil::find_button(&dlg, "콜라주에 추가"), nullptr);
        EXPECT_EQ(testutil::find_button(&dlg, "이미지로 저장")->objectName(), "Primary");
        dlg._save();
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
    std::filesystem::remove_all(folder);
    {
        std::FILE* f = std::fopen(folder.c_str(), "w");
        std::fclose(f);
    }
    ShapeCutDialog dlg(Image(120, 80, Mode::RGB));
    const size_t before = answers.boxes.size();
    dlg._save();
    ASSERT_EQ(answers.boxes.size(), before + 1);
    EXPECT_EQ(answers.boxes.back().title, "저장");
    EXPECT_TRUE(answers.last_text().startsWith("저장 중 문제가 발생했습니다.\n"));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}
