/*
 * Drives the background removal page through its buttons, with a small generated model in the
 * cache in place of the real one. A run goes from click to worker to event loop: the page turns
 * busy at once, and the result, status text and save button change only after the worker's answer
 * has been delivered, so the tests settle before they look. The cases cover the normal run,
 * pictures swapped or cleared during one, the size limit, the ways a picture comes in and the note
 * on how the model is obtained, which is checked on the portrait page as well.
 */
#include "features/cutout/ui/bg_remove_page.h"
#include "features/cutout/ui/portrait_page.h"

#include "core/jobs.h"
#include "core/paths.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/matte_models.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using features::cutout::BgRemovePage;
using raster::Color;
using raster::Image;
using raster::Mode;

// Red on the left half: the generated model's subject.
Image picture(int w = 48, int h = 24, Color behind = Color(0, 60, 200)) {
    // The split is at w / 2: in the default 48 x 24 picture columns 0 to 23 are red. The tests
    // therefore probe (2, 2) for the subject and (45, 20) for the background, both well away from
    // the edge.
    return testutil::make_image(w, h, Mode::RGB,
                                [w, behind](int x, int) { return x < w / 2 ? Color(255, 0, 0) : behind; });
}

// True only if no button in the list is disabled. The pointers are used unchecked, so each must
// have been found.
bool enabled(std::initializer_list<QPushButton*> buttons) {
    for (QPushButton* b : buttons)
        if (!b->isEnabled()) return false;
    return true;
}

// Gives each test its own home, page and model file. Member order matters: the home is built
// before the page and destroyed after it, and the widget pointers are looked up in a page that
// already exists.
class BgRemovePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        _model = core::assets::cache_dir() / "test-isnet.onnx";
        // The file goes into the cache folder under the same name that the page is given next, so
        // the run finds it there and needs no address.
        testutil::write_matte_model(_model, "isnet");
        page.set_model({.filename = "test-isnet.onnx"});
    }
    // Waits until every worker has ended and what it emitted has arrived.
    static void settle() {
        // A failed ASSERT leaves only this helper, not the test that called it. That is why tests
        // check page.result() again before they dereference it.
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    }

    testutil::TempHome home;
    testutil::ModalAnswers answers;
    fs::path _model;
    BgRemovePage page;
    // Buttons are looked up by their visible text, so a changed label makes the pointer null.
    QPushButton* b_open = testutil::find_button(&page, "이미지 열기");
    QPushButton* b_paste = testutil::find_button(&page, "붙여넣기 (Ctrl+V)");
    QPushButton* b_run = testutil::find_button(&page, "배경 제거");
    QPushButton* b_clear = testutil::find_button(&page, "지우기");
    QPushButton* b_save = page.findChild<QPushButton*>("save");
    QLabel* msg = page.findChild<QLabel*>("status");
    QCheckBox* white = page.findChild<QCheckBox*>("white_fill");
    // The two picture labels are found by their placeholder texts, which works only while the page
    // is still empty; the pointers stay good after a picture replaces the text.
    QLabel* before = testutil::find_label(&page, features::cutout::SOURCE_PLACEHOLDER);
    QLabel* after = testutil::find_label(&page, "결과 — [배경 제거]를 누르면 여기에 나옵니다");
};

TEST_F(BgRemovePageTest, StartsEmptyWithItsTexts) {
    EXPECT_FALSE(b_run->isEnabled());
    EXPECT_FALSE(b_clear->isEnabled());
    EXPECT_FALSE(b_save->isEnabled());
    EXPECT_TRUE(b_open->isEnabled());
    EXPECT_EQ(b_run->text(), "배경 제거");
    EXPECT_EQ(b_save->text(), "투명 PNG로 저장");
    EXPECT_EQ(after->text(), "결과 — [배경 제거]를 누르면 여기에 나옵니다");
    EXPECT_FALSE(white->isChecked());
}

