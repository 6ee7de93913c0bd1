/*
 * Tests the editor page through its own controls: buttons found by their text, sliders and boxes
 * by object name, keys, drops and the clipboard, with message boxes recorded by ModalAnswers. The
 * usual path loads a picture into the canvas, starts a filter, effect or slider preview, then
 * accepts or drops it. Committed pixels are read with export_image() and those on screen with
 * shown_pixmap(), and many checks turn on the difference. File drops and saves finish in the
 * background, so the tests wait for them before they read results.
 */
#include "features/editor/ui/image_editor_page.h"
#include "widgets/flow_layout.h"

#include "features/editor/adjustments.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "toolkit/imaging_presets.h"
#include "toolkit/imaging_qt.h"

#include "support/drops.h"
#include "support/gui_util.h"
#include "support/memory_cap.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using features::editor::EditorCanvas;
using features::editor::ImageEditorPage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// Opaque and different from place to place, with values wrapped at 256, so exact comparisons
// notice a wrong turn, crop or filter. The sharp jumps suit lossless checks; the JPEG comparison
// uses a smooth picture instead.
Image texture(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(x ^ y), 255);
    });
}

// Lookups go by object name and give null when the page has no such child; the tests use the
// result unchecked.
EditorCanvas* canvas_of(const ImageEditorPage& page) { return page.findChild<EditorCanvas*>("canvas"); }
QSlider* strength_of(const ImageEditorPage& page) { return page.findChild<QSlider*>("filter_strength"); }
QComboBox* format_of(const ImageEditorPage& page) { return page.findChild<QComboBox*>("format"); }
QLabel* caption_of(const ImageEditorPage& page) { return page.findChild<QLabel*>("preview_caption"); }
// Whether the preview bar (the caption's card) is on.
bool bar_on(const ImageEditorPage& page) { return caption_of(page)->isVisibleTo(&page); }

// A visible, active page. Activation matters for keys(), because Qt matches window shortcuts
// against the active window; tests that need no focus build a bare ImageEditorPage.
struct Shown {
    ImageEditorPage page;
    Shown() {
        page.resize(1180, 900);
        page.show();
        page.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }
    QString status() const { return page.status_text(); }
    EditorCanvas* canvas() const { return canvas_of(page); }
    QSlider* slider(const char* key) { return page.findChild<QSlider*>(key); }
    QPushButton* button(const QString& text) { return testutil::find_button(&page, text); }
    // The picture the canvas shows now, committed or previewed.
    Image shown() const { return toolkit::imaging::qimage_to_pil(canvas()->shown_pixmap().toImage()); }
    // Ctrl+key on the active page (a message box before may have taken the activation).
    void keys(Qt::Key key) {
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        QTest::keyClick(&page, key, Qt::ControlModifier);
    }
    void drag(QPoint a, QPoint b) {
        QTest::mousePress(canvas(), Qt::LeftButton, {}, a);
        QTest::mouseMove(canvas(), b);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, b);
    }
};

// A string_view need not end in a zero byte, so the length is passed along; at() throws for an
// index outside the catalogue.
QString label_at(size_t i) {
    const std::string_view label = toolkit::imaging::PRESETS.at(i).label;
    return QString::fromUtf8(label.data(), qsizetype(label.size()));
}

}  // namespace

