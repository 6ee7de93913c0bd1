/*
 * Drives the full-size editor window through its own widgets and checks what reaches the canvas
 * inside it. Controls are found by object name or button text, set or clicked, and the outcome is
 * read from the canvas fields, its history and the status line. Pointer events go straight to the
 * canvas, so tests that draw at fixed pixels first set a plain view in which widget and picture
 * points coincide. Dialogs block their caller, so the handler or answer that ends one is put in
 * place before the click that opens it.
 */
#include "features/studio/ui/editor_studio.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/file_io.h"
#include "support/layout_check.h"
#include "support/gui_util.h"
#include "core/assets.h"
#include "core/jobs.h"
#include "dialogs/color/ui/color_tools_dialog.h"
#include "dialogs/fx/ui/fx_dialog.h"
#include "dialogs/geometry/ui/geometry_dialog.h"
#include "support/matte_models.h"
#include "support/modal_answers.h"
#include "support/real_models.h"
#include "support/recording_dab_engine.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <functional>

using namespace features::studio;
using engines::geometry::annotate::SHAPES;
using engines::geometry::annotate::Shape;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// The red and green of a pixel are its own x and y, so an expected value can be read off the
// position: (10, 10) is (10, 10, 50), with alpha 255 once the window has made it RGBA.
Image picture() {
    return testutil::make_image(120, 90, Mode::RGB, [](int x, int y) { return Color(uint8_t(x), uint8_t(y), 50); });
}

// Sends a press and a release at one point with no move between them. sendEvent delivers at once,
// so the canvas has handled both when this returns. The release lists no held buttons, as a real
// one would not.
void click_at(StudioCanvas* c, QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, m);
    QApplication::sendEvent(c, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, m);
    QApplication::sendEvent(c, &release);
}

StudioCanvas* canvas_of(const EditorStudio& w) { return w.findChild<StudioCanvas*>("canvas"); }

// Finds a control by object name and type. A wrong name is reported here, with the name, before
// the caller uses the pointer.
template <class T>
T* part(const EditorStudio& w, const char* name) {
    T* p = w.findChild<T*>(name);
    EXPECT_TRUE(p) << name;
    return p;
}

// A dialog's own "적용" (the Primary one: a tab of the colour dialog has
// buttons of that text too).
QPushButton* apply_button(QWidget* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "적용" && b->objectName() == "Primary") return b;
    ADD_FAILURE() << "no 적용 button";
    return nullptr;
}

const char* const kObjectSliders[] = {"object_scale", "object_opacity", "object_angle"};

void click(EditorStudio& w, const char* text) {
    QPushButton* b = testutil::find_button(&w, text);
    ASSERT_TRUE(b) << text;
    b->click();
}

}  // namespace

// The view buttons are as wide as their texts need in the program's look.
TEST(EditorStudio, ViewButtonsShowTheirWholeText) {
    testutil::ProgramLook look;
    EditorStudio w(picture());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const char* text : {"↶ 되돌리기", "↷ 다시", "맞춤", "100%", "－", "＋"}) {
        QPushButton* b = testutil::find_button(&w, QString::fromUtf8(text));
        ASSERT_TRUE(b) << text;
        EXPECT_TRUE(testutil::text_fits(*b)) << text << " at " << b->width() << " px";
    }
}

