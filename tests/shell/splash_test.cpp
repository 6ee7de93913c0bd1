#include "shell/splash.h"

#include "widgets/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using shell::splash::ChallengeSplash;

TEST(Splash, DefaultsAndLook) {
    ChallengeSplash s;
    EXPECT_EQ(s.badge_label()->text(), "🎁 블로그 체험단 전용 프로그램");
    EXPECT_EQ(s.message_label()->text(), "캡처 한 번으로 블로그 이미지 완성 — 설치도 사용도 100% 무료");
    EXPECT_EQ(s.version_label()->text(), "v0.1.51");
    EXPECT_TRUE(s.badge_label()->wordWrap());
    EXPECT_TRUE(s.message_label()->wordWrap());
    EXPECT_FALSE(s.version_label()->wordWrap());
    EXPECT_EQ(s.windowFlags() & ~Qt::Window, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(s.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(s.minimumSize(), QSize(460, 300));
    EXPECT_EQ(s.maximumSize(), QSize(460, 300));
    EXPECT_EQ(s.parent(), nullptr);

    // The shipped logo, fitted into 88 x 88.
    const QPixmap logo = s.logo_label()->pixmap();
    ASSERT_FALSE(logo.isNull());
    EXPECT_LE(logo.width(), 88);
    EXPECT_LE(logo.height(), 88);
    EXPECT_TRUE(logo.width() == 88 || logo.height() == 88);
    EXPECT_TRUE(s.name_label()->text().contains(">Tolvi</span>"));
    EXPECT_TRUE(s.name_label()->text().contains("> Pindo</span>"));
    EXPECT_TRUE(s.name_label()->text().contains(widgets::theme::PRIMARY_LIGHT));

    // A long badge wraps onto further lines inside the 380-px content width.
    ChallengeSplash wrapped(3200, {}, QString("체험단 전용 프로그램 ").repeated(6), "짧은 문장");
    wrapped.show();
    QApplication::processEvents();
    EXPECT_LE(wrapped.badge_label()->width(), 380);
    EXPECT_GT(wrapped.badge_label()->heightForWidth(380), wrapped.badge_label()->fontMetrics().height() + 10);
}

TEST(Splash, PaintsARoundedDarkFace) {
    ChallengeSplash s;
    s.show();
    QApplication::processEvents();
    const QImage img = s.grab().toImage();
    ASSERT_EQ(img.size(), QSize(460, 300));
    for (QPoint corner : {QPoint(0, 0), QPoint(459, 0), QPoint(0, 299), QPoint(459, 299), QPoint(2, 2)})
        EXPECT_EQ(qAlpha(img.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(img.pixelColor(10, 150), QColor("#0B1220"));
    const QColor edge = img.pixelColor(230, 0);  // the one-pixel teal outline
    EXPECT_GT(edge.green(), edge.red() + 20);
}

TEST(Splash, ClosesAfterItsTimeThenCallsBack) {
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    bool visible_at_call = true;
    qint64 at = 0;
    ChallengeSplash* self = nullptr;
    ChallengeSplash s(300, [&]() {
        ++calls;
        at = clock.elapsed();
        visible_at_call = self->isVisible();
    });
    self = &s;
    s.show();

    // Neither clicks nor keys end it early. (A machine stalled past its time
    // may have ended it already: that says nothing about the clicks.)
    QTest::mouseClick(&s, Qt::LeftButton);
    QTest::keyClick(&s, Qt::Key_Escape);
    QApplication::processEvents();
    if (clock.elapsed() < 300) {
        EXPECT_TRUE(s.isVisible());
        EXPECT_EQ(calls, 0);
    }

    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    EXPECT_GE(at, 300);
    EXPECT_FALSE(visible_at_call);  // closed before the callback runs
    // Its one timer has fired; nothing left in the queue calls it again.
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(Splash, EdgeTimings) {
    int calls = 0;
    {
        // Zero: done as soon as the event loop runs.
        ChallengeSplash s(0, [&]() { ++calls; });
        s.show();
        EXPECT_EQ(calls, 0);
        QApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(s.isVisible());
    }
    {
        // Closed by other means first: the callback still runs once when the time is up.
        ChallengeSplash s(100, [&]() { ++calls; });
        s.show();
        s.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 10000));
        QApplication::processEvents();
        EXPECT_EQ(calls, 2);
    }
    {
        // Without a callback it only closes.
        ChallengeSplash s(50);
        s.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s.isVisible(); }, 10000));
    }
}