// The cut-out of a phone photo keeps its Display P3 profile, on white too; the
// file carries no EXIF, so no location.
TEST_F(BgRemovePageTest, CutOutsKeepTheColourProfileAndNoLocation) {
    page.load(raster::decode_file(testutil::write_phone_photo(home.file("phone.jpg"), 48, 24)));
    for (const bool on_white : {false, true}) {
        SCOPED_TRACE(on_white ? "white" : "transparent");
        white->setChecked(on_white);
        // The box is set before the run because the fill is chosen when the result arrives;
        // ticking it afterwards would leave the old cut-out to be saved.
        b_run->click();
        settle();
        ASSERT_TRUE(page.result());
        b_save->click();
        EXPECT_TRUE(testutil::wait_saved(&page));
    }
    const auto files = testutil::files_in(save::savedir::folder("bg_remove"));
    // One file for the transparent cut-out and one for the white one.
    ASSERT_EQ(files.size(), 2u);
    for (const std::filesystem::path& file : files) {
        testutil::expect_keeps_p3(file, std::nullopt);
        testutil::expect_no_location(file, false);
    }
}

TEST_F(BgRemovePageTest, RunShowsTheCutOutAndSavesATransparentPng) {
    page.load(picture());
    EXPECT_EQ(msg->text(), "이미지를 불러왔습니다. [배경 제거]를 누르세요.");
    b_run->click();
    // These checks come before any event is processed, so they see the busy state even if the
    // worker is already done.
    EXPECT_FALSE(b_run->isEnabled());
    EXPECT_FALSE(b_open->isEnabled());
    EXPECT_EQ(msg->text(), "배경을 지우는 중입니다... (몇 초 걸립니다)");
    settle();
    ASSERT_TRUE(page.result());
    EXPECT_EQ(msg->text(), "완료! [투명 PNG로 저장]을 누르세요.");
    EXPECT_TRUE(enabled({b_run, b_open, b_paste, b_clear, b_save}));
    EXPECT_FALSE(after->pixmap().isNull());

    b_save->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    // Waiting for the first save to end keeps the two writes apart.
    b_save->click();  // each save writes a new file
    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto files = testutil::files_in(save::savedir::folder("bg_remove"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(msg->text().startsWith("저장 완료: 배경제거_"));
    ASSERT_FALSE(answers.boxes.empty());
    EXPECT_EQ(answers.boxes.back().title, "완료");
    const Image saved = raster::decode_file(files[0]);
    ASSERT_EQ(saved.mode(), Mode::RGBA);
    EXPECT_EQ(saved.size(), cv::Size(48, 24));
    EXPECT_EQ(saved.pixel(2, 2).a, 255);
    EXPECT_EQ(saved.pixel(45, 20).a, 0);
    // Only the alpha is cleared. The blue of the background stays in the file under alpha 0.
    EXPECT_EQ(saved.pixel(45, 20), Color(0, 60, 200, 0));
}

TEST_F(BgRemovePageTest, WhiteFillIsReadWhenTheResultArrives) {
    page.load(picture());
    b_run->click();
    white->setChecked(true);  // after the start, before the arrival
    settle();
    ASSERT_TRUE(page.result());
    EXPECT_EQ(page.result()->pixel(45, 20), Color(255, 255, 255, 255));
    EXPECT_EQ(page.result()->pixel(2, 2), Color(255, 0, 0, 255));
    white->setChecked(false);
    // Changing the box does not touch a finished result; the white stays until the next run below.
    EXPECT_EQ(page.result()->pixel(45, 20), Color(255, 255, 255, 255));
    b_run->click();
    settle();
    EXPECT_EQ(page.result()->pixel(45, 20).a, 0);
}

TEST_F(BgRemovePageTest, AResultForAReplacedPictureIsDropped) {
    page.load(picture());
    b_run->click();
    const Image other = picture(30, 30, Color(0, 255, 0));
    // The new picture differs in size and colour, so a cut-out of the old one would not belong to
    // it.
    page.load(other);  // as a paste or a drop would while busy
    // Replacing the picture does not stop the worker. Its answer is still on the way and has to be
    // ignored when it comes.
    EXPECT_TRUE(page.running() || core::jobs::alive_count() > 0);
    settle();
    EXPECT_FALSE(page.result());
    EXPECT_FALSE(b_save->isEnabled());
    EXPECT_TRUE(after->pixmap().isNull());
    EXPECT_TRUE(enabled({b_run, b_open, b_paste, b_clear}));

    b_run->click();
    // Clearing during a run drops the answer in the same way, but leaves no picture, so the run
    // button stays off while opening is possible again.
    page.clear();
    settle();
    EXPECT_FALSE(page.result());
    EXPECT_FALSE(b_run->isEnabled());
    EXPECT_TRUE(b_open->isEnabled());
}

TEST_F(BgRemovePageTest, PixelCapIsCheckedBeforeAnyDownload) {
    // No model in the cache and no address: a run that gets past the cap
    // reaches the model's fetch, which says it is not installed.
    page.set_model({.filename = "absent.onnx"});
    // A single row of 50,000,001 pixels is one over the limit. The shape does not matter, only the
    // product of width and height.
    page.load(Image(cv::Mat(1, 50'000'001, CV_8UC3, cv::Scalar::all(0)), Mode::RGB));
    b_run->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "배경 제거");
    EXPECT_EQ(answers.boxes[0].text, "이미지가 너무 큽니다(약 5천만 화소 초과). 크기를 줄인 뒤 다시 시도해 주세요.");
    // The refusal comes straight from the click: no worker was started, so nothing was looked up
    // or fetched.
    EXPECT_EQ(core::jobs::alive_count(), 0u);

    // Exactly 50,000,000 pixels is still allowed, so this run gets as far as looking for the
    // model.
    page.load(Image(cv::Mat(1, 50'000'000, CV_8UC3, cv::Scalar::all(0)), Mode::RGB));
    b_run->click();
    EXPECT_FALSE(b_open->isEnabled()) << "busy while the model is looked for";
    settle();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].title, "설치되지 않음");
    EXPECT_TRUE(b_open->isEnabled()) << "a missing model leaves the page usable";
    page.clear();
}