TEST(EditorStudio, StartsWithTheToolBarDefaults) {
    const Image pic = picture();
    EditorStudio w(pic);
    EXPECT_EQ(w.windowTitle(), "크게 편집 — 정밀 보정 스튜디오");
    EXPECT_TRUE(w.isModal());
    StudioCanvas* c = canvas_of(w);
    EXPECT_EQ(c->tool, Tool::Heal);
    EXPECT_EQ(c->size, 40);
    EXPECT_DOUBLE_EQ(c->strength, 0.6);
    EXPECT_EQ(c->block, 12);
    EXPECT_EQ(c->shape, Shape::None);
    EXPECT_FALSE(c->shape_fill);
    EXPECT_EQ(c->color, Color(232, 53, 53, 255));
    EXPECT_EQ(c->picture().mode(), Mode::RGBA);
    EXPECT_EQ(pic.mode(), Mode::RGB);  // the caller's picture is untouched
    EXPECT_TRUE(w.status_text().isEmpty());

    // The bars show the lists in order, and each entry arms its own tool or shape.
    QComboBox* tool = part<QComboBox>(w, "tool");
    QComboBox* shape = part<QComboBox>(w, "shape");
    ASSERT_EQ(size_t(tool->count()), TOOLS.size());
    // At index 0 the combo box has not changed and sends no signal, so the first round checks the
    // starting tool; the later rounds check that a change reaches the canvas.
    for (int i = 0; i < tool->count(); ++i) {
        EXPECT_EQ(tool->itemText(i).toStdString(), TOOLS[size_t(i)].label);
        tool->setCurrentIndex(i);
        EXPECT_EQ(c->tool, TOOLS[size_t(i)].id);
    }
    ASSERT_EQ(size_t(shape->count()), SHAPES.size());
    for (int i = 0; i < shape->count(); ++i) {
        EXPECT_EQ(shape->itemText(i).toStdString(), SHAPES[size_t(i)].label);
        shape->setCurrentIndex(i);
        EXPECT_EQ(c->shape, SHAPES[size_t(i)].id);
    }
    tool->setCurrentIndex(0);
    shape->setCurrentIndex(0);
    EXPECT_EQ(part<QPushButton>(w, "colour")->styleSheet(), "background:rgb(232,53,53);border:1px solid #CBD5E1;border-radius:6px;");

    // At least 92 and 46 pixels wide; a wider text widens its button.
    for (const char* text : {"↶ 되돌리기", "↷ 다시", "100%"})
        EXPECT_EQ(testutil::find_button(&w, text)->minimumWidth(), 92) << text;
    for (const char* text : {"맞춤", "－", "＋"}) EXPECT_EQ(testutil::find_button(&w, text)->minimumWidth(), 46) << text;
}

TEST(EditorStudio, ControlsReachTheCanvas) {
    EditorStudio w(picture());
    StudioCanvas* c = canvas_of(w);
    part<QSlider>(w, "strength")->setValue(5);
    EXPECT_DOUBLE_EQ(c->strength, 0.05);
    part<QSlider>(w, "size")->setValue(1000);
    EXPECT_EQ(c->size, 300);
    part<QSlider>(w, "size")->setValue(1);
    EXPECT_EQ(c->size, 4);
    part<QSpinBox>(w, "block")->setValue(99);
    EXPECT_EQ(c->block, 60);
    part<QComboBox>(w, "tool")->setCurrentIndex(16);
    EXPECT_EQ(c->tool, Tool::Wand);
    part<QComboBox>(w, "shape")->setCurrentIndex(3);
    EXPECT_EQ(c->shape, Shape::Ellipse);
    part<QCheckBox>(w, "fill")->setChecked(true);
    EXPECT_TRUE(c->shape_fill);

    // "클론 소스" arms the pick without changing the tool or the status line.
    part<QComboBox>(w, "tool")->setCurrentIndex(1);
    const QString status = w.status_text();
    click(w, "클론 소스");
    EXPECT_TRUE(c->clone_armed());
    EXPECT_EQ(c->tool, Tool::Clone);
    EXPECT_EQ(w.status_text(), status);

    QPushButton* before_after = testutil::find_button(&w, "전·후");
    // Press and release are sent apart because the old picture shows only while the button is
    // held; a click would go through both states unseen.
    QTest::mousePress(before_after, Qt::LeftButton);
    EXPECT_TRUE(c->showing_before());
    QTest::mouseRelease(before_after, Qt::LeftButton);
    EXPECT_FALSE(c->showing_before());
}

TEST(EditorStudio, ColourPickAlwaysStoresFullAlpha) {
    testutil::ModalAnswers answers;
    EditorStudio w(picture());
    // The dialog hands back alpha 40, but the canvas stores 255 and the button's style carries
    // only the three colour channels.
    answers.next_color(QColor(10, 20, 30, 40));
    click(w, "색");
    EXPECT_EQ(canvas_of(w)->color, Color(10, 20, 30, 255));
    EXPECT_EQ(part<QPushButton>(w, "colour")->styleSheet(), "background:rgb(10,20,30);border:1px solid #CBD5E1;border-radius:6px;");
    // An invalid QColor is how Qt's colour dialog reports a cancel, so the earlier colour must
    // stay.
    answers.next_color(QColor());  // cancelled
    click(w, "색");
    EXPECT_EQ(canvas_of(w)->color, Color(10, 20, 30, 255));
}

