// A model of the wrong shape in the asset cache: the page reports the failure
// and stays usable.
#include "features/cutout/ui/bg_remove_page.h"

#include "core/jobs.h"
#include "support/gui_util.h"
#include "support/matte_models.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// A page whose model has the wrong shape, with a picture in and its run started.
struct BgRemovePageFailureTest : ::testing::Test {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    features::cutout::BgRemovePage page;
    BgRemovePageFailureTest() {
        testutil::write_matte_model(core::assets::cache_dir() / "flat.onnx", "flat", "1024");
        page.set_model({.filename = "flat.onnx"});
        page.load(raster::Image(20, 10, raster::Mode::RGB, raster::Color(1, 2, 3)));
        testutil::find_button(&page, "배경 제거")->click();
    }
};

TEST_F(BgRemovePageFailureTest, AModelOfTheWrongShapeFailsAndKeepsThePageUsable) {
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "배경 제거 실패");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("처리하지 못했습니다.\nraster::Error: "))
        << answers.boxes[0].text.toStdString();
    EXPECT_TRUE(answers.boxes[0].text.contains("1x3"));
    EXPECT_TRUE(page.findChild<QLabel*>("status")->text().isEmpty());
    EXPECT_TRUE(testutil::find_button(&page, "배경 제거")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("save")->isEnabled());
}

// A run that fails for a picture replaced while it ran shows no failure over
// the new picture; the page is ready for the new one.
TEST_F(BgRemovePageFailureTest, AFailureForAReplacedPictureIsDropped) {
    // Once the worker runs, the picture is replaced, as a drop would while busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.running(); }, 20000));
    page.load(raster::Image(16, 16, raster::Mode::RGB, raster::Color(9, 9, 9)));
    ASSERT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 20000));
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(page.findChild<QLabel*>("status")->text(), "이미지를 불러왔습니다. [배경 제거]를 누르세요.");
    EXPECT_TRUE(testutil::find_button(&page, "배경 제거")->isEnabled());
    EXPECT_EQ(page.image()->size(), cv::Size(16, 16));
}

}  // namespace
