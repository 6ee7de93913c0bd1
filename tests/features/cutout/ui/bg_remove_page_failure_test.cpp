// A model of the wrong shape, in a program of its own: the process's one
// session is the first model it loads.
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

TEST(BgRemovePageFailureTest, AModelOfTheWrongShapeFailsAndKeepsThePageUsable) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    testutil::write_matte_model(core::assets::cache_dir() / "flat.onnx", "flat", "1024");
    features::cutout::BgRemovePage page;
    page.set_model({.filename = "flat.onnx"});
    page.load(raster::Image(20, 10, raster::Mode::RGB, raster::Color(1, 2, 3)));
    testutil::find_button(&page, "배경 제거")->click();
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

}  // namespace