TEST(EditorStudio, StrokeUndoRedoAndResult) {
    // The recorder only notes the dabs and paints nothing, so this stroke is a history step
    // without a visible change.
    testutil::RecordingDabEngine rec;
    EditorStudio w(picture(), nullptr, &rec);
    StudioCanvas* c = canvas_of(w);
    c->set_view(StudioView{});
    part<QComboBox>(w, "tool")->setCurrentText("페인트");
    click_at(c, {30, 30});
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].op, "paint");

    // Real pixels for the result: a shape drawn through the window's settings.
    part<QComboBox>(w, "shape")->setCurrentText("사각형");
    // With a shape chosen the press draws it and does not use the paint tool; a press and release
    // at one point still marks that pixel.
    click_at(c, {10, 10});
    EXPECT_EQ(c->history_depth(), 2);
    // Reading the result twice gives equal pixels and adds no history step, and the image shares
    // no pixels with the canvas, so the caller can keep it while the window goes on changing its
    // picture.
    const Image a = w.result_image(), b = w.result_image();
    EXPECT_TRUE(raster::pixels_equal(a, b));
    EXPECT_FALSE(a.same_pixels(c->picture()));
    EXPECT_EQ(a.pixel(10, 10), Color(232, 53, 53, 255));
    EXPECT_EQ(c->history_depth(), 2);

    testutil::find_button(&w, "↶ 되돌리기")->click();
    EXPECT_EQ(c->picture().pixel(10, 10), Color(10, 10, 50, 255));
    testutil::find_button(&w, "↷ 다시")->click();
    EXPECT_EQ(c->picture().pixel(10, 10), Color(232, 53, 53, 255));

    testutil::find_button(&w, "＋")->click();
    EXPECT_DOUBLE_EQ(c->view().zoom, 1.25);
    EXPECT_EQ(w.status_text(), "125%  ·  120×90");
}

TEST(EditorStudio, ClosingButtons) {
    EditorStudio w(picture());
    w.show();
    testutil::find_button(&w, "적용 (편집기로 가져오기)")->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EditorStudio v(picture());
    v.show();
    testutil::find_button(&v, "취소")->click();
    EXPECT_EQ(v.result(), QDialog::Rejected);
}

// Esc, "취소" and the window's close button drop changed work only after the
// user agrees; unchanged work closes at once.
TEST(EditorStudio, ChangedWorkIsDroppedOnlyAfterAsking) {
    // Three ways out that must meet the same question; each function takes the window so that it
    // can run on a changed and on an unchanged one.
    const std::pair<const char*, std::function<void(EditorStudio&)>> closers[] = {
        {"Esc", [](EditorStudio& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"취소", [](EditorStudio& w) { testutil::find_button(&w, "취소")->click(); }},
        {"close", [](EditorStudio& w) { w.close(); }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        testutil::ModalAnswers answers;
        EditorStudio unchanged(picture());
        unchanged.show();
        close(unchanged);
        EXPECT_EQ(unchanged.result(), QDialog::Rejected);
        // Rejected is also the result a QDialog starts with, so the visibility is what shows that
        // it closed.
        EXPECT_FALSE(unchanged.isVisible());
        EXPECT_TRUE(answers.boxes.empty());

        EditorStudio w(picture());
        w.show();
        StudioCanvas* c = canvas_of(w);
        c->set_view(StudioView{});
        part<QComboBox>(w, "shape")->setCurrentText("사각형");
        click_at(c, {10, 10});
        ASSERT_EQ(c->history_depth(), 1);
        // The answer is set before closing because the question is modal and blocks until a button
        // is chosen. Refusing leaves the window and its one history step as they were.
        answers.box_button = "계속 편집";
        close(w);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].text, "편집한 내용이 편집기에 적용되지 않습니다.\n변경 사항을 버리고 닫을까요?");
        EXPECT_TRUE(w.isVisible()) << "the work stays";
        EXPECT_EQ(c->history_depth(), 1);
        answers.box_button = "버리고 닫기";
        close(w);
        EXPECT_EQ(answers.boxes.size(), 2u);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
}

// The standard keys walk the same history as the buttons.
TEST(EditorStudio, UndoAndRedoKeys) {
    EditorStudio w(picture());
    w.show();
    // Key shortcuts act in the active window only, so the test activates it and does not rely on
    // the desktop.
    QApplication::setActiveWindow(&w);
    StudioCanvas* c = canvas_of(w);
    c->set_view(StudioView{});
    part<QComboBox>(w, "shape")->setCurrentText("사각형");
    click_at(c, {10, 10});
    const Color drawn = c->picture().pixel(10, 10);
    ASSERT_NE(drawn, Color(10, 10, 50, 255));
    // Each key is checked against the state the one before left: undo, redo with Ctrl+Y, undo,
    // redo with Ctrl+Shift+Z. The order matters, as a redo has something to bring back only after
    // an undo.
    const std::pair<QKeySequence, Color> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Z), Color(10, 10, 50, 255)},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), drawn},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), Color(10, 10, 50, 255)},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), drawn},
    };
    for (const auto& [key, expected] : keys) {
        QTest::keySequence(&w, key);
        EXPECT_EQ(c->picture().pixel(10, 10), expected) << key.toString().toStdString();
    }
}

