// Where the covered screen lies in the picture a capture took, for desktops
// of several screens at mixed scales, and the selection mapped onto it.
#include "features/paste_save/capture.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>

#include <vector>

using features::paste_save::capture::ShotLayout;

namespace {

struct Screen {
    QRect logical;  // in the desktop's logical coordinates
    double scale;
};

// The portal's picture of the desktop as a compositor draws it: every screen's
// logical area at one ratio, the highest scale, each pixel naming the logical
// point it shows (red and green: x and y within its screen, blue: the screen).
QImage desktop_picture(const std::vector<Screen>& screens, double ratio) {
    QRect area;
    for (const Screen& s : screens) area = area.united(s.logical);
    QImage img(int(area.width() * ratio), int(area.height() * ratio), QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QPoint p(area.x() + int(x / ratio), area.y() + int(y / ratio));
            for (size_t i = 0; i < screens.size(); ++i)
                if (screens[i].logical.contains(p)) {
                    const QPoint in = p - screens[i].logical.topLeft();
                    img.setPixel(x, y, qRgb(in.x() % 256, in.y() % 256, 100 + int(i)));
                }
        }
    return img;
}

std::vector<QRect> geometries(const std::vector<Screen>& screens) {
    std::vector<QRect> out;
    for (const Screen& s : screens) out.push_back(s.logical);
    return out;
}

}  // namespace

// A 400 x 300 drag on the primary screen: the picture's pixels that show just
// that, in every arrangement, scale and position of a second screen.
TEST(ShotLayout, SelectionOnTheDesktopPictureOfTwoScreens) {
    const QRect primary(0, 0, 480, 360);
    struct Case {
        const char* what;
        Screen other;
        double primary_scale;
        double ratio;           // the picture's pixels per logical unit
        QRect expected_screen;  // the primary screen's part of the picture
    };
    const Case cases[] = {
        {"second screen right, primary at scale 2", {{480, 0, 640, 480}, 1.0}, 2.0, 2.0, {0, 0, 960, 720}},
        {"second screen left and higher, at scale 2", {{-640, -100, 640, 480}, 2.0}, 1.0, 2.0, {1280, 200, 960, 720}},
        {"second screen above", {{100, -480, 640, 480}, 1.0}, 1.0, 1.0, {0, 480, 480, 360}},
        {"second screen below right, fractional 1.5", {{480, 360, 320, 240}, 1.5}, 1.0, 1.5, {0, 0, 720, 540}},
    };
    const QRect drag(40, 30, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Screen> screens = {{primary, c.primary_scale}, c.other};
        const QImage picture = desktop_picture(screens, c.ratio);
        const ShotLayout layout(geometries(screens), primary, picture.size(), true);
        ASSERT_TRUE(layout.valid());
        EXPECT_EQ(layout.screen_in_picture(), c.expected_screen);

        const QRect cut = layout.to_picture(drag);
        EXPECT_EQ(cut.size(), QSize(int(400 * c.ratio), int(300 * c.ratio)));
        const QImage part = picture.copy(cut);
        // The primary screen's points (40, 30) to (439, 329), nothing of the other screen.
        EXPECT_EQ(QColor(part.pixel(0, 0)), QColor(40, 30, 100));
        EXPECT_EQ(QColor(part.pixel(part.width() - 1, part.height() - 1)), QColor(439 % 256, 329 % 256, 100));
        const QImage screen_part = picture.copy(layout.screen_in_picture());
        EXPECT_EQ(QColor(screen_part.pixel(0, 0)), QColor(0, 0, 100));
        EXPECT_EQ(QColor(screen_part.pixel(screen_part.width() - 1, screen_part.height() - 1)),
                  QColor(479 % 256, 359 % 256, 100));
    }
}

// A selection that runs past the screen's edge keeps to the screen's part;
// a picture of the screen alone (a grab) maps at the screen's own ratio; a
// picture of nothing maps nowhere.
TEST(ShotLayout, EdgesGrabsAndEmptyPictures) {
    const std::vector<QRect> screens = {{0, 0, 480, 360}, {480, 0, 640, 480}};
    const ShotLayout desktop(screens, screens[0], QSize(2240, 960), true);
    EXPECT_EQ(desktop.to_picture(QRect(400, 300, 200, 200)), QRect(800, 600, 160, 120));
    EXPECT_TRUE(desktop.to_picture(QRect(500, 10, 50, 50)).isEmpty());

    const ShotLayout grab(screens, screens[0], QSize(960, 720), false);
    EXPECT_EQ(grab.screen_in_picture(), QRect(0, 0, 960, 720));
    EXPECT_EQ(grab.to_picture(QRect(40, 30, 400, 300)), QRect(80, 60, 800, 600));

    // One screen: the portal's picture and a grab are the same.
    const ShotLayout alone({{0, 0, 480, 360}}, {0, 0, 480, 360}, QSize(480, 360), true);
    EXPECT_EQ(alone.to_picture(QRect(1, 1, 400, 300)), QRect(1, 1, 400, 300));

    EXPECT_FALSE(ShotLayout(screens, screens[0], QSize(), true).valid());
    EXPECT_TRUE(ShotLayout(screens, screens[0], QSize(), true).to_picture(QRect(0, 0, 10, 10)).isEmpty());
}