TEST(ImageEditorPage, BuildsItsControlsWithoutRunningAHandler) {
    testutil::ModalAnswers answers;
    ImageEditorPage page;
    EXPECT_EQ(page.status_text(), "이미지를 열고 회전·자르기·업스케일 후 저장하세요.");
    const char* keys[] = {"brightness", "contrast", "saturation", "sharpness", "warmth"};
    for (const char* key : keys) {
        auto* slider = page.findChild<QSlider*>(key);
        ASSERT_TRUE(slider) << key;
        EXPECT_EQ(slider->property("neutral").toInt(), slider->value());
    }
    EXPECT_EQ(strength_of(page)->value(), 100);
    QComboBox* fmt = format_of(page);
    EXPECT_EQ(fmt->currentText(), "PNG");
    EXPECT_EQ(fmt->count(), 3);
    EXPECT_EQ(fmt->itemText(2), "WEBP");
    // This page is not shown, so isVisible() would be false either way. The isVisibleTo() in
    // bar_on() tells whether the bar would appear along with the page.
    EXPECT_FALSE(bar_on(page));
    auto* ctrl = page.findChild<QScrollArea*>("controls");
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->minimumHeight(), 150);
    EXPECT_EQ(ctrl->maximumHeight(), 470);

    // The filters in catalogue order, in rows that wrap to the width.
    widgets::flow_layout::FlowLayout* grid = nullptr;
    // Found by its number of items, one for each preset, since the page may hold other flow
    // layouts.
    for (auto* g : page.findChildren<widgets::flow_layout::FlowLayout*>())
        if (g->count() == int(toolkit::imaging::PRESETS.size())) grid = g;
    ASSERT_TRUE(grid);
    for (int i = 0; i < grid->count(); ++i)
        EXPECT_EQ(qobject_cast<QPushButton*>(grid->itemAt(i)->widget())->text(), label_at(size_t(i)));
    // Index 9 needs a catalogue of at least ten presets. The click shows that the button is
    // connected even while there is no picture to filter.
    auto* b = qobject_cast<QPushButton*>(grid->itemAt(9)->widget());
    ASSERT_TRUE(b);
    b->click();
    ASSERT_EQ(answers.boxes.size(), 1u) << "the click names its filter and finds no image";
    EXPECT_EQ(answers.boxes[0].title, "필터");
    EXPECT_EQ(answers.boxes[0].text, "먼저 이미지를 열어주세요.");

    // The tools are live; the studio waits for the shell to hand it over.
    for (const char* text : {"업스케일 2x", "업스케일 4x", "🎚 정밀 색보정", "💧 인물 보정", "😀 스티커", "🅣 텍스트 넣기"}) {
        QPushButton* b = testutil::find_button(&page, QString::fromUtf8(text));
        ASSERT_TRUE(b) << text;
        EXPECT_TRUE(b->isEnabled()) << text;
    }
    auto* ai = page.findChild<QCheckBox*>("ai");
    ASSERT_TRUE(ai);
    EXPECT_TRUE(ai->isEnabled());
    EXPECT_FALSE(ai->isChecked());
    EXPECT_FALSE(testutil::find_button(&page, "🔳 크게 편집")->isEnabled());
}

TEST(ImageEditorPage, OneClickPreviewsCommitCancelAndReplace) {
    testutil::ModalAnswers answers;
    Shown s;
    const Image orig = texture(120, 80);
    s.canvas()->load(orig);
    EXPECT_EQ(s.status(), "현재 크기: 120×80  ·  드래그로 자를 영역을 선택하세요.");

    s.button(label_at(3))->click();
    ASSERT_TRUE(s.page.fx_pending());
    EXPECT_TRUE(bar_on(s.page));
    EXPECT_EQ(caption_of(s.page)->text(), "필터 미리보기: " + label_at(3) + "  (강도 100%)");
    EXPECT_EQ(s.status(), "마음에 들면 [적용], 아니면 [취소]. 다른 필터/효과를 눌러 바꿔볼 수 있어요.");

    // A second filter replaces the first, rendered from the committed picture; at 60 % it is a blend.
    strength_of(s.page)->setValue(60);
    s.button(label_at(9))->click();
    EXPECT_EQ(s.page.fx_name(), label_at(9));
    EXPECT_EQ(caption_of(s.page)->text(), "필터 미리보기: " + label_at(9) + "  (강도 60%)");
    const Image want = features::editor::render_filter(orig, toolkit::imaging::PRESETS.at(9).id, 60);
    EXPECT_LE(testutil::max_channel_diff(s.shown(), want), 0);
    // With a filter pending, moving the strength renders again from the committed picture;
    // blending at 40 % over the 60 % preview would give other pixels.
    strength_of(s.page)->setValue(40);
    EXPECT_EQ(caption_of(s.page)->text(), "필터 미리보기: " + label_at(9) + "  (강도 40%)");
    EXPECT_EQ(testutil::max_channel_diff(s.shown(),
                                         features::editor::render_filter(orig, toolkit::imaging::PRESETS.at(9).id, 40)),
              0);

    s.button("적용")->click();
    EXPECT_EQ(s.status(), "‘" + label_at(9) + "’ 적용됨. (되돌리기로 취소할 수 있어요)");
    EXPECT_FALSE(s.page.fx_pending());
    EXPECT_FALSE(bar_on(s.page));
    // Two filters were tried before one was accepted, yet there is one step: previews leave
    // nothing in the history.
    EXPECT_EQ(s.canvas()->history_size(), 1);
    s.page.undo();
    EXPECT_EQ(testutil::max_channel_diff(*s.canvas()->export_image(), orig), 0);

    // An effect has no strength; cancelling shows the committed picture again.
    s.button("비네팅")->click();
    EXPECT_EQ(caption_of(s.page)->text(), "효과 미리보기: 비네팅");
    strength_of(s.page)->setValue(70);
    EXPECT_EQ(caption_of(s.page)->text(), "효과 미리보기: 비네팅");
    s.button("취소")->click();
    EXPECT_FALSE(s.page.fx_pending());
    EXPECT_EQ(testutil::max_channel_diff(s.shown(), orig), 0);
    EXPECT_EQ(s.status(), "현재 크기: 120×80  ·  드래그로 자를 영역을 선택하세요.");
    EXPECT_EQ(s.canvas()->history_size(), 0);

    // A slider moved while a filter waits drops the filter.
    s.button(label_at(0))->click();
    s.slider("brightness")->setValue(130);
    EXPECT_FALSE(s.page.fx_pending());
    EXPECT_FALSE(bar_on(s.page));
    EXPECT_TRUE(s.page.adjusted());
    EXPECT_TRUE(answers.boxes.empty());
}

