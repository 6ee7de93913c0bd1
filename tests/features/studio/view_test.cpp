/*
 * Checks the studio view's zoom and offset arithmetic with plain numbers, without any window.
 * Fitting sets the zoom and offsets, zooming then changes them around an anchor point, and the two
 * mapping calls convert between image and widget coordinates from that same state.
 */
#include "features/studio/view.h"

#include <gtest/gtest.h>

using namespace features::studio;

TEST(StudioView, FitCentresAndNeverEnlarges) {
    struct Case {
        double W, H;
        int w, h;
        double zoom, offx, offy;
        std::string status;
    };
    // In the second row height decides: (700 - 20) / 3000 = 0.2267 is less than (1000 - 20) / 4000
    // = 0.245, so 10 pixels stay free above and below.
    const Case cases[] = {
        {1000, 700, 300, 200, 1.0, 350, 250, "100%  ·  300×200"},
        {1000, 700, 4000, 3000, 680.0 / 3000, (1000 - 4000 * (680.0 / 3000)) / 2, 10, "22%  ·  4000×3000"},
        {600, 400, 20000, 20000, 0.02, 100, 0, "2%  ·  20000×20000"},  // 0.019 raised to the floor
    };
    for (const Case& c : cases) {
        StudioView v;
        v.fit(c.W, c.H, c.w, c.h);
        EXPECT_DOUBLE_EQ(v.zoom, c.zoom) << c.w;
        EXPECT_NEAR(v.offx, c.offx, 1e-9) << c.w;
        EXPECT_NEAR(v.offy, c.offy, 1e-9) << c.w;
        EXPECT_EQ(zoom_status(v.zoom, c.w, c.h), c.status);
    }
}

TEST(StudioView, ZoomClampsAndKeepsTheAnchor) {
    StudioView v;
    v.fit(600, 400, 20000, 20000);
    v.zoom_to(v.zoom * BUTTON_STEP, 300, 200);
    EXPECT_DOUBLE_EQ(v.zoom, 0.05);  // 0.025 raised to the zoom floor
    v.zoom_to(v.zoom / BUTTON_STEP, 300, 200);
    EXPECT_DOUBLE_EQ(v.zoom, 0.05);
    // 12.8 times the 1.25 step lands exactly on the ceiling of 16, so only the next step shows the
    // clamp.
    v.zoom = 12.8;
    v.zoom_to(v.zoom * BUTTON_STEP, 0, 0);
    EXPECT_DOUBLE_EQ(v.zoom, 16.0);
    v.zoom_to(v.zoom * BUTTON_STEP, 0, 0);
    EXPECT_DOUBLE_EQ(v.zoom, 16.0);

    StudioView a;
    a.zoom = 0.37;
    a.offx = -12.5;
    a.offy = 40.25;
    // The image point under the cursor is taken before zooming and must map back to the same
    // widget position afterwards.
    const PointF under = a.w2i(123.0, 456.0);
    a.zoom_to(a.zoom * wheel_factor(120), 123.0, 456.0);
    const PointF back = a.i2w(under.x, under.y);
    EXPECT_NEAR(back.x, 123.0, 1e-9);
    EXPECT_NEAR(back.y, 456.0, 1e-9);
}

TEST(StudioView, WheelStepsAndStatus) {
    StudioView v;
    v.zoom_to(1.0 * wheel_factor(120), 10, 10);
    EXPECT_EQ(zoom_status(v.zoom, 4000, 3000), "114%  ·  4000×3000");  // 114.99999999999999 truncated
    StudioView d;
    d.zoom_to(1.0 * wheel_factor(-120), 10, 10);
    EXPECT_EQ(zoom_status(d.zoom, 4000, 3000), "86%  ·  4000×3000");
    EXPECT_EQ(wheel_factor(0), WHEEL_OUT);  // a horizontal scroll steps out
}

TEST(StudioView, MappingRoundTrips) {
    StudioView v;
    v.zoom = 2.5;
    v.offx = 17.25;
    v.offy = -3.5;
    const PointF w = v.i2w(10.2, -4.0);
    EXPECT_DOUBLE_EQ(w.x, 10.2 * 2.5 + 17.25);
    EXPECT_DOUBLE_EQ(w.y, -4.0 * 2.5 - 3.5);
    const PointF i = v.w2i(w.x, w.y);
    EXPECT_NEAR(i.x, 10.2, 1e-12);
    EXPECT_NEAR(i.y, -4.0, 1e-12);
}