// The undo and redo keys while the button is still held end the gesture
// first: its step is in the history before the step back, what the pointer
// does before the release changes nothing, and the history stays whole.
TEST(EditorStudio, UndoWhileTheButtonIsHeldEndsTheGestureFirst) {
    // Follows Qt's rules for the two button fields: a move names no changed button but lists the
    // left one as held, and a release names the left one but lists none as held.
    const auto send = [](StudioCanvas* c, QEvent::Type type, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent ev(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(c, &ev);
    };
    const QKeySequence undo(Qt::CTRL | Qt::Key_Z), redo(Qt::CTRL | Qt::Key_Y);
    struct Case {
        const char* name;
        const char* shape;  // "" for none
        bool lasso;
    };
    // The three gestures end differently: a stroke and a shape leave a history step, a lasso
    // leaves only a selection. That is why the lasso case needs one undo fewer below.
    for (const Case& k : {Case{"stroke", "", false}, Case{"shape", "사각형", false}, Case{"lasso", "", true}}) {
        SCOPED_TRACE(k.name);
        EditorStudio w(picture());
        w.show();
        QApplication::setActiveWindow(&w);
        StudioCanvas* c = canvas_of(w);
        c->set_view(StudioView{});
        part<QComboBox>(w, "tool")->setCurrentText("페인트");
        const Image before_a = c->picture().clone();
        // Stroke A.
        send(c, QEvent::MouseButtonPress, {20, 20});
        send(c, QEvent::MouseMove, {60, 20});
        send(c, QEvent::MouseButtonRelease, {60, 20});
        ASSERT_EQ(c->history_depth(), 1);
        const Image after_a = c->picture().clone();
        ASSERT_FALSE(raster::pixels_equal(after_a, before_a));

        // Gesture B: pressed, undo with the button held, moved, released.
        if (*k.shape) part<QComboBox>(w, "shape")->setCurrentText(QString::fromUtf8(k.shape));
        // Tool and shape change only after stroke A, which needs the paint tool and no shape,
        // since a chosen shape takes the press first.
        if (k.lasso) c->tool = Tool::Lasso;
        send(c, QEvent::MouseButtonPress, {30, 50});
        if (k.lasso) send(c, QEvent::MouseMove, {90, 50});
        // For the stroke and the shape this records B, making two steps, and takes B back, leaving
        // A. The lasso records nothing, so the same key takes A back and the history is empty.
        QTest::keySequence(&w, undo);
        // The button is still down for Qt but the gesture is over, so this move and the release
        // must leave the picture alone.
        send(c, QEvent::MouseMove, {100, 80});
        send(c, QEvent::MouseButtonRelease, {100, 80});
        // A lasso is no step of its own: the undo took stroke A back.
        EXPECT_TRUE(raster::pixels_equal(c->picture(), k.lasso ? before_a : after_a));
        if (!k.lasso) QTest::keySequence(&w, undo);
        EXPECT_TRUE(raster::pixels_equal(c->picture(), before_a));
        EXPECT_EQ(c->history_depth(), 0);

        // Both steps come back in order, and the history goes on taking new ones.
        QTest::keySequence(&w, redo);
        EXPECT_TRUE(raster::pixels_equal(c->picture(), after_a));
        EXPECT_EQ(c->history_depth(), 1);
        c->tool = Tool::Paint;
        part<QComboBox>(w, "shape")->setCurrentIndex(0);
        send(c, QEvent::MouseButtonPress, {10, 80});
        send(c, QEvent::MouseButtonRelease, {10, 80});
        EXPECT_EQ(c->history_depth(), 2);
        QTest::keySequence(&w, undo);
        EXPECT_TRUE(raster::pixels_equal(c->picture(), after_a));
    }
}

TEST(EditorStudio, SizedFromTheParentsScreen) {
    QWidget parent;
    parent.show();
    ASSERT_TRUE(parent.screen());
    const QRect g = parent.screen()->availableGeometry();
    EditorStudio w(picture(), &parent);
    // The products are cut to whole pixels, so a 1920-pixel width gives 1766.4 and thus 1766. The
    // qualified call asks QWidget for its size whatever the derived class may declare under that
    // name.
    EXPECT_EQ(w.QWidget::size(), QSize(int(g.width() * 0.92), int(g.height() * 0.9)));
    // One pixel of slack, since the centre of an even-sized rectangle has to be rounded to a whole
    // point.
    EXPECT_LE((w.frameGeometry().center() - g.center()).manhattanLength(), 1);
}

TEST(EditorStudio, EditReturnsThePictureOnlyWhenApplied) {
    QWidget parent;
    parent.show();
    const Image pic = picture();
    // edit blocks in a modal dialog, so the answer has to be waiting before the call. The click
    // ends the dialog and lets edit return.
    testutil::on_next_modal([](QWidget* w) {
        auto* studio = qobject_cast<QDialog*>(w);
        ASSERT_TRUE(studio);
        testutil::find_button(studio, "적용 (편집기로 가져오기)")->click();
    });
    const std::optional<Image> applied = EditorStudio::edit(pic, &parent);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->mode(), Mode::RGBA);
    EXPECT_EQ(applied->pixel(7, 8), Color(7, 8, 50, 255));

    testutil::on_next_modal([](QWidget* w) { testutil::find_button(w, "취소")->click(); });
    EXPECT_FALSE(EditorStudio::edit(pic, &parent));
}