TEST_F(BgRemovePageTest, InputsBecomeRgbAndDropsTryOnlyTheFirstCandidate) {
    const fs::path dir = home.path();
    // Fully transparent pixels with a known colour show how alpha is removed: the page must end up
    // with (10, 20, 30) itself, not a blend with some backdrop.
    Image rgba(10, 8, Mode::RGBA, Color(10, 20, 30, 0));
    raster::save(rgba, dir / "a.PNG", {.format = "PNG"});
    raster::save(picture(12, 6), dir / "b.png", {.format = "PNG"});
    raster::save(picture(14, 6), dir / "c.tif", {.format = "TIFF"});
    { std::ofstream(dir / "broken.jpg") << "no picture"; }
    const auto url = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((dir / name).string()));
    };

    // The three pictures differ in size, so the size tells which one was taken. The TIFF is passed
    // over and a.PNG is the first candidate, its upper-case ending included.
    testutil::drop_urls(page, {url("c.tif"), url("a.PNG"), url("b.png")});
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(page.image());
    EXPECT_EQ(page.image()->mode(), Mode::RGB);
    EXPECT_EQ(page.image()->size(), cv::Size(10, 8));
    EXPECT_EQ(page.image()->pixel(0, 0), Color(10, 20, 30));

    testutil::drop_urls(page, {url("broken.jpg"), url("b.png")});
    ASSERT_TRUE(testutil::until_jobs_end());
    // The name made broken.jpg a candidate, but it cannot be decoded. The page keeps the 10 x 8
    // picture, does not go on to b.png and opens no box.
    EXPECT_EQ(page.image()->size(), cv::Size(10, 8)) << "the broken first candidate ends the walk";
    EXPECT_TRUE(answers.boxes.empty());

    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(testutil::drag_accepted(page, text));

    // The clipboard is shared by the whole process, so it is emptied first to make sure the paste
    // finds no image.
    QApplication::clipboard()->clear();
    b_paste->click();
    EXPECT_EQ(msg->text(), "클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요.");
    // The image is not filled with anything, so only its size and mode are compared after the
    // paste.
    QApplication::clipboard()->setImage(QImage(5, 4, QImage::Format_ARGB32));
    b_paste->click();
    EXPECT_EQ(page.image()->size(), cv::Size(5, 4));
    EXPECT_EQ(page.image()->mode(), Mode::RGB);

    white->setChecked(true);
    page.clear();
    // The fill is a setting of the user, not part of the picture, so clearing keeps it.
    EXPECT_TRUE(white->isChecked());
    EXPECT_FALSE(page.image());
    EXPECT_EQ(before->text(), "원본 — 이미지를 열거나 여기로 끌어다 놓으세요");
}

}  // namespace

