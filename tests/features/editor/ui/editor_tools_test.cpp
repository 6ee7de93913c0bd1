// The editor's tools driven through the page: upscaling, the text and
// sticker overlays, portrait retouch and the studio and colour launchers.
#include "features/editor/ui/image_editor_page.h"

#include "core/assets.h"
#include "core/config.h"
#include "core/jobs.h"
#include "dialogs/color/ui/color_tools_dialog.h"
#include "engines/upscale/upscale.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "support/fake_upscaler.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using features::editor::EditorCanvas;
using features::editor::ImageEditorPage;
using features::editor::StickerDialog;
using features::editor::TextToolDialog;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image texture(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(x ^ y), 255);
    });
}

// A dialog's own "적용" (the Primary one: a tab of the colour dialog has
// buttons of that text too).
QPushButton* apply_button(QWidget* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "적용" && b->objectName() == "Primary") return b;
    ADD_FAILURE() << "no 적용 button";
    return nullptr;
}

struct Fixture {
    testutil::TempHome home;
    ImageEditorPage page;
    Fixture() {
        page.resize(1180, 900);
        page.show();
    }
    EditorCanvas* canvas() const { return page.findChild<EditorCanvas*>("canvas"); }
    Image current() const { return *canvas()->export_image(); }
    QPushButton* button(const QString& text) { return testutil::find_button(&page, text); }
    void click(const QString& text) {
        QPushButton* b = button(text);
        ASSERT_TRUE(b) << text.toStdString();
        b->click();
    }
    void check_ai() { page.findChild<QCheckBox*>("ai")->setChecked(true); }
    // Opens the text tool over a fresh w x h picture; null when it did not open.
    TextToolDialog* open_text_tool(int w, int h) {
        canvas()->load(texture(w, h));
        click("🅣 텍스트 넣기");
        return open_dialog<TextToolDialog>();
    }
    // The placement dialog of type D now open on the page, if any.
    template <class D>
    D* open_dialog() const {
        for (D* d : page.findChildren<D*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Waits for the AI run's report (the upscale buttons come back with it)
    // and for its thread to end, so that the next click starts a new run.
    void finish_ai() {
        EXPECT_FALSE(button("업스케일 2x")->isEnabled()) << "a run is on";
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return button("업스케일 2x")->isEnabled() && core::jobs::alive_count() == 0; }, 60000));
    }
    // Enlarges a fresh 40 x 30 picture twice the AI way, waits for the run
    // and gives the status it ends with.
    QString ai_upscale_2x() {
        check_ai();
        canvas()->load(texture(40, 30));
        click("업스케일 2x");
        finish_ai();
        EXPECT_EQ(current().width(), 80);
        return page.status_text();
    }
    // Clicks the button `text` of the next modal dialog.
    static void answer_with(const QString& text) {
        testutil::on_next_modal([text](QWidget* w) {
            QPushButton* b = testutil::find_button(w, text);
            ASSERT_TRUE(b) << text.toStdString();
            b->click();
        });
    }
};

}  // namespace

TEST(EditorUpscale, PlainWayEnlargesOnceAndRefusesOverTheLimit) {
    testutil::ModalAnswers answers;
    Fixture f;
    f.canvas()->load(texture(80, 60));
    f.click("업스케일 2x");
    EXPECT_EQ(f.current().width(), 160);
    EXPECT_EQ(
        f.page.status_text(),
        "크기를 2배로 키웠습니다 → 160×120px. [저장]하면 이 큰 크기로 저장됩니다.  (더 선명하게: [AI 고화질] 체크)");
    EXPECT_EQ(f.canvas()->history_size(), 1);

    f.canvas()->load(Image(3000, 2500, Mode::RGBA, Color(9, 9, 9)));
    const QString before = f.page.status_text();
    f.click("업스케일 4x");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "업스케일");
    EXPECT_EQ(answers.boxes[0].text, "결과 이미지가 너무 큽니다. 더 작은 배율을 사용하세요.");
    EXPECT_EQ(f.current().width(), 3000);
    EXPECT_EQ(f.canvas()->history_size(), 0);
    EXPECT_EQ(f.page.status_text(), before);

    f.check_ai();  // the AI way refuses before any download or worker
    f.click("업스케일 4x");
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].text, "결과 이미지가 너무 큽니다. 더 작은 배율을 쓰세요.");
    EXPECT_TRUE(f.button("업스케일 2x")->isEnabled()) << "no run started";
    EXPECT_EQ(f.page.status_text(), before);
}