TEST(EditorStudioObjects, PanelFollowsTheActiveObject) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    EditorStudio w(Image(1200, 800, Mode::RGB, Color(200, 200, 200)));
    for (const char* name : kObjectSliders) EXPECT_FALSE(part<QSlider>(w, name)->isEnabled()) << name;
    EXPECT_EQ(part<QSlider>(w, "object_scale")->value(), 100);
    EXPECT_EQ(part<QSlider>(w, "object_opacity")->value(), 100);
    EXPECT_EQ(part<QSlider>(w, "object_angle")->value(), 0);

    const auto file = home.file("로고.png");
    raster::write_file(file, raster::encode(Image(500, 250, Mode::RGBA, Color(0, 0, 255, 255)), {.format = "PNG"}));
    answers.next_file(QString::fromStdString(file.string()));
    click(w, "🖼 이미지 삽입");
    // The file is loaded by a background job, so the object exists only once the jobs have ended.
    ASSERT_TRUE(testutil::until_jobs_end());
    for (const char* name : kObjectSliders) EXPECT_TRUE(part<QSlider>(w, name)->isEnabled()) << name;
    EXPECT_EQ(part<QSlider>(w, "object_scale")->value(), 64);
    EXPECT_EQ(part<QComboBox>(w, "tool")->currentText(), "🖼 개체 이동");
    EXPECT_EQ(canvas_of(w)->tool, Tool::Object);
    EXPECT_TRUE(w.status_text().startsWith("이미지를 삽입했어요"));

    part<QSlider>(w, "object_scale")->setValue(29);
    EXPECT_DOUBLE_EQ(canvas_of(w)->active()->scale, 0.29);
    // Picking the object again reads the panel back from it.
    const PointF centre = canvas_of(w)->view().i2w(600, 400);
    // The object sits at the middle of the picture; i2w turns that picture point into the widget
    // point that the event needs, as this test does not set the view to zoom 1.
    click_at(canvas_of(w), QPointF(centre.x, centre.y));
    EXPECT_EQ(part<QSlider>(w, "object_scale")->value(), 28);  // 0.29 × 100 is 28.999...
    // Filling the sliders from the object must not write back to it, or a pick would shave the
    // scale, here from 0.29 to 0.28.
    EXPECT_DOUBLE_EQ(canvas_of(w)->active()->scale, 0.29);

    // A file that is not a readable picture: the warning, nothing else changes.
    raster::write_file(home.file("깨짐.png"), "not a picture");
    answers.next_file(QString::fromStdString(home.file("깨짐.png").string()));
    click(w, "🖼 이미지 삽입");
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_FALSE(answers.boxes.empty());
    EXPECT_EQ(answers.boxes.back().title, "삽입");
    EXPECT_TRUE(answers.last_text().startsWith("이미지를 열 수 없습니다.\n"));
    EXPECT_EQ(canvas_of(w)->object_count(), 1u);

    canvas_of(w)->obj_delete();
    for (const char* name : kObjectSliders) EXPECT_FALSE(part<QSlider>(w, name)->isEnabled()) << name;
    // Deleting disables the sliders but leaves the last values standing; they are not reset to
    // 100.
    EXPECT_EQ(part<QSlider>(w, "object_scale")->value(), 28);
}