TEST(ImageEditorPage, SlidersPreviewApplyAndResetWithoutAFurtherRender) {
    testutil::ModalAnswers answers;
    Shown s;
    const Image orig = texture(90, 60);
    s.canvas()->load(orig);

    s.button("보정 적용")->click();
    EXPECT_EQ(s.status(), "먼저 보정 슬라이더를 움직여 값을 조절하세요.");
    s.slider("warmth")->setValue(30);
    s.slider("contrast")->setValue(150);
    ASSERT_TRUE(s.page.adjusted());
    // Brightness comes first, contrast second and warmth last. Contrast 150 becomes the factor
    // 1.5, while warmth goes in as 30. Both moves must be combined in one render of the original,
    // not stacked on each other's result.
    const Image want = features::editor::render_adjust(orig, {1.0, 1.5, 1.0, 1.0, 30.0});
    EXPECT_EQ(testutil::max_channel_diff(s.shown(), want), 0);
    EXPECT_EQ(testutil::max_channel_diff(*s.canvas()->export_image(), orig), 0) << "nothing committed";

    // Back to neutral by hand: the snapshot is shown, nothing to apply.
    s.slider("warmth")->setValue(0);
    s.slider("contrast")->setValue(100);
    // adjusting() says that a snapshot is held, adjusted() that a slider is off neutral. Returning
    // by hand ends the second but not the first.
    EXPECT_TRUE(s.page.adjusting());
    EXPECT_FALSE(s.page.adjusted());
    s.button("보정 적용")->click();
    EXPECT_EQ(s.status(), "먼저 보정 슬라이더를 움직여 값을 조절하세요.");

    // Reset puts the sliders back with their signals blocked: no render takes a new snapshot.
    s.slider("saturation")->setValue(0);
    s.button("초기화")->click();
    EXPECT_EQ(s.slider("saturation")->value(), 100);
    EXPECT_FALSE(s.page.adjusting()) << "a render during the reset would have taken a snapshot";
    EXPECT_EQ(s.status(), "보정을 초기화했습니다.");
    EXPECT_EQ(testutil::max_channel_diff(s.shown(), orig), 0);

    s.slider("brightness")->setValue(140);
    s.button("보정 적용")->click();
    EXPECT_EQ(s.status(), "보정을 적용했습니다. 계속 편집하거나 저장하세요.");
    // Applying returns the slider to neutral and lets the snapshot go. A slider left at 140 would
    // brighten the committed result again at the next render.
    EXPECT_EQ(s.slider("brightness")->value(), 100);
    EXPECT_FALSE(s.page.adjusting());
    EXPECT_EQ(s.canvas()->history_size(), 1);
    EXPECT_EQ(testutil::max_channel_diff(*s.canvas()->export_image(),
                                         features::editor::render_adjust(orig, {1.4, 1, 1, 1, 0})),
              0);
    EXPECT_TRUE(answers.boxes.empty());
}

