/*
 * Drives the real dialog through its widgets, found by object name or button text, and compares
 * what it shows and returns with direct engine calls. Settings on the first tab are previewed on a
 * small proxy, while the result is computed from the full-size base by the operation of the
 * current tab. The perspective tests send mouse events to the canvas and follow its corners into
 * the result. The last two tests cover the failure message and closing the modal loop.
 */
#include "dialogs/geometry/ui/geometry_dialog.h"

#include "engines/geometry/geometry.h"
#include "raster/convert.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

using dialogs::geometry::GeometryDialog;
namespace G = engines::geometry;

// Smooth ramps, so resampled pixels can be compared with their source position.
raster::Image photo(int w, int h) {
    // The ramps run from 0 to 255 over the whole size; the max keeps a side of one pixel from
    // dividing by zero.
    return testutil::make_image(w, h, raster::Mode::RGB, [w, h](int x, int y) {
        return raster::Color(uint8_t(x * 255 / std::max(1, w - 1)), uint8_t(y * 255 / std::max(1, h - 1)), 90);
    });
}

// Identifies the pixmap now in the preview label. An equal key means no new pixmap was set; a
// different key shows a new render even when the pixels are the same.
qint64 preview_key(const GeometryDialog& d) { return d.findChild<QLabel*>("preview")->pixmap().cacheKey(); }

TEST(GeometryDialog, TheFirstTabPreviewsAndAppliesTheStraightenAndCrop) {
    const raster::Image base = photo(1440, 1080);
    GeometryDialog d(base);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("변형 · 자르기 · 크기"));
    EXPECT_EQ(d.proxy().width(), 720);
    EXPECT_EQ(d.proxy().height(), 540);
    EXPECT_TRUE(raster::pixels_equal(d.shown(), d.proxy()));
    EXPECT_EQ(d.findChild<QLabel*>("angle_value")->text(), QStringLiteral("0°"));
    EXPECT_EQ(d.findChild<QComboBox*>("aspect")->count(), 9);
    EXPECT_EQ(d.findChild<QComboBox*>("aspect")->currentText(), QStringLiteral("자유"));

    // Untouched: the base's own size and pixels.
    EXPECT_TRUE(raster::pixels_equal(*d.result(), raster::convert(base, raster::Mode::RGBA)));

    d.findChild<QSlider*>("angle")->setValue(d.findChild<QSlider*>("angle")->minimum());
    EXPECT_EQ(d.findChild<QLabel*>("angle_value")->text(), QStringLiteral("-45°"));
    d.findChild<QSlider*>("angle")->setValue(12);
    EXPECT_EQ(d.findChild<QLabel*>("angle_value")->text(), QStringLiteral("12°"));
    d.findChild<QComboBox*>("aspect")->setCurrentIndex(2);  // 4:3
    // The preview and the result take the same steps in the same order, one from the proxy and the
    // other from the full-size base.
    EXPECT_TRUE(raster::pixels_equal(d.shown(), G::crop_ratio(G::straighten(d.proxy(), 12), G::Ratio{4, 3})));
    EXPECT_TRUE(raster::pixels_equal(*d.result(), G::crop_ratio(G::straighten(base, 12), G::Ratio{4, 3})));

    // The aspect is still at 4:3 here, yet the expected picture has no ratio crop: the circle
    // takes precedence.
    d.findChild<QCheckBox*>("circular")->setChecked(true);
    const raster::Image circle = *d.result();
    EXPECT_TRUE(raster::pixels_equal(circle, G::circular(G::straighten(base, 12))));
    EXPECT_EQ(circle.width(), circle.height());
    EXPECT_EQ(d.shown().width(), d.shown().height());
}

TEST(GeometryDialog, OnlyTheCurrentTabsOperationIsApplied) {
    const raster::Image base = photo(400, 300);
    GeometryDialog d(base);
    d.show();
    // This angle stays set while the resize tab is used, so a result that also applied it would
    // fail the comparisons below.
    d.findChild<QSlider*>("angle")->setValue(20);
    const qint64 key = preview_key(d);

    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(2);
    EXPECT_EQ(preview_key(d), key);  // other tabs leave the preview alone
    EXPECT_EQ(d.findChild<QSpinBox*>("width")->value(), 400);
    EXPECT_EQ(d.findChild<QSpinBox*>("height")->value(), 300);
    d.findChild<QSpinBox*>("width")->setValue(100);  // keep ticked: fits inside 100 x 300
    EXPECT_TRUE(raster::pixels_equal(*d.result(), G::resize_exact(base, 100, 300, true)));
    EXPECT_EQ(d.result()->width(), 100);
    EXPECT_EQ(d.result()->height(), 75);
    // Without the tick the fields are taken literally: 100 x 300 is now a stretch instead of a fit
    // to 100 x 75.
    d.findChild<QCheckBox*>("keep_ratio")->setChecked(false);
    EXPECT_EQ(d.result()->height(), 300);

    // The percent only counts once "% 적용" is pressed, and works from the image's size.
    d.findChild<QSpinBox*>("percent")->setValue(50);
    EXPECT_EQ(d.findChild<QSpinBox*>("width")->value(), 100);
    // Half of the image's 400 x 300 is 200 x 150; half of the fields' 100 x 300 would have been 50
    // x 150.
    testutil::find_button(&d, QStringLiteral("% 적용"))->click();
    EXPECT_EQ(d.findChild<QSpinBox*>("width")->value(), 200);
    EXPECT_EQ(d.findChild<QSpinBox*>("height")->value(), 150);

    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(0);  // back: rendered again from the current settings
    EXPECT_NE(preview_key(d), key);
    EXPECT_TRUE(raster::pixels_equal(d.shown(), G::straighten(d.proxy(), 20)));
}