namespace {

// Both AI pages' headers say how the model arrives in this build: downloaded
// where the build has its address, else fetched by the set-up script.
TEST(CutoutHeaders, TheModelNoteIsTrueForTheBuild) {
    using features::cutout::model_note;
    const QString downloads = QStringLiteral("처음 한 번만 자동으로 받습니다");
    // With an address the caller's own sentence is returned as it is.
    EXPECT_EQ(model_note({.url = "https://models.example/m.onnx", .setup_script = "scripts/fetch-isnet.sh"}, downloads),
              downloads);
    testutil::TempHome home;
    // Missing: the script only in a run from the source tree, else the file and its folder.
    const core::assets::Asset missing{.filename = "m.onnx", .setup_script = "scripts/fetch-isnet.sh"};
    EXPECT_EQ(model_note(missing, downloads, true), "AI 모델은 설치 스크립트(bash scripts/fetch-isnet.sh)로 받아 둡니다");
    const QString installed = model_note(missing, downloads, false);
    EXPECT_FALSE(installed.contains("scripts/")) << installed.toStdString();
    EXPECT_TRUE(installed.contains(QString::fromStdString("m.onnx을(를) " +
                                                          core::paths::to_utf8(core::assets::cache_dir()))))
        << installed.toStdString();
    // An asset with neither address nor script must not promise an automatic download.
    EXPECT_FALSE(model_note({}, downloads).contains(QStringLiteral("자동")));
    // In place: no script is named, in either kind of build.
    std::ofstream(core::assets::cache_dir() / "m.onnx") << "model";
    // Being in the cache is enough: the file holds just the word "model" and is not opened as one
    // here.
    for (const bool from_source : {true, false})
        EXPECT_EQ(model_note(missing, downloads, from_source), "AI 모델 설치됨");

    // Whether an address exists depends on the build, so the expected hint is worked out from the
    // assets instead of being fixed. For the portrait page either model's address will do, because
    // the general model can stand in.
    const bool general = !core::assets::isnet_model().url.empty();
    BgRemovePage bg;
    features::cutout::PortraitBgPage portrait;
    const std::pair<QWidget*, bool> pages[] = {
        {&bg, general}, {&portrait, general || !core::assets::portrait_model().url.empty()}};
    for (const auto& [page, downloadable] : pages) {
        QString hint;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("AI가"))) hint = l->text();
        // Without this a reworded header would leave the hint empty, and the checks that a word is
        // absent would pass for nothing.
        ASSERT_FALSE(hint.isEmpty());
        if (downloadable) {
            EXPECT_TRUE(hint.contains(QStringLiteral("자동"))) << hint.toStdString();
        } else {
            EXPECT_TRUE(hint.contains(QStringLiteral("bash scripts/fetch-isnet.sh"))) << hint.toStdString();
            EXPECT_FALSE(hint.contains(QStringLiteral("자동"))) << hint.toStdString();
        }
    }
}

}  // namespace