TEST(ImageEditorPage, PasteCropRotateUndoAndTheirStatusLines) {
    testutil::ModalAnswers answers;
    Shown s;
    s.page.undo();
    EXPECT_EQ(s.status(), "되돌릴 작업이 없습니다.");
    s.button("선택 영역 자르기")->click();
    QGuiApplication::clipboard()->setText("no picture");
    s.page.paste();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "자르기");
    EXPECT_EQ(answers.boxes[1].text, "클립보드에 이미지가 없습니다.");

    const Image orig = texture(300, 200);
    QGuiApplication::clipboard()->setImage(toolkit::imaging::pil_to_qimage(orig));
    s.keys(Qt::Key_V);
    ASSERT_TRUE(s.canvas()->has_image());
    EXPECT_EQ(s.status(), "이미지를 붙여넣었습니다.");
    // Pasting starts a fresh history, so there is no earlier state to return to.
    s.keys(Qt::Key_Z);
    EXPECT_EQ(s.status(), "되돌릴 작업이 없습니다.");

    // With a picture but no selection the hint goes to the status line; the box count stays at 2
    // to the end of the test.
    s.button("선택 영역 자르기")->click();
    EXPECT_EQ(s.status(), "먼저 이미지 위에서 자를 영역을 드래그해 선택하세요.");
    s.button("↻ 오른쪽")->click();
    EXPECT_EQ(s.status(), "현재 크기: 200×300  ·  드래그로 자를 영역을 선택하세요.");
    // The turn made the picture 200 x 300, so its place in the widget has moved; painting first
    // lets image_rect() match what the drag will hit.
    s.canvas()->repaint();
    const QRect r = s.canvas()->image_rect();
    s.drag(r.topLeft(), r.center());
    s.button("선택 영역 자르기")->click();
    // The turn and the crop are one step apiece. Two undos succeed and the third finds nothing,
    // with the pasted picture back exactly.
    EXPECT_EQ(s.canvas()->history_size(), 2);
    EXPECT_TRUE(s.status().startsWith("현재 크기: "));
    s.button("되돌리기")->click();
    EXPECT_EQ(s.status(), "되돌렸습니다.");
    s.page.undo();
    EXPECT_EQ(s.status(), "되돌렸습니다.");
    s.page.undo();
    EXPECT_EQ(s.status(), "되돌릴 작업이 없습니다.");
    EXPECT_EQ(testutil::max_channel_diff(*s.canvas()->export_image(), orig), 0);
    EXPECT_EQ(answers.boxes.size(), 2u);
}

TEST(ImageEditorPage, DropsTakeImageDataFirstThenTheFirstUsableFile) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    ImageEditorPage page;
    const fs::path good = home.file("PHOTO.JPG"), broken = home.file("broken.png"), tif = home.file("scan.tif");
    const fs::path second = home.file("second.png");
    raster::save(raster::convert(texture(64, 48), Mode::RGB), good, {.format = "JPEG", .quality = 95});
    raster::save(texture(30, 20), second, {.format = "PNG"});
    raster::save(raster::convert(texture(16, 16), Mode::RGB), tif, {.format = "TIFF"});
    std::ofstream(broken) << "not a picture";
    const auto url = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); };

    // A valid TIFF and a web address are passed over and the PNG cannot be decoded, so three
    // candidates leave the canvas empty.
    testutil::drop_urls(page, {url(tif), QUrl("https://example.com/a.png"), url(broken)});
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_FALSE(canvas_of(page)->has_image()) << "nothing usable";
    testutil::drop_urls(page, {url(broken), url(good), url(second)});
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(canvas_of(page)->has_image());
    EXPECT_EQ(canvas_of(page)->export_image()->width(), 64) << "the broken file is skipped, the first good one taken";
    EXPECT_EQ(page.status_text(), "이미지를 불러왔습니다.");

    QMimeData both;
    both.setImageData(toolkit::imaging::pil_to_qimage(texture(40, 10)));
    both.setUrls({url(second)});
    // Image data is loaded during the drop itself, with no wait here; the width of 40 tells it
    // from the 30 pixel wide second.png offered in the same drop.
    testutil::drop_mime(page, both);
    EXPECT_EQ(canvas_of(page)->export_image()->width(), 40) << "image data wins";
    EXPECT_EQ(page.status_text(), "현재 크기: 40×10  ·  드래그로 자를 영역을 선택하세요.");
    EXPECT_TRUE(answers.boxes.empty()) << "drops show no message";
}