TEST(EditorStudioObjects, ADialogMergesTheObjectsEvenWhenCancelled) {
    EditorStudio w(picture());
    canvas_of(w)->insert_object(Image(20, 20, Mode::RGBA, Color(255, 0, 0, 255)));
    const Image merged = canvas_of(w)->flattened();
    for (const char* launcher : {"🎨 필터·프레임", "🔧 변형·자르기", "🎚 색보정"}) {
        // Each launcher merges before its dialog opens, so rejecting the dialog cannot bring the
        // object back. Only the first round has something to merge, which is why the depth ends at
        // 1 and not 3.
        testutil::on_next_modal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); }, &w);
        click(w, launcher);
    }
    EXPECT_TRUE(canvas_of(w)->object_count() == 0);
    EXPECT_EQ(canvas_of(w)->history_depth(), 1);  // one merge, then cancelled dialogs record nothing
    EXPECT_TRUE(testutil::images_near(canvas_of(w)->result(), merged, 0, "merged"));
    EXPECT_TRUE(testutil::images_near(w.result_image(), merged, 0, "result"));
    canvas_of(w)->undo();
    // The undo gives back the pixels under the object but not the object itself: for the object,
    // merging is one way.
    EXPECT_TRUE(testutil::images_near(canvas_of(w)->result(), raster::convert(picture(), Mode::RGBA), 0, "undone"));
    EXPECT_TRUE(canvas_of(w)->object_count() == 0);
}

// Each launcher, applied: the picture becomes exactly what its dialog made,
// as one undo step that takes it back.
TEST(EditorStudio, LaunchersApplyTheirDialogsResult) {
    const std::pair<const char*, std::function<void(QDialog*)>> launchers[] = {
        {"🎚 색보정",
         [](QDialog* d) {
             auto* c = dynamic_cast<dialogs::color::ColorToolsDialog*>(d);
             ASSERT_NE(c, nullptr);
             c->sliders().at("temp")->setValue(60);
         }},
        {"🎨 필터·프레임", [](QDialog* d) { testutil::find_button(d, "세피아")->click(); }},
        {"🔧 변형·자르기",
         [](QDialog* d) {
             // With the third tab chosen, the width goes from 120 to 60, so this round also covers
             // a result of another size than the picture it replaces.
             d->findChild<QTabWidget*>("tabs")->setCurrentIndex(2);
             d->findChild<QSpinBox*>("width")->setValue(60);
         }},
    };
    for (const auto& [launcher, change] : launchers) {
        EditorStudio w(picture());
        const Image before = canvas_of(w)->result();
        std::optional<Image> made;
        // The copy in the capture list gives the lambda a plain variable, because not all
        // compilers let a lambda capture a structured binding.
        testutil::on_next_modal(
            [&, change = change](QWidget* d) {
                auto* dlg = static_cast<QDialog*>(d);
                change(dlg);
                // What the dialog makes of the full picture, read the way its opener reads it.
                if (auto* c = dynamic_cast<dialogs::color::ColorToolsDialog*>(dlg))
                    made = c->result();
                else if (auto* f = dynamic_cast<dialogs::fx::FxDialog*>(dlg))
                    made = f->result();
                else if (auto* g = dynamic_cast<dialogs::geometry::GeometryDialog*>(dlg))
                    made = g->result();
                // Clicked last: the result is read first, since applying ends the dialog it comes
                // from.
                apply_button(dlg)->click();
            },
            &w);
        click(w, launcher);
        ASSERT_TRUE(made) << launcher;
        // Without this, a dialog that changed nothing would pass the comparison below for free.
        EXPECT_FALSE(testutil::images_near(*made, before, 0, "unchanged")) << launcher;
        EXPECT_TRUE(testutil::images_near(canvas_of(w)->result(), raster::convert(*made, Mode::RGBA), 0, launcher));
        EXPECT_EQ(canvas_of(w)->history_depth(), 1) << launcher;
        canvas_of(w)->undo();
        EXPECT_TRUE(testutil::images_near(canvas_of(w)->result(), before, 0, "undone")) << launcher;
    }
}

