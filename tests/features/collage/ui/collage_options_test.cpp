/*
 * Drives the collage option panel through its real child widgets and reads the result back as the
 * values the renderer and the watermark code take. An edit in a widget reaches the outside in two
 * ways: the changed signal, counted here with a spy, and the getters, which report the current
 * state on demand. Saving has a signal of its own, and folding a section is a matter of display
 * only. The panel is never shown, and the colour and file dialogs are answered from a queue filled
 * before each click.
 */
#include "features/collage/ui/collage_options.h"

#include "raster/codec.h"
#include "support/gui_util.h"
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

// Widgets are found by object name and type, so renaming one in the panel breaks these tests.
// findChild returns null when nothing matches, and the callers dereference the result without
// checking.
template <class T>
T* child(const QWidget& w, const char* name) {
    return w.findChild<T*>(name);
}
Section* section(const QWidget& w, const char* name) { return child<Section>(w, name); }
namespace layouts = engines::collage;

TEST(CollageOptionsPanel, StartsAtItsDefaultsAndEmitsNothing) {
    CollageOptionsPanel p;
    EXPECT_EQ(p.objectName(), "Card");
    EXPECT_EQ(child<QComboBox>(p, "layout")->count(), 24);
    EXPECT_EQ(child<QComboBox>(p, "size")->count(), 3);
    EXPECT_EQ(child<QComboBox>(p, "background")->count(), 3);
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
    // The argument is passed through as the index of the centre photo; left out, it is 0.
    EXPECT_EQ(p.collage_options(7).overlay_index, 7);
    // Comparing addresses shows that the panel hands out the entry of the shared table itself and
    // not a copy.
    EXPECT_EQ(&p.current_layout(), &layouts::LAYOUTS[0]);
    EXPECT_EQ(p.out_size(), std::make_pair(1080, 1080));
    EXPECT_FALSE(p.is_transparent());
    for (const char* name : {"shape_section", "tilt_section", "watermark_section"}) {
        EXPECT_FALSE(section(p, name)->findChild<QToolButton*>("head")->isChecked());
        // isHidden reports the widget's own flag. isVisible would be false for everything here,
        // since the panel itself was never shown.
        EXPECT_TRUE(section(p, name)->findChild<QWidget*>("body")->isHidden());
        EXPECT_EQ(section(p, name)->findChild<QToolButton*>("head")->arrowType(), Qt::RightArrow);
    }
    EXPECT_EQ(child<QSpinBox>(p, "gap")->maximum(), 100);
    EXPECT_EQ(child<QSpinBox>(p, "ov_pct")->minimum(), 10);
    EXPECT_EQ(child<QSpinBox>(p, "ov_pct")->maximum(), 95);
    EXPECT_EQ(child<QSpinBox>(p, "tilt_deg")->maximum(), 25);
    EXPECT_EQ(child<QSpinBox>(p, "tilt_deg")->suffix(), " °");

    const save::watermark::WatermarkSpec w = p.watermark_spec();
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.logo_path, "");
    // The font combo keeps the font's path as item data next to the visible name, and the spec
    // takes the path.
    EXPECT_EQ(w.font_path, child<QComboBox>(p, "wm_font")->itemData(0).toString().toStdString());
    EXPECT_EQ(w.style, "plain");
    EXPECT_EQ(w.color, raster::Color(255, 255, 255));
    EXPECT_EQ(w.size_pct, 7.0);
    EXPECT_EQ(w.opacity, 70);
    EXPECT_EQ(w.position, "rb");
    EXPECT_EQ(w.margin_pct, 3.0);
    EXPECT_FALSE(w.italic);
    EXPECT_EQ(child<QComboBox>(p, "wm_pos")->count(), 10);
    EXPECT_EQ(child<QComboBox>(p, "wm_pos")->currentText(), "우하단");
    // The button shows the chosen colour as its background, with dark text on a light colour so
    // the label stays readable.
    EXPECT_TRUE(testutil::find_button(&p, "색")->styleSheet().contains("background:#ffffff;color:#111;"));
}