TEST(GeometryDialog, ResizeFieldsStopAtTwelveThousand) {
    // Each field is limited separately, so the height stays 4 although the width is cut.
    GeometryDialog wide(raster::Image(13000, 4, raster::Mode::RGBA));
    EXPECT_EQ(wide.findChild<QSpinBox*>("width")->value(), 12000);
    EXPECT_EQ(wide.findChild<QSpinBox*>("height")->value(), 4);

    GeometryDialog d(raster::Image(4000, 3000, raster::Mode::RGB));
    d.findChild<QSpinBox*>("percent")->setValue(400);
    testutil::find_button(&d, QStringLiteral("% 적용"))->click();
    EXPECT_EQ(d.findChild<QSpinBox*>("width")->value(), 12000);
    EXPECT_EQ(d.findChild<QSpinBox*>("height")->value(), 12000);
}

TEST(GeometryDialog, PerspectiveFlattensTheDraggedCorners) {
    const raster::Image base = photo(1000, 3001);  // proxy 239 x 720
    GeometryDialog d(base);
    // The canvas gets its size from the layout, and it is visible only when the dialog is shown
    // and its tab is current. Both must come before the mouse positions are worked out.
    d.resize(900, 900);
    d.show();
    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
    auto* canvas = d.findChild<dialogs::geometry::PerspCanvas*>("perspective");
    ASSERT_TRUE(canvas->isVisible());

    // Untouched: the region inside the inset corners.
    const raster::Image inset = *d.result();
    // The corners start 12 % in from each edge, which leaves 76 %: 760 of 1000 and about 2280 of
    // 3001.
    EXPECT_NEAR(inset.width(), 760, 1);  // truncated edge lengths
    EXPECT_NEAR(inset.height(), 0.76 * 3001, 1);
    // The first result pixel comes from the top-left corner, 12 % of 1000 and of 3001, or about
    // (120, 360). The tolerance allows for resampling.
    const raster::Color tl = inset.pixel(0, 0), want = base.pixel(120, 360);
    EXPECT_NEAR(tl.r, want.r, 2);
    EXPECT_NEAR(tl.g, want.g, 2);

    // Drag the bottom-right corner to the picture's corner, past its edge.
    const auto& cc = canvas->state();
    const auto f = cc.fit(canvas->width(), canvas->height());
    const G::Pt br = cc.i2w(f, cc.corners[2].x, cc.corners[2].y);
    // Five pixels off the corner on both axes is still within the catch area, so the grab needs no
    // exact hit.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(int(br.x) + 5, int(br.y) - 5));
    ASSERT_EQ(cc.drag(), 2);
    // The widget's last pixel lies in the margin outside the drawn picture, so the corner has to
    // be clamped to (239, 720).
    QTest::mouseMove(canvas, QPoint(canvas->width() - 1, canvas->height() - 1));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(canvas->width() - 1, canvas->height() - 1));
    EXPECT_FALSE(cc.drag());
    EXPECT_DOUBLE_EQ(cc.corners[2].x, 239);
    EXPECT_DOUBLE_EQ(cc.corners[2].y, 720);
    const G::Quad q = canvas->base_corners(base);
    EXPECT_NEAR(q[2].x, 1000, 1e-9);
    EXPECT_NEAR(q[2].y, 3001, 1e-9);  // not below the image
    // The corners are in full-image units by now and are applied to the base, not the proxy.
    EXPECT_TRUE(raster::pixels_equal(*d.result(), G::perspective(d.base(), q)));

    // Other tabs keep the corners.
    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(0);
    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(cc.corners[2].x, 239);
}

TEST(GeometryDialog, ADegeneratePerspectiveIsReportedNotApplied) {
    // Has to exist before result() is called, because the failure opens a modal box, whose title
    // and text are read from here afterwards.
    testutil::ModalAnswers answers;
    GeometryDialog d(photo(300, 200));
    d.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
    // Four equal corners enclose no area, so there is no region to flatten. They are written
    // straight into the canvas state, without mouse events.
    for (auto& c : d.findChild<dialogs::geometry::PerspCanvas*>("perspective")->state().corners) c = {50, 40};
    EXPECT_FALSE(d.result());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("변형 · 자르기 · 크기"));
    EXPECT_TRUE(answers.boxes[0].text.startsWith(QStringLiteral("적용할 수 없습니다.\n")));
}

TEST(GeometryDialog, ButtonsEndTheModalLoop) {
    GeometryDialog d(photo(64, 48));
    // exec() blocks until the dialog closes, so the click is queued first and runs once the loop
    // has started.
    QTimer::singleShot(0, &d, [&] { testutil::find_button(&d, QStringLiteral("취소"))->click(); });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &d, [&] { testutil::find_button(&d, QStringLiteral("적용"))->click(); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(d.result());  // still callable after closing
}

}  // namespace
