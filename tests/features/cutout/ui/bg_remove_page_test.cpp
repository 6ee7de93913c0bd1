#include "features/cutout/ui/bg_remove_page.h"

#include "core/jobs.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/matte_models.h"
#include "support/modal_answers.h"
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
    return testutil::make_image(w, h, Mode::RGB,
                                [w, behind](int x, int) { return x < w / 2 ? Color(255, 0, 0) : behind; });
}

bool enabled(std::initializer_list<QPushButton*> buttons) {
    for (QPushButton* b : buttons)
        if (!b->isEnabled()) return false;
    return true;
}

class BgRemovePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        _model = core::assets::cache_dir() / "test-isnet.onnx";
        testutil::write_matte_model(_model, "isnet");
        page.model = {.filename = "test-isnet.onnx"};
    }
    // Waits until every worker has ended and what it emitted has arrived.
    static void settle() {
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    }

    testutil::TempHome home;
    testutil::ModalAnswers answers;
    fs::path _model;
    BgRemovePage page;
};

TEST_F(BgRemovePageTest, StartsEmptyWithItsTexts) {
    EXPECT_FALSE(page.b_run->isEnabled());
    EXPECT_FALSE(page.b_clear->isEnabled());
    EXPECT_FALSE(page.b_save->isEnabled());
    EXPECT_TRUE(page.b_open->isEnabled());
    EXPECT_EQ(page.b_run->text(), "배경 제거");
    EXPECT_EQ(page.b_save->text(), "투명 PNG로 저장");
    EXPECT_EQ(page.after->text(), "결과 — [배경 제거]를 누르면 여기에 나옵니다");
    EXPECT_FALSE(page.chk_white->isChecked());
}

TEST_F(BgRemovePageTest, RunShowsTheCutOutAndSavesATransparentPng) {
    page._set_image(picture());
    EXPECT_EQ(page.msg->text(), "이미지를 불러왔습니다. [배경 제거]를 누르세요.");
    page._run();
    EXPECT_FALSE(page.b_run->isEnabled());
    EXPECT_FALSE(page.b_open->isEnabled());
    EXPECT_EQ(page.msg->text(), "배경을 지우는 중입니다... (몇 초 걸립니다)");
    settle();
    ASSERT_TRUE(page._out);
    EXPECT_EQ(page.msg->text(), "완료! [투명 PNG로 저장]을 누르세요.");
    EXPECT_TRUE(enabled({page.b_run, page.b_open, page.b_paste, page.b_clear, page.b_save}));
    EXPECT_FALSE(page.after->pixmap().isNull());

    page._save();
    page._save();  // each save writes a new file
    const auto files = testutil::files_in(core::paths::to_path_utf8(save::savedir::folder("bg_remove")));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(page.msg->text().startsWith("저장 완료: 배경제거_"));
    ASSERT_FALSE(answers.boxes.empty());
    EXPECT_EQ(answers.boxes.back().title, "완료");
    const Image saved = raster::decode_file(files[0]);
    ASSERT_EQ(saved.mode(), Mode::RGBA);
    EXPECT_EQ(saved.size(), cv::Size(48, 24));
    EXPECT_EQ(saved.pixel(2, 2).a, 255);
    EXPECT_EQ(saved.pixel(45, 20).a, 0);
    EXPECT_EQ(saved.pixel(45, 20), Color(0, 60, 200, 0));
}

TEST_F(BgRemovePageTest, WhiteFillIsReadWhenTheResultArrives) {
    page._set_image(picture());
    page._run();
    page.chk_white->setChecked(true);  // after the start, before the arrival
    settle();
    ASSERT_TRUE(page._out);
    EXPECT_EQ(page._out->pixel(45, 20), Color(255, 255, 255, 255));
    EXPECT_EQ(page._out->pixel(2, 2), Color(255, 0, 0, 255));
    page.chk_white->setChecked(false);
    EXPECT_EQ(page._out->pixel(45, 20), Color(255, 255, 255, 255));
    page._run();
    settle();
    EXPECT_EQ(page._out->pixel(45, 20).a, 0);
}