TEST(EditorUpscale, AiResultAppliesOnlyToTheSamePicture) {
    testutil::ModalAnswers answers;
    Fixture f;
    core::config::set_value("upscale_gpu_ok", false);  // no engine: the CPU way
    f.check_ai();

    f.canvas()->load(texture(40, 30));
    f.click("업스케일 2x");
    EXPECT_EQ(f.page.status_text(), "업스케일 2x 처리 중입니다... (수십 초 걸릴 수 있어요)");
    f.canvas()->rotate(true);
    f.finish_ai();
    EXPECT_EQ(f.page.status_text(), "이미지가 바뀌어 업스케일 결과를 적용하지 않았습니다.");
    EXPECT_EQ(f.current().width(), 30) << "the rotated picture stays";
    EXPECT_TRUE(f.button("업스케일 4x")->isEnabled());

    f.canvas()->load(texture(40, 30));
    f.click("업스케일 2x");
    f.canvas()->rotate(true);
    f.canvas()->rotate(false);  // the same pixels again
    f.finish_ai();
    EXPECT_EQ(f.page.status_text(), "업스케일 완료! (이 PC는 GPU가 없어 빠른 선명 방식으로 처리했어요.)");
    EXPECT_EQ(f.current().width(), 80);
    EXPECT_EQ(core::config::get("upscale_gpu_ok"), false) << "not rewritten";
    EXPECT_TRUE(f.canvas()->undo());
    EXPECT_EQ(f.current().width(), 40);
    EXPECT_TRUE(answers.boxes.empty());
}

// Without the engine installed, the AI way enlarges the quick way and says
// that the engine is missing and how to install it, not that the PC lacks a GPU.
TEST(EditorUpscale, AMissingEngineIsNamedAsTheCause) {
    if (!engines::upscale::default_engine().archive.url.empty()) GTEST_SKIP() << "this build downloads the engine";
    testutil::ModalAnswers answers;
    Fixture f;
    ASSERT_FALSE(engines::upscale::engine_in_cache());
    const QString status = f.ai_upscale_2x();
    EXPECT_TRUE(status.contains("AI 엔진이 설치되어 있지 않아")) << status.toStdString();
    EXPECT_TRUE(status.contains("bash scripts/fetch-waifu2x.sh")) << status.toStdString();
    EXPECT_FALSE(status.contains("GPU")) << status.toStdString();
    EXPECT_TRUE(answers.boxes.empty());
}

// A program in the engine's folder that fails its digest check is not run,
// and the status says that the file there is not the one expected, not that
// nothing is installed.
TEST(EditorUpscale, AnUnexpectedEngineIsNamedAsTheCause) {
    const engines::upscale::EngineSource src = engines::upscale::default_engine();
    if (!src.archive.url.empty() || src.exe_sha256.empty()) GTEST_SKIP() << "this build has no digest to refuse by";
    testutil::ModalAnswers answers;
    Fixture f;
    const std::filesystem::path folder = core::assets::data_dir() / engines::upscale::ENGINE_DIR;
    testutil::FakeUpscaler fake(folder, src.exe);
    EXPECT_TRUE(engines::upscale::unexpected_engine_in_cache());
    const QString status = f.ai_upscale_2x();
    EXPECT_TRUE(status.contains(QString::fromStdString(folder.string()) +
                                " 폴더의 AI 엔진(waifu2x-ncnn-vulkan)이 예상한 파일이 아니어서"))
        << status.toStdString();
    EXPECT_TRUE(status.contains("bash scripts/fetch-waifu2x.sh")) << status.toStdString();
    EXPECT_FALSE(status.contains("설치되어 있지 않아")) << status.toStdString();
    EXPECT_TRUE(fake.runs().empty()) << "the unexpected program is not run";
    EXPECT_TRUE(answers.boxes.empty());
}