// The subject selection, from its button: the model is looked up, run off the
// GUI thread, and its matte becomes the selection.
TEST(EditorStudioObjects, TheSubjectButtonSelectsWithTheModel) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    // Written after TempHome is in place and before the click, because the button looks the model
    // up by its file name in the cache folder.
    testutil::write_matte_model(core::assets::cache_dir() / "test-isnet.onnx", "isnet");
    // Red on the left half: the generated model's subject.
    const Image halves = testutil::make_image(
        80, 40, Mode::RGB, [](int x, int) { return x < 40 ? Color(255, 0, 0) : Color(0, 60, 200); });
    EditorStudio w(halves);
    w.set_subject_model({.filename = "test-isnet.onnx"});
    click(w, "🎯 피사체 선택(AI)");
    // qWaitFor keeps handling events while it waits, so the finished job can report back to the
    // GUI thread; a plain sleep would hold that up.
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 60000));
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(w.status_text(), "AI 피사체 선택 완료 — 색보정·필터가 피사체에만 적용됩니다. (선택 해제로 취소)");
    ASSERT_TRUE(canvas_of(w)->selection_mask().has_value());
    const Image& mask = *canvas_of(w)->selection_mask();
    EXPECT_EQ(mask.size(), cv::Size(80, 40));
    // Both points are 30 pixels from the border at x = 40, and the limits 200 and 50 leave room
    // for a matte that is not purely black and white.
    EXPECT_GT(mask.pixel(10, 20).r, 200);
    EXPECT_LT(mask.pixel(70, 20).r, 50);
}

TEST(EditorStudioObjects, TheDetectedSubjectBecomesTheSelection) {
    EditorStudio w(picture());
    // Colour is black throughout and only alpha differs, so a selection that follows the left 60
    // columns can come from alpha alone.
    Image rgba(120, 90, Mode::RGBA, Color(0, 0, 0, 0));
    raster::fill_rect(rgba, 0, 0, 60, 90, Color(0, 0, 0, 255));
    w.take_subject(rgba);
    EXPECT_EQ(w.status_text(), "AI 피사체 선택 완료 — 색보정·필터가 피사체에만 적용됩니다. (선택 해제로 취소)");
    // A result applied now changes the subject only.
    canvas_of(w)->apply_pil(Image(120, 90, Mode::RGBA, Color(255, 255, 255, 255)));
    // x = 10 lies well inside the selected columns and turns white; x = 110 lies outside and keeps
    // its pixel, though the applied image is white all over.
    EXPECT_EQ(canvas_of(w)->result().pixel(10, 40), Color(255, 255, 255, 255));
    EXPECT_EQ(canvas_of(w)->result().pixel(110, 40), raster::convert(picture(), Mode::RGBA).pixel(110, 40));
    // A mask detected on another size is stretched to the picture.
    canvas_of(w)->clear_selection();
    w.take_subject(Image(12, 9, Mode::RGBA, Color(0, 0, 0, 255)));
    ASSERT_TRUE(canvas_of(w)->selection_mask().has_value());
    EXPECT_EQ(canvas_of(w)->selection_mask()->size(), cv::Size(120, 90));
}

TEST(EditorStudioObjects, TheRealModelSelectsThePerson) {
    PINDO_REQUIRE_REAL_ISNET();
    testutil::TempHome home;
    testutil::link_real_isnet_into_cache();
    testutil::ModalAnswers answers;
    EditorStudio w(testutil::grace_hopper());
    click(w, "🎯 피사체 선택(AI)");
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 120000));
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(w.status_text(), "AI 피사체 선택 완료 — 색보정·필터가 피사체에만 적용됩니다. (선택 해제로 취소)");
    ASSERT_TRUE(canvas_of(w)->selection_mask().has_value());
    testutil::expect_person_matte(*canvas_of(w)->selection_mask());
}
