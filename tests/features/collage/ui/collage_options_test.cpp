#include "features/collage/ui/collage_options.h"

#include "raster/codec.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace features::collage;
namespace layouts = engines::collage;

TEST(CollageOptionsPanel, StartsAtItsDefaultsAndEmitsNothing) {
    CollageOptionsPanel p;
    EXPECT_EQ(p.objectName(), "Card");
    EXPECT_EQ(p.layout_combo->count(), 24);
    EXPECT_EQ(p.size_combo->count(), 3);
    EXPECT_EQ(p.bg->count(), 3);
    const layouts::CollageOptions o = p.collage_options();
    EXPECT_EQ(o.gap, 8);
    EXPECT_EQ(o.bg, raster::Color(255, 255, 255, 255));
    EXPECT_FALSE(o.overlay);
    EXPECT_EQ(o.overlay_shape, "diamond");
    EXPECT_EQ(o.overlay_pct, 46);
    EXPECT_EQ(o.overlay_pos, "cc");
    EXPECT_EQ(o.overlay_border, 14);
    EXPECT_TRUE(o.overlay_shadow);
    EXPECT_EQ(o.overlay_index, 0);
    EXPECT_EQ(o.tilt_deg, 8);
    EXPECT_EQ(o.tilt_overlap, 18);
    EXPECT_EQ(o.tilt_border, 10);
    EXPECT_TRUE(o.focus.empty());
    EXPECT_EQ(p.collage_options(7).overlay_index, 7);
    EXPECT_EQ(&p.current_layout(), &layouts::LAYOUTS[0]);
    EXPECT_EQ(p.out_size(), std::make_pair(1080, 1080));
    EXPECT_FALSE(p.is_transparent());
    for (Section* s : {p._shape_sec, p._tilt_sec, p._wm_sec}) {
        EXPECT_FALSE(s->head->isChecked());
        EXPECT_TRUE(s->body->isHidden());
        EXPECT_EQ(s->head->arrowType(), Qt::RightArrow);
    }
    EXPECT_EQ(p.gap->maximum(), 100);
    EXPECT_EQ(p.ov_pct->minimum(), 10);
    EXPECT_EQ(p.ov_pct->maximum(), 95);
    EXPECT_EQ(p.tilt_deg->maximum(), 25);
    EXPECT_EQ(p.tilt_deg->suffix(), " °");

    const save::watermark::WatermarkSpec w = p.watermark_spec();
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.logo_path, "");
    EXPECT_EQ(w.font_path, p.wm_font->itemData(0).toString().toStdString());
    EXPECT_EQ(w.style, "plain");
    EXPECT_EQ(w.color, raster::Color(255, 255, 255));
    EXPECT_EQ(w.size_pct, 7.0);
    EXPECT_EQ(w.opacity, 70);
    EXPECT_EQ(w.position, "rb");
    EXPECT_EQ(w.margin_pct, 3.0);
    EXPECT_FALSE(w.italic);
    EXPECT_EQ(p.wm_pos->count(), 10);
    EXPECT_EQ(p.wm_pos->currentText(), "우하단");
    EXPECT_TRUE(p.wm_color_btn->styleSheet().contains("background:#ffffff;color:#111;"));
}

TEST(CollageOptionsPanel, EveryChangeIsOneSignal) {
    CollageOptionsPanel p;
    QSignalSpy changed(&p, &CollageOptionsPanel::changed), saves(&p, &CollageOptionsPanel::save_requested);
    p.size_combo->setCurrentIndex(1);
    EXPECT_EQ(p.out_size(), std::make_pair(1200, 800));
    p.size_combo->setCurrentIndex(2);
    EXPECT_EQ(p.out_size(), std::make_pair(1080, 1350));
    p.bg->setCurrentText("투명");
    EXPECT_TRUE(p.is_transparent());
    EXPECT_EQ(p.collage_options().bg, raster::Color(0, 0, 0, 0));
    p.bg->setCurrentText("검정");
    EXPECT_FALSE(p.is_transparent());
    EXPECT_EQ(p.collage_options().bg, raster::Color(0, 0, 0, 255));
    EXPECT_EQ(changed.count(), 4);

    // A tilted layout opens its section; another layout leaves it open.
    changed.clear();
    p.layout_combo->setCurrentIndex(22);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(p._tilt_sec->head->isChecked());
    EXPECT_FALSE(p._tilt_sec->body->isHidden());
    EXPECT_EQ(p._tilt_sec->head->arrowType(), Qt::DownArrow);
    p.layout_combo->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(p._tilt_sec->body->isHidden());
    // Folded by hand, a tilted layout opens it again; folding emits nothing.
    p._tilt_sec->head->click();
    EXPECT_TRUE(p._tilt_sec->body->isHidden());
    p._shape_sec->head->click();
    EXPECT_FALSE(p._shape_sec->body->isHidden());
    EXPECT_EQ(changed.count(), 2);
    p.layout_combo->setCurrentIndex(23);
    EXPECT_FALSE(p._tilt_sec->body->isHidden());

    changed.clear();
    p.ov_on->setChecked(true);
    p.ov_shape->setCurrentIndex(0);
    p.tilt_bd->setValue(3);
    p.wm_on->setChecked(true);
    QTest::keyClicks(p.wm_text, "abc");
    EXPECT_EQ(changed.count(), 7) << "one per keystroke too";
    const layouts::CollageOptions o = p.collage_options();
    EXPECT_TRUE(o.overlay);
    EXPECT_EQ(o.overlay_shape, "heart");
    EXPECT_EQ(o.tilt_border, 3);
    EXPECT_EQ(p.watermark_spec().text, "abc");
    EXPECT_TRUE(p.watermark_spec().enabled);

    p.gap->setValue(500);
    EXPECT_EQ(p.gap->value(), 100);
    p.wm_size->setValue(0.1);
    EXPECT_EQ(p.wm_size->value(), 1.0);

    changed.clear();
    p.save_btn->click();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST(CollageOptionsPanel, ColourAndLogoPickers) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    CollageOptionsPanel p;
    QSignalSpy changed(&p, &CollageOptionsPanel::changed);
    answers.next_color(QColor(0, 0, 0));
    p._pick_color();
    EXPECT_TRUE(p.wm_color_btn->styleSheet().contains("background:#000000;color:#fff;"));
    EXPECT_EQ(p.watermark_spec().color, raster::Color(0, 0, 0));
    answers.next_color(QColor(255, 255, 0));
    p._pick_color();
    EXPECT_TRUE(p.wm_color_btn->styleSheet().contains("color:#111;"));
    answers.next_color(QColor());
    p._pick_color();
    EXPECT_EQ(changed.count(), 2) << "a cancelled colour changes nothing";

    answers.next_file("");
    p._pick_logo();
    EXPECT_EQ(p.wm_logo->text(), "로고 PNG");
    const std::string logo = (home.path() / "로고.png").string();
    raster::save(raster::Image(4, 4, raster::Mode::RGBA), logo, {});
    answers.next_file(QString::fromStdString(logo));
    p._pick_logo();
    EXPECT_EQ(p.wm_logo->text(), "로고 해제");
    EXPECT_EQ(p.watermark_spec().logo_path, logo);
    p._pick_logo();  // clears without a dialog
    EXPECT_EQ(p.wm_logo->text(), "로고 PNG");
    EXPECT_EQ(p.watermark_spec().logo_path, "");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(changed.count(), 4);
}