TEST(EditorTools, TextAndStickerEachStampAsOneUndoStep) {
    testutil::ModalAnswers answers;
    Fixture f;
    f.click("🅣 텍스트 넣기");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "텍스트");
    EXPECT_FALSE(f.open_dialog<TextToolDialog>());

    const Image base = texture(300, 200);
    f.canvas()->load(base);
    f.click("🅣 텍스트 넣기");
    QPointer<TextToolDialog> tdlg = f.open_dialog<TextToolDialog>();
    ASSERT_TRUE(tdlg);
    EXPECT_TRUE(f.canvas()->text_mode());
    tdlg->findChild<QSlider*>("curve")->setValue(40);  // a curved tile replaces the straight one
    ASSERT_TRUE(f.canvas()->text_tile());
    testutil::find_button(tdlg, QStringLiteral("＋ 텍스트 추가"))->click();
    EXPECT_EQ(f.canvas()->history_size(), 1);
    EXPECT_TRUE(f.canvas()->text_mode()) << "a new tile with the same settings";
    testutil::find_button(tdlg, QStringLiteral("넣기"))->click();
    EXPECT_EQ(f.canvas()->history_size(), 2);
    EXPECT_EQ(f.page.status_text(), "텍스트를 넣었습니다. (되돌리기로 취소할 수 있어요)");
    QTest::qWait(20);
    EXPECT_FALSE(tdlg) << "released when closed";

    f.click("😀 스티커");
    StickerDialog* sdlg = f.open_dialog<StickerDialog>();
    ASSERT_TRUE(sdlg);
    EXPECT_EQ(f.canvas()->text_tile()->height(), 36);  // 18 % of 200
    sdlg->findChild<QSlider*>("size")->setValue(5);
    EXPECT_EQ(f.canvas()->text_tile()->height(), 16) << "the floor";
    testutil::find_button(sdlg, QStringLiteral("취소"))->click();
    EXPECT_FALSE(f.canvas()->text_mode());
    EXPECT_EQ(f.canvas()->history_size(), 2);
    f.click("😀 스티커");
    sdlg = f.open_dialog<StickerDialog>();
    ASSERT_TRUE(sdlg);
    testutil::find_button(sdlg, QStringLiteral("넣기"))->click();
    EXPECT_EQ(f.canvas()->history_size(), 3);
    EXPECT_EQ(f.page.status_text(), "스티커를 넣었습니다. (되돌리기로 취소할 수 있어요)");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.canvas()->undo());
    EXPECT_EQ(f.canvas()->history_size(), 0);
    EXPECT_TRUE(raster::pixels_equal(f.current(), base));
}

// Where the short first line of a two-line text sits in its tile: the mean
// column of its opaque pixels, as a share of the tile's width.
double first_line_centre(const Image& tile) {
    const Image rgba = raster::convert(tile, Mode::RGBA);
    double sum = 0, count = 0;
    for (int y = 0; y < rgba.height() / 3; ++y)
        for (int x = 0; x < rgba.width(); ++x)
            if (rgba.pixel(x, y).a > 128) sum += x, ++count;
    return count == 0 ? -1 : sum / count / rgba.width();
}

TEST(EditorTools, TextFollowsTheChosenAlignment) {
    testutil::ModalAnswers answers;
    Fixture f;
    TextToolDialog* dlg = f.open_text_tool(600, 400);
    ASSERT_TRUE(dlg);
    dlg->findChild<QCheckBox*>("shadow")->setChecked(false);
    dlg->findChild<QPlainTextEdit*>()->setPlainText("I\nWWWWWWWW");
    QComboBox* align = dlg->findChild<QComboBox*>("align");
    ASSERT_TRUE(align);
    EXPECT_EQ(align->currentText(), "가운데");
    const struct {
        const char* label;
        double lo, hi;
    } cases[] = {{"가운데", 0.4, 0.6}, {"왼쪽", 0.0, 0.25}, {"오른쪽", 0.75, 1.0}};
    for (const auto& c : cases) {
        align->setCurrentText(QString::fromUtf8(c.label));
        ASSERT_EQ(align->currentText(), c.label);
        ASSERT_TRUE(f.canvas()->text_tile());
        const double centre = first_line_centre(*f.canvas()->text_tile());
        EXPECT_GT(centre, c.lo) << c.label;
        EXPECT_LT(centre, c.hi) << c.label;
    }
    testutil::find_button(dlg, QStringLiteral("취소"))->click();
}

TEST(EditorTools, RetouchPreviewsOnReleaseAndCommitsOnlyWhenAccepted) {
    testutil::ModalAnswers answers;
    Fixture f;
    const Image base = texture(120, 90);
    f.canvas()->load(base);

    // Cancelled: the preview goes, nothing is committed.
    Fixture::answer_with(QStringLiteral("취소"));
    f.click("💧 인물 보정");
    EXPECT_EQ(f.canvas()->history_size(), 0);
    EXPECT_EQ(f.page.status_text(), "현재 크기: 120×90  ·  드래그로 자를 영역을 선택하세요.");

    // A drag moves the number at each step and previews once, at release.
    testutil::on_next_modal([&](QWidget* w) {
        auto* d = qobject_cast<features::editor::RetouchDialog*>(w);
        ASSERT_TRUE(d);
        int renders = 0;
        QObject::connect(d, &features::editor::RetouchDialog::changed, d, [&] { ++renders; });
        auto* strength = d->findChild<QSlider*>("strength");
        auto* face = d->findChild<QCheckBox*>("face_only");
        ASSERT_TRUE(strength && face);
        strength->setSliderDown(true);
        for (int v = 51; v <= 90; v += 13) strength->setValue(v);
        EXPECT_EQ(renders, 0);
        EXPECT_EQ(d->findChild<QLabel*>("strength_value")->text(), QString::number(strength->value()));
        strength->setSliderDown(false);
        EXPECT_EQ(renders, 1);
        face->setChecked(false);
        EXPECT_EQ(renders, 2);
        testutil::find_button(d, QStringLiteral("적용"))->click();
    });
    f.click("💧 인물 보정");
    EXPECT_EQ(f.canvas()->history_size(), 1);
    EXPECT_EQ(f.page.status_text(), "인물 보정을 적용했습니다. (되돌리기로 취소할 수 있어요)");
    EXPECT_FALSE(f.current().same_pixels(base));
    EXPECT_TRUE(answers.boxes.empty());
}

