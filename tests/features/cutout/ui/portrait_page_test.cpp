/*
 * Tests the portrait page, which splits its work in two: a worker computes the matte once, and the
 * page then composes the result from picture, matte, background mode and blur strength. Changing
 * an option after a run therefore shows at once, without another run, while before the first matte
 * it has no visible effect. The fixture uses a small generated model; the last tests leave the
 * portrait model out and check the fallback to the general one and the message when that is
 * missing too.
 */
#include "features/cutout/ui/portrait_page.h"

#include "core/jobs.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "support/gui_util.h"
#include "support/matte_models.h"
#include "support/modal_answers.h"
#include "support/real_models.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

using features::cutout::PortraitBgPage;
using raster::Color;
using raster::Image;
using raster::Mode;

// Red on the left half: the generated model's person.
Image picture(int w = 40, int h = 20) {
    // In the default 40 x 20 picture columns 0 to 19 are the person, so (1, 10) is probed for the
    // person and (38, 10) for the background.
    return testutil::make_image(w, h, Mode::RGB,
                                [w](int x, int) { return x < w / 2 ? Color(255, 0, 0) : Color(0, 120, 250); });
}

// A fresh page for each test, with the home declared ahead of it so that it outlives the page. The
// widget pointers are filled in last because they are searched for inside the page.
class PortraitPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::write_matte_model(core::assets::cache_dir() / "test-modnet.onnx", "modnet", "nchw");
        page.set_model({.filename = "test-modnet.onnx"});
    }
    static void settle() {
        // Once no worker is left the matte has been delivered. A timeout fails the test but
        // returns only from this helper.
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    }

    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PortraitBgPage page;
    QPushButton* b_run = testutil::find_button(&page, "인물 배경 처리");
    QPushButton* b_save = page.findChild<QPushButton*>("save");
    QLabel* msg = page.findChild<QLabel*>("status");
    QComboBox* mode = page.findChild<QComboBox*>("background");
    QSlider* blur = page.findChild<QSlider*>("strength");
    QLabel* after = testutil::find_label(&page, "결과 — [인물 배경 처리]를 누르면 여기에 나옵니다");
};

TEST_F(PortraitPageTest, OptionsDoNothingBeforeTheFirstMatte) {
    EXPECT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->itemText(0), "배경 흐림 (아웃포커스)");
    EXPECT_EQ(blur->value(), 18);
    page.load(picture());
    mode->setCurrentIndex(1);
    blur->setValue(30);
    EXPECT_TRUE(blur->isEnabled());
    // Both options were changed with a picture loaded, yet nothing is composed: there is no matte
    // to compose with.
    EXPECT_FALSE(page.result());
    EXPECT_TRUE(after->pixmap().isNull());
    EXPECT_EQ(after->text(), "결과 — [인물 배경 처리]를 누르면 여기에 나옵니다");
}

TEST_F(PortraitPageTest, MatteRecomposesLiveForEveryModeAndSaves) {
    page.load(picture());
    // The mode is set before the run to show that the first composition already uses it.
    mode->setCurrentIndex(2);  // white, chosen before the run
    b_run->click();
    EXPECT_EQ(msg->text(), "인물을 분리하는 중입니다... (몇 초 걸립니다)");
    settle();
    ASSERT_TRUE(page.matte());
    EXPECT_EQ(page.matte()->size(), cv::Size(40, 20));
    ASSERT_TRUE(page.result());
    EXPECT_EQ(msg->text(), "완료! 배경 종류·흐림 세기를 바꿔가며 확인하고 저장하세요. (사용한 모델: 인물 배경 AI 모델)");
    EXPECT_TRUE(b_save->isEnabled());
    // Strength means something only for the blur mode, so the slider is off while the background
    // is a plain colour.
    EXPECT_FALSE(blur->isEnabled());
    EXPECT_EQ(page.result()->pixel(38, 10), Color(255, 255, 255, 255));
    EXPECT_EQ(page.result()->pixel(1, 10), Color(255, 0, 0, 255));

    // No settle follows the mode changes from here on: the result is recomposed from the kept
    // matte before the call returns.
    mode->setCurrentIndex(3);
    EXPECT_EQ(page.result()->pixel(38, 10), Color(20, 20, 20, 255));
    mode->setCurrentIndex(0);
    EXPECT_TRUE(blur->isEnabled());
    // The strength was left alone while other modes were shown.
    EXPECT_EQ(blur->value(), 18);
    // The picture at strength 18, kept to compare with the one at 40.
    const Image blurred = *page.result();
    blur->setValue(40);
    EXPECT_FALSE(raster::pixels_equal(*page.result(), blurred)) << "each slider step recomposes";

    b_save->click();

    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto files = testutil::files_in(save::savedir::folder("portrait"));
    ASSERT_EQ(files.size(), 1u);
    // An opaque picture is stored without its alpha band; the pixels are the same.
    EXPECT_TRUE(raster::pixels_equal(raster::convert(raster::decode_file(files[0]), raster::Mode::RGBA),
                                     raster::convert(*page.result(), raster::Mode::RGBA)));
    EXPECT_TRUE(msg->text().startsWith("저장 완료: 인물모드_"));
}