TEST(CollageOptionsPanel, EveryChangeIsOneSignal) {
    CollageOptionsPanel p;
    QSignalSpy changed(&p, &CollageOptionsPanel::changed), saves(&p, &CollageOptionsPanel::save_requested);
    child<QComboBox>(p, "size")->setCurrentIndex(1);
    EXPECT_EQ(p.out_size(), std::make_pair(1200, 800));
    child<QComboBox>(p, "size")->setCurrentIndex(2);
    EXPECT_EQ(p.out_size(), std::make_pair(1080, 1350));
    // On a combo box that is not editable, setCurrentText selects the entry with exactly this text
    // and does nothing if there is none, so the strings must match the panel's entries.
    child<QComboBox>(p, "background")->setCurrentText("투명");
    EXPECT_TRUE(p.is_transparent());
    EXPECT_EQ(p.collage_options().bg, raster::Color(0, 0, 0, 0));
    child<QComboBox>(p, "background")->setCurrentText("검정");
    EXPECT_FALSE(p.is_transparent());
    EXPECT_EQ(p.collage_options().bg, raster::Color(0, 0, 0, 255));
    // Two size changes and two background changes make four.
    EXPECT_EQ(changed.count(), 4);

    // A tilted layout opens its section; another layout leaves it open.
    changed.clear();
    child<QComboBox>(p, "layout")->setCurrentIndex(22);
    // The section opened along with the layout change, yet only one signal was sent, so a listener
    // that renders on changed does its work once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(section(p, "tilt_section")->findChild<QToolButton*>("head")->isChecked());
    EXPECT_FALSE(section(p, "tilt_section")->findChild<QWidget*>("body")->isHidden());
    EXPECT_EQ(section(p, "tilt_section")->findChild<QToolButton*>("head")->arrowType(), Qt::DownArrow);
    child<QComboBox>(p, "layout")->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(section(p, "tilt_section")->findChild<QWidget*>("body")->isHidden());
    // Folded by hand, a tilted layout opens it again; folding emits nothing.
    section(p, "tilt_section")->findChild<QToolButton*>("head")->click();
    EXPECT_TRUE(section(p, "tilt_section")->findChild<QWidget*>("body")->isHidden());
    section(p, "shape_section")->findChild<QToolButton*>("head")->click();
    EXPECT_FALSE(section(p, "shape_section")->findChild<QWidget*>("body")->isHidden());
    // Still the two layout changes from above: neither of the two clicks on section heads added a
    // signal.
    EXPECT_EQ(changed.count(), 2);
    child<QComboBox>(p, "layout")->setCurrentIndex(23);
    EXPECT_FALSE(section(p, "tilt_section")->findChild<QWidget*>("body")->isHidden());

    changed.clear();
    child<QCheckBox>(p, "ov_on")->setChecked(true);
    // Qt emits only when a value really changes. Entry 0 is the heart while the panel starts on
    // the diamond, and the next line's 3 differs from the default 10, so each of these lines
    // counts.
    child<QComboBox>(p, "ov_shape")->setCurrentIndex(0);
    child<QSpinBox>(p, "tilt_bd")->setValue(3);
    child<QCheckBox>(p, "wm_on")->setChecked(true);
    QTest::keyClicks(child<QLineEdit>(p, "wm_text"), "abc");
    // Four control changes plus three typed letters make seven.
    EXPECT_EQ(changed.count(), 7) << "one per keystroke too";
    const layouts::CollageOptions o = p.collage_options();
    EXPECT_TRUE(o.overlay);
    EXPECT_EQ(o.overlay_shape, "heart");
    EXPECT_EQ(o.tilt_border, 3);
    EXPECT_EQ(p.watermark_spec().text, "abc");
    EXPECT_TRUE(p.watermark_spec().enabled);

    // A spin box clamps an out-of-range value to its nearest limit instead of rejecting it, so 500
    // becomes 100 here and 0.1 becomes 1.0 below.
    child<QSpinBox>(p, "gap")->setValue(500);
    EXPECT_EQ(child<QSpinBox>(p, "gap")->value(), 100);
    child<QDoubleSpinBox>(p, "wm_size")->setValue(0.1);
    EXPECT_EQ(child<QDoubleSpinBox>(p, "wm_size")->value(), 1.0);

    // Start from zero, so that the count after the save click shows whether saving also reported a
    // change.
    changed.clear();
    testutil::find_button(&p, "콜라주 저장")->click();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST(CollageOptionsPanel, ColourAndLogoPickers) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    CollageOptionsPanel p;
    QSignalSpy changed(&p, &CollageOptionsPanel::changed);
    // Looked up once and kept, because the button is found by its text and that text changes when
    // a logo is set.
    QPushButton* logo_btn = testutil::find_button(&p, "로고 PNG");
    // Each answer must be queued before the click, as the click opens the dialog and needs the
    // reply at once.
    answers.next_color(QColor(0, 0, 0));
    testutil::find_button(&p, "색")->click();
    EXPECT_TRUE(testutil::find_button(&p, "색")->styleSheet().contains("background:#000000;color:#fff;"));
    EXPECT_EQ(p.watermark_spec().color, raster::Color(0, 0, 0));
    // Yellow is not white but still bright, so the label goes back to dark text.
    answers.next_color(QColor(255, 255, 0));
    testutil::find_button(&p, "색")->click();
    EXPECT_TRUE(testutil::find_button(&p, "색")->styleSheet().contains("color:#111;"));
    // An invalid QColor is what Qt's colour dialog returns when the user cancels.
    answers.next_color(QColor());
    testutil::find_button(&p, "색")->click();
    EXPECT_EQ(changed.count(), 2) << "a cancelled colour changes nothing";

    // An empty path is what a cancelled file dialog returns; the button keeps its text and no
    // signal is sent.
    answers.next_file("");
    logo_btn->click();
    EXPECT_EQ(logo_btn->text(), "로고 PNG");
    // The non-ASCII file name checks that the path survives the trip through QString and back
    // unchanged.
    const std::string logo = (home.path() / "로고.png").string();
    raster::save(raster::Image(4, 4, raster::Mode::RGBA), logo, {});
    answers.next_file(QString::fromStdString(logo));
    logo_btn->click();
    EXPECT_EQ(logo_btn->text(), "로고 해제");
    EXPECT_EQ(p.watermark_spec().logo_path, logo);
    logo_btn->click();  // clears without a dialog
    EXPECT_EQ(logo_btn->text(), "로고 PNG");
    EXPECT_EQ(p.watermark_spec().logo_path, "");
    // Every queued answer was used up, so each expected dialog did ask for one.
    EXPECT_EQ(answers.pending(), 0u);
    // Two accepted colours, one logo set and one logo cleared; the two cancelled dialogs added
    // nothing.
    EXPECT_EQ(changed.count(), 4);
}