TEST(ImageEditorPage, SaveWritesTheCommittedPictureIntoTheEditorFolder) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    ImageEditorPage page;
    page.save();
    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "저장할 이미지가 없습니다.");

    // Smooth, so that JPEG keeps it close.
    const Image orig = testutil::make_image(
        80, 50, Mode::RGBA, [](int x, int y) { return Color(uint8_t(40 + x), uint8_t(60 + y * 2), 120, 255); });
    canvas_of(page)->load(orig);
    page.findChild<QSlider*>("brightness")->setValue(180);  // an adjustment on screen is not saved
    format_of(page)->setCurrentText("JPG");
    page.save();
    EXPECT_TRUE(testutil::wait_saved(&page));
    const std::vector<fs::path> files = testutil::files_in(save::savedir::folder("editor", false));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".jpg");
    const QString name = QString::fromStdString(files[0].filename().string());
    EXPECT_TRUE(name.contains("편집"));
    EXPECT_EQ(page.status_text(), "저장했습니다: " + name);
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].title, "완료");
    EXPECT_TRUE(answers.boxes[1].text.startsWith("저장했습니다: " + name + "\n"));
    // JPEG has no alpha and loses some detail, so the file is compared with the RGB form of the
    // picture, within 12 levels. The brightness of 180 on screen would lift the blue of 120 far
    // beyond that.
    const Image back = raster::decode_file(files[0]);
    EXPECT_LE(testutil::max_channel_diff(back, raster::convert(orig, Mode::RGB)), 12) << "the committed picture";
    EXPECT_TRUE(page.adjusted()) << "saving leaves the preview";
}

// A phone photo keeps its Display P3 profile through turns and filters into
// every format; the editor's files carry no EXIF, so no location.
TEST(ImageEditorPage, SavesKeepTheColourProfileAndNoLocation) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    Shown s;
    testutil::drop_urls(
        s.page,
        {QUrl::fromLocalFile(QString::fromStdString(testutil::write_phone_photo(home.file("phone.jpg")).string()))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.canvas()->has_image(); }, 30000));
    s.button("↻ 오른쪽")->click();
    // Saves in the given format and finds the file through the status line: section(": ", 1) keeps
    // what follows the first separator, so "저장했습니다: a.jpg" gives a.jpg. The wait must come before
    // the status is read, as the line names the file once the save has ended.
    const auto save_as = [&](const char* format) {
        format_of(s.page)->setCurrentText(format);
        s.page.save();
        EXPECT_TRUE(testutil::wait_saved(&s.page));
        const QString name = s.page.status_text().section(": ", 1);
        return save::savedir::folder("editor", false) / name.toStdString();
    };
    for (const char* format : {"JPG", "PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        const fs::path file = save_as(format);
        testutil::expect_keeps_p3(file);
        testutil::expect_no_location(file, false);
    }
    // A filter and an adjustment produce new pixels, so the profile has to be carried over to
    // them. The turn above and this filter make the 2 history steps.
    s.button(label_at(3))->click();
    s.button("적용")->click();
    ASSERT_EQ(s.canvas()->history_size(), 2);
    s.slider("brightness")->setValue(130);
    s.button("보정 적용")->click();
    const fs::path filtered = save_as("PNG");
    testutil::expect_keeps_p3(filtered, std::nullopt);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, which reserves a huge address range for itself and does not get
// along with a cap on address space.
TEST(ImageEditorPage, NoMemoryForAnEditRefusesItWithAMessageAndKeepsThePicture) {
    // A real allocation failure: the address space is capped just above what
    // is in use, so a turned copy of a 64 MB picture cannot be made.
    testutil::ModalAnswers answers;
    ImageEditorPage page;
    // 4096 x 4096 pixels of 4 bytes are 64 MB; a turned copy needs a second buffer of that size,
    // twice the 32 MB of headroom granted below.
    canvas_of(page)->load(Image(4096, 4096, Mode::RGBA, Color(10, 20, 30, 255)));
    const Image before = *canvas_of(page)->export_image();
    QPushButton* turn = testutil::find_button(&page, "↻ 오른쪽");
    ASSERT_TRUE(turn);
    {
        // The cap lives in this inner scope, so it is lifted before the checks, which need memory
        // of their own. The button and the reference picture are fetched beforehand for the same
        // reason.
        testutil::MemoryCap cap(32u << 20);
        ASSERT_TRUE(cap.ok());
        turn->click();
    }
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "회전");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("이미지를 바꾸지 못했습니다.\n"));
    // A failed edit must leave no trace: no undo step, the same pixels and the same size.
    // Recording the step before the turned copy exists would break this.
    EXPECT_EQ(canvas_of(page)->history_size(), 0);
    EXPECT_TRUE(raster::pixels_equal(*canvas_of(page)->export_image(), before));
    EXPECT_EQ(canvas_of(page)->export_image()->width(), 4096);
}
#endif