TEST_F(PortraitPageTest, AMatteForAReplacedPictureIsDropped) {
    page.load(picture());
    b_run->click();
    // The first matte is 40 x 20 and this picture is 30 x 30, so a late matte has to be dropped
    // before any composition is tried.
    page.load(picture(30, 30));  // a matte of another size would not even compose
    settle();
    EXPECT_FALSE(page.matte());
    EXPECT_FALSE(page.result());
    EXPECT_FALSE(b_save->isEnabled());
    EXPECT_TRUE(b_run->isEnabled());
    EXPECT_TRUE(answers.boxes.empty());

    // Mode and strength survive clear and the next picture.
    mode->setCurrentIndex(1);
    page.clear();
    EXPECT_EQ(mode->currentIndex(), 1);
    page.load(picture());
    b_run->click();
    settle();
    ASSERT_TRUE(page.result());
    // The grey is the usual luma: 0.587 * 120 + 0.114 * 250 = 98.94, rounded to 99 in all three
    // channels.
    EXPECT_EQ(page.result()->pixel(38, 10), Color(99, 99, 99, 255));  // (0, 120, 250) in grey
}

TEST_F(PortraitPageTest, PixelCapHasItsOwnText) {
    // One pixel over the limit. The box opens during the click and no worker is started.
    page.load(Image(cv::Mat(1, 50'000'001, CV_8UC3, cv::Scalar::all(0)), Mode::RGB));
    b_run->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "인물 모드");
    EXPECT_EQ(answers.boxes[0].text, "이미지가 너무 큽니다. 크기를 줄인 뒤 다시 시도해 주세요.");
    EXPECT_EQ(core::jobs::alive_count(), 0u);
    page.clear();
}

// The portrait model as this page knows it, without an address to fetch it from.
core::assets::Asset portrait_model_without_address() {
    // Works on a copy, so clearing the address does not reach the asset that other code uses.
    core::assets::Asset a = core::assets::portrait_model();
    a.url.clear();
    return a;
}

// Without the portrait model, and with no address to fetch it from, the
// general model's matte stands in, and the page says so.
TEST(PortraitPageStandIn, TheGeneralModelMattesWhenThePortraitModelIsMissing) {
    PINDO_REQUIRE_REAL_ISNET();
    testutil::TempHome home;
    // This has to follow the temporary home, since the link goes into the cache folder that
    // belongs to it.
    testutil::link_real_isnet_into_cache();
    testutil::ModalAnswers answers;
    PortraitBgPage page;
    page.set_model(portrait_model_without_address());
    // If the portrait model were in the cache it would be used, and the test would say nothing
    // about the fallback.
    ASSERT_FALSE(core::assets::cached(portrait_model_without_address()));
    page.load(testutil::grace_hopper());
    page.findChild<QComboBox*>("background")->setCurrentIndex(2);  // white
    testutil::find_button(&page, "인물 배경 처리")->click();
    // The real network is far slower than the generated ones, hence two minutes instead of twenty
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 120000));
    EXPECT_TRUE(answers.boxes.empty());
    ASSERT_TRUE(page.matte());
    testutil::expect_person_matte(*page.matte());
    EXPECT_EQ(page.findChild<QLabel*>("status")->text(),
              "완료! 배경 종류·흐림 세기를 바꿔가며 확인하고 저장하세요. (사용한 모델: 배경 제거 AI 모델 (인물 전용 "
              "모델이 설치되어 있지 않아 대신 사용))");
    ASSERT_TRUE(page.result());
    EXPECT_EQ(page.result()->pixel(480, 40), Color(255, 255, 255, 255));  // the backdrop, whitened
}

// With neither model at hand, the page says how to get the general one.
TEST(PortraitPageStandIn, NeitherModelSaysHowToInstallOne) {
    // Where the general model has an address, the page would start a download instead of showing
    // the message.
    if (!core::assets::isnet_model().url.empty()) GTEST_SKIP() << "this build can download the model";
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PortraitBgPage page;
    page.set_model(portrait_model_without_address());
    page.load(picture());
    testutil::find_button(&page, "인물 배경 처리")->click();
    // The model is looked for off the GUI thread: the answer comes through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.boxes.empty(); }, 30000));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "설치되지 않음");
    EXPECT_TRUE(answers.last_text().contains("bash scripts/fetch-isnet.sh")) << answers.last_text().toStdString();
    // The box may appear while the worker is still finishing, so its end is awaited before the
    // page goes out of scope.
    EXPECT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 30000));
    EXPECT_FALSE(page.matte());
}

}  // namespace
