#include "features/cutout/ui/portrait_page.h"

#include "core/jobs.h"
#include "raster/codec.h"
#include "save/savedir.h"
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
    return testutil::make_image(w, h, Mode::RGB,
                                [w](int x, int) { return x < w / 2 ? Color(255, 0, 0) : Color(0, 120, 250); });
}

class PortraitPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::write_matte_model(core::assets::cache_dir() / "test-modnet.onnx", "modnet", "nchw");
        page.model = {.filename = "test-modnet.onnx"};
    }
    static void settle() {
        ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    }

    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PortraitBgPage page;
};

TEST_F(PortraitPageTest, OptionsDoNothingBeforeTheFirstMatte) {
    EXPECT_EQ(page.mode->count(), 4);
    EXPECT_EQ(page.mode->itemText(0), "배경 흐림 (아웃포커스)");
    EXPECT_EQ(page.blur->value(), 18);
    page._set_image(picture());
    page.mode->setCurrentIndex(1);
    page.blur->setValue(30);
    EXPECT_TRUE(page.blur->isEnabled());
    EXPECT_FALSE(page._out);
    EXPECT_TRUE(page.after->pixmap().isNull());
    EXPECT_EQ(page.after->text(), "결과 — [인물 배경 처리]를 누르면 여기에 나옵니다");
}

TEST_F(PortraitPageTest, MatteRecomposesLiveForEveryModeAndSaves) {
    page._set_image(picture());
    page.mode->setCurrentIndex(2);  // white, chosen before the run
    page._run();
    EXPECT_EQ(page.msg->text(), "인물을 분리하는 중입니다... (몇 초 걸립니다)");
    settle();
    ASSERT_TRUE(page._matte);
    EXPECT_EQ(page._matte->size(), cv::Size(40, 20));
    ASSERT_TRUE(page._out);
    EXPECT_EQ(page.msg->text(), "완료! 배경 종류·흐림 세기를 바꿔가며 확인하고 저장하세요. (사용한 모델: 인물 배경 AI 모델)");
    EXPECT_TRUE(page.b_save->isEnabled());
    EXPECT_FALSE(page.blur->isEnabled());
    EXPECT_EQ(page._out->pixel(38, 10), Color(255, 255, 255, 255));
    EXPECT_EQ(page._out->pixel(1, 10), Color(255, 0, 0, 255));

    page.mode->setCurrentIndex(3);
    EXPECT_EQ(page._out->pixel(38, 10), Color(20, 20, 20, 255));
    page.mode->setCurrentIndex(0);
    EXPECT_TRUE(page.blur->isEnabled());
    EXPECT_EQ(page.blur->value(), 18);
    const Image blurred = *page._out;
    page.blur->setValue(40);
    EXPECT_FALSE(raster::pixels_equal(*page._out, blurred)) << "each slider step recomposes";

    page._save();
    const auto files = testutil::files_in(core::paths::to_path_utf8(save::savedir::folder("portrait")));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(raster::pixels_equal(raster::decode_file(files[0]), *page._out));
    EXPECT_TRUE(page.msg->text().startsWith("저장 완료: 인물모드_"));
}

TEST_F(PortraitPageTest, AMatteForAReplacedPictureIsDropped) {
    page._set_image(picture());
    page._run();
    page._set_image(picture(30, 30));  // a matte of another size would not even compose
    settle();
    EXPECT_FALSE(page._matte);
    EXPECT_FALSE(page._out);
    EXPECT_FALSE(page.b_save->isEnabled());
    EXPECT_TRUE(page.b_run->isEnabled());
    EXPECT_TRUE(answers.boxes.empty());

    // Mode and strength survive clear and the next picture.
    page.mode->setCurrentIndex(1);
    page.clear();
    EXPECT_EQ(page.mode->currentIndex(), 1);
    page._set_image(picture());
    page._run();
    settle();
    ASSERT_TRUE(page._out);
    EXPECT_EQ(page._out->pixel(38, 10), Color(99, 99, 99, 255));  // (0, 120, 250) in grey
}

TEST_F(PortraitPageTest, PixelCapHasItsOwnText) {
    page._image = Image(cv::Mat(1, 50'000'001, CV_8UC3, cv::Scalar::all(0)), Mode::RGB);
    page._run();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "인물 모드");
    EXPECT_EQ(answers.boxes[0].text, "이미지가 너무 큽니다. 크기를 줄인 뒤 다시 시도해 주세요.");
    EXPECT_EQ(core::jobs::alive_count(), 0u);
    page._image.reset();
}

// Without the portrait model, and with no address to fetch it from, the
// general model's matte stands in, and the page says so.
TEST(PortraitPageStandIn, TheGeneralModelMattesWhenThePortraitModelIsMissing) {
    PINDO_REQUIRE_REAL_ISNET();
    testutil::TempHome home;
    testutil::link_real_isnet_into_cache();
    testutil::ModalAnswers answers;
    PortraitBgPage page;
    page.model.url.clear();
    ASSERT_FALSE(core::assets::cached(page.model));
    page._set_image(testutil::grace_hopper());
    page.mode->setCurrentIndex(2);  // white
    page._run();
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 120000));
    EXPECT_TRUE(answers.boxes.empty());
    ASSERT_TRUE(page._matte);
    testutil::expect_person_matte(*page._matte);
    EXPECT_EQ(page.msg->text(),
              "완료! 배경 종류·흐림 세기를 바꿔가며 확인하고 저장하세요. (사용한 모델: 배경 제거 AI 모델 (인물 전용 "
              "모델이 설치되어 있지 않아 대신 사용))");
    ASSERT_TRUE(page._out);
    EXPECT_EQ(page._out->pixel(480, 40), Color(255, 255, 255, 255));  // the backdrop, whitened
}

// With neither model at hand, the page says how to get the general one.
TEST(PortraitPageStandIn, NeitherModelSaysHowToInstallOne) {
    if (!core::assets::isnet_model().url.empty()) GTEST_SKIP() << "this build can download the model";
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PortraitBgPage page;
    page.model.url.clear();
    page._set_image(picture());
    page._run();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "설치되지 않음");
    EXPECT_TRUE(answers.last_text().contains("bash scripts/fetch-isnet.sh")) << answers.last_text().toStdString();
    EXPECT_EQ(core::jobs::alive_count(), 0);
    EXPECT_FALSE(page._matte);
}

}  // namespace