TEST_F(BgRemovePageTest, AResultForAReplacedPictureIsDropped) {
    page._set_image(picture());
    page._run();
    const Image other = picture(30, 30, Color(0, 255, 0));
    page._set_image(other);  // as a paste or a drop would while busy
    EXPECT_TRUE(page.running() || core::jobs::alive_count() > 0);
    settle();
    EXPECT_FALSE(page._out);
    EXPECT_FALSE(page.b_save->isEnabled());
    EXPECT_TRUE(page.after->pixmap().isNull());
    EXPECT_TRUE(enabled({page.b_run, page.b_open, page.b_paste, page.b_clear}));

    page._run();
    page.clear();
    settle();
    EXPECT_FALSE(page._out);
    EXPECT_FALSE(page.b_run->isEnabled());
    EXPECT_TRUE(page.b_open->isEnabled());
}

TEST_F(BgRemovePageTest, PixelCapIsCheckedBeforeAnyDownload) {
    // No model in the cache and no address: a run that gets past the cap
    // reaches the model's fetch, which says it is not installed.
    page.model = {.filename = "absent.onnx"};
    page._image = Image(cv::Mat(1, 50'000'001, CV_8UC3, cv::Scalar::all(0)), Mode::RGB);
    page._run();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "배경 제거");
    EXPECT_EQ(answers.boxes[0].text, "이미지가 너무 큽니다(약 5천만 화소 초과). 크기를 줄인 뒤 다시 시도해 주세요.");
    EXPECT_EQ(core::jobs::alive_count(), 0u);

    page._image = Image(cv::Mat(1, 50'000'000, CV_8UC3, cv::Scalar::all(0)), Mode::RGB);
    page._run();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].title, "설치되지 않음");
    EXPECT_EQ(core::jobs::alive_count(), 0u);
    EXPECT_TRUE(page.b_open->isEnabled()) << "a missing model leaves the page usable";
    page._image.reset();
}

TEST_F(BgRemovePageTest, InputsBecomeRgbAndDropsTryOnlyTheFirstCandidate) {
    const fs::path dir = home.path();
    Image rgba(10, 8, Mode::RGBA, Color(10, 20, 30, 0));
    raster::save(rgba, dir / "a.PNG", {.format = "PNG"});
    raster::save(picture(12, 6), dir / "b.png", {.format = "PNG"});
    raster::save(picture(14, 6), dir / "c.tif", {.format = "TIFF"});
    { std::ofstream(dir / "broken.jpg") << "no picture"; }
    const auto url = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((dir / name).string()));
    };

    testutil::drop_urls(page, {url("c.tif"), url("a.PNG"), url("b.png")});
    ASSERT_TRUE(page._image);
    EXPECT_EQ(page._image->mode(), Mode::RGB);
    EXPECT_EQ(page._image->size(), cv::Size(10, 8));
    EXPECT_EQ(page._image->pixel(0, 0), Color(10, 20, 30));

    testutil::drop_urls(page, {url("broken.jpg"), url("b.png")});
    EXPECT_EQ(page._image->size(), cv::Size(10, 8)) << "the broken first candidate ends the walk";
    EXPECT_TRUE(answers.boxes.empty());

    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(testutil::drag_accepted(page, text));

    QApplication::clipboard()->clear();
    page._paste();
    EXPECT_EQ(page.msg->text(), "클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요.");
    QApplication::clipboard()->setImage(QImage(5, 4, QImage::Format_ARGB32));
    page._paste();
    EXPECT_EQ(page._image->size(), cv::Size(5, 4));
    EXPECT_EQ(page._image->mode(), Mode::RGB);

    page.chk_white->setChecked(true);
    page.clear();
    EXPECT_TRUE(page.chk_white->isChecked());
    EXPECT_FALSE(page._image);
    EXPECT_EQ(page.before->text(), "원본 — 이미지를 열거나 여기로 끌어다 놓으세요");
}

}  // namespace