TEST(EditorLaunchers, StudioAndColourApplyOnlyWhenAccepted) {
    Fixture f;
    f.canvas()->load(texture(60, 40));
    const Image before = f.current();

    // The studio gives nothing back (cancelled): nothing changes.
    int opened = 0;
    f.page.set_studio([&](const Image&, QWidget*) -> std::optional<Image> {
        ++opened;
        return std::nullopt;
    });
    f.click("🔳 크게 편집");
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(testutil::images_near(f.current(), before, 0, "studio_cancel"));
    // It gives a picture back: that picture replaces the canvas's, as one undo step.
    f.page.set_studio([](const Image& img, QWidget*) -> std::optional<Image> {
        return Image(img.width(), img.height(), Mode::RGBA, Color(1, 2, 3, 255));
    });
    f.click("🔳 크게 편집");
    EXPECT_EQ(f.current().pixel(5, 5), Color(1, 2, 3, 255));
    EXPECT_TRUE(f.canvas()->undo());
    EXPECT_TRUE(testutil::images_near(f.current(), before, 0, "studio_undo"));

    // The colour dialog closed without applying: the picture stays.
    testutil::on_next_modal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, &f.page);
    f.click("🎚 정밀 색보정");
    EXPECT_TRUE(testutil::images_near(f.current(), before, 0, "colour_cancel"));

    // Applied: the picture becomes what the dialog made of it, as one undo step.
    std::optional<Image> made;
    testutil::on_next_modal(
        [&](QWidget* w) {
            auto* d = dynamic_cast<dialogs::color::ColorToolsDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->sliders().at("temp")->setValue(60);
            made = d->result();
            apply_button(d)->click();
        },
        &f.page);
    f.click("🎚 정밀 색보정");
    ASSERT_TRUE(made);
    EXPECT_FALSE(testutil::images_near(*made, before, 0, "colour_unchanged"));
    EXPECT_TRUE(testutil::images_near(f.current(), raster::convert(*made, Mode::RGBA), 0, "colour_applied"));
    EXPECT_EQ(f.page.status_text(), "정밀 색보정을 적용했습니다. (되돌리기로 취소할 수 있어요)");
    EXPECT_TRUE(f.canvas()->undo());
    EXPECT_TRUE(testutil::images_near(f.current(), before, 0, "colour_undo"));
}

// A star typed with the dialog's first font is drawn, straight and curved:
// the emoji font lacks it, and the text fonts stand in.
TEST(EditorTools, AStarTypedInTheTextToolIsDrawn) {
    testutil::ModalAnswers answers;
    Fixture f;
    TextToolDialog* d = f.open_text_tool(300, 200);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->findChild<QComboBox*>()->currentIndex(), 0);
    auto* text = d->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    for (const int curve : {0, 40}) {
        SCOPED_TRACE(curve);
        d->findChild<QSlider*>("curve")->setValue(curve);
        d->findChild<QSlider*>("outline")->setValue(0);
        const auto ink = [&](const QString& typed) {
            text->setPlainText(typed);
            const Image tile = *f.canvas()->text_tile();
            int n = 0;
            for (int y = 0; y < tile.height(); ++y)
                for (int x = 0; x < tile.width(); ++x) n += tile.pixel(x, y).a > 0;
            return n;
        };
        // As much ink as a letter of its size, where nothing would be no ink at all.
        EXPECT_EQ(ink(QStringLiteral(" ")), 0);
        EXPECT_GT(ink(QStringLiteral("★")), ink(QStringLiteral("·")) * 4);
    }
    testutil::find_button(d, QStringLiteral("취소"))->click();
}
