/*
 * Exercises the advertisement card and the throttle that decides when it may appear. The throttle
 * test passes its own clock readings to maybe_show, and the dialog tests build the card directly
 * and drive its timer, mouse and keyboard by hand, so none of them waits for real time. The last
 * test runs the whole path instead: a closed "saved" notice leads to a card drawn from the shared
 * pool, under the real clock. A modal card blocks its caller, so whatever closes it must be set up
 * beforehand.
 */
#include "promotions/ui/ad_interstitial.h"

#include "support/gui_util.h"
#include "widgets/qt_helpers.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using promotions::affiliate::Ad;
using promotions::affiliate::Affiliate;
using namespace promotions::ad_interstitial;

namespace {

// Closes the next advertisement card and counts it.
struct CardCloser {
    int shown = 0;
    // Call before each showing that is expected. The callback keeps a pointer to this object, so
    // the closer must outlive the modal it waits for.
    void arm() {
        testutil::on_next_modal([this](QWidget* w) {
            // Matched by the full class name in Qt's meta-object data, as a string: after a rename
            // this still compiles, but the count stays at 0.
            if (w->inherits("promotions::ad_interstitial::AdInterstitialDialog")) ++shown;
            static_cast<QDialog*>(w)->reject();
        });
    }
};

// Has no image, so the card falls back to the cart emoji; the source selects the wording of the
// button.
Ad sample() { return Ad{.source = "naver", .product = "거치대", .price = 24900, .url = "https://shop.example/stand"}; }

}  // namespace

TEST(AdInterstitial, AtMostOncePer30SecondsFromTheShowing) {
    testutil::TempHome home;
    Affiliate empty(Affiliate::Items{});
    Affiliate pool(Affiliate::Items{sample()});
    ShowThrottle throttle;
    CardCloser closer;

    // An empty pool shows nothing and starts no interval.
    EXPECT_FALSE(promotions::ad_interstitial::detail::maybe_show(nullptr, empty, throttle, 5.0));
    closer.arm();
    // Same reading as the empty-pool call above: had that one started an interval, this would be
    // refused.
    EXPECT_TRUE(promotions::ad_interstitial::detail::maybe_show(nullptr, pool, throttle,
                                                                5.0));  // the first call, whatever the clock reads
    EXPECT_EQ(closer.shown, 1);
    // 34.9 - 5.0 = 29.9 s, just short of the interval.
    EXPECT_FALSE(promotions::ad_interstitial::detail::maybe_show(nullptr, pool, throttle, 34.9));
    closer.arm();
    // 35.0 - 5.0 is exactly 30 s, and the bound is inclusive.
    EXPECT_TRUE(promotions::ad_interstitial::detail::maybe_show(nullptr, pool, throttle, 35.0));
    EXPECT_EQ(closer.shown, 2);
    // Counted from the second showing, only 1 s has passed; counted from the first it would be 31
    // s and a card would open.
    EXPECT_FALSE(promotions::ad_interstitial::detail::maybe_show(nullptr, pool, throttle, 36.0));
    // The real clock is monotonic seconds.
    const double a = promotions::ad_interstitial::detail::monotonic_now();
    // Equal readings are allowed, as two calls may fall within one clock step.
    EXPECT_LE(a, promotions::ad_interstitial::detail::monotonic_now());
}

TEST(AdInterstitial, CountdownThenAClearCloseButton) {
    testutil::TempHome home;
    AdInterstitialDialog dlg(nullptr, sample());
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.size(), QSize(430, 590));
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "close")->text(), "3");
    EXPECT_FALSE(testutil::named<QPushButton>(dlg, "close")->isEnabled());
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "close")->size(), QSize(70, 30));
    // Each firing stands for one tick: 3, 2, 1, and the third one enables the button.
    testutil::fire(testutil::named<QTimer>(dlg, "countdown"));
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "close")->text(), "2");
    testutil::fire(testutil::named<QTimer>(dlg, "countdown"));
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "close")->text(), "1");
    EXPECT_FALSE(testutil::named<QPushButton>(dlg, "close")->isEnabled());
    testutil::fire(testutil::named<QTimer>(dlg, "countdown"));
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "close")->text(), "✕ 닫기");
    EXPECT_TRUE(testutil::named<QPushButton>(dlg, "close")->isEnabled());
    EXPECT_EQ(testutil::named<QPushButton>(dlg, "cta")->text(), "네이버 최저가 보기   →");
    QStringList texts;
    // The search is recursive and the checks ignore order, so labels may move within the layout
    // without breaking this.
    for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("광고 · AD"));
    EXPECT_TRUE(texts.contains("거치대"));
    EXPECT_TRUE(texts.contains("24,900원"));
    EXPECT_TRUE(texts.contains("🛒"));
    EXPECT_TRUE(texts.contains(
        "이 광고는 쿠팡·네이버 파트너스 활동의 일환으로, 구매 시 운영자가 일정액의 수수료를 받을 수 있습니다."));
}

TEST(AdInterstitial, OpensFromTheProductAreaAndTheButtonOnly) {
    testutil::TempHome home;
    // Shared by all the blocks below, so its counts add up: 1 after the product area, 2 after the
    // button, still 2 after Esc.
    testutil::UrlRecorder urls;
    {
        AdInterstitialDialog dlg(nullptr, sample());
        dlg.show();
        // The other buttons go first, because a left click ends the dialog.
        QTest::mouseClick(testutil::named<QWidget>(dlg, "product"), Qt::RightButton);
        QTest::mouseClick(testutil::named<QWidget>(dlg, "product"), Qt::MiddleButton);
        EXPECT_TRUE(urls.urls.empty());
        EXPECT_TRUE(dlg.isVisible());
        QTest::mouseClick(testutil::named<QWidget>(dlg, "product"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(urls.urls.size(), 1u);
        EXPECT_EQ(urls.urls[0].toString(), "https://shop.example/stand");
    }
    {
        AdInterstitialDialog dlg(nullptr, sample());
        dlg.show();
        QTest::mouseClick(testutil::named<QPushButton>(dlg, "cta"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(urls.urls.size(), 2u);
    }
    {
        // Esc closes at any time, without opening anything.
        AdInterstitialDialog dlg(nullptr, sample());
        dlg.show();
        // No tick has been fired here, so Esc is tried while the countdown still stands at its
        // start.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(urls.urls.size(), 2u);
    }
    {
        // Without a name: "추천 상품"; without captions: no caption line.
        AdInterstitialDialog dlg(nullptr, Ad{.url = "https://shop.example/n"});
        QStringList texts;
        for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains("추천 상품"));
        EXPECT_EQ(dlg.findChild<QLabel*>("AdCaption"), nullptr);
        // An empty source gives the neutral wording, without a shop's name.
        EXPECT_EQ(testutil::named<QPushButton>(dlg, "cta")->text(), "최저가 확인   →");
    }
}

// Subscribed to the widget kit's "saved" notices, a card follows the first
// closed notice (the shipped sample catalogue is the pool) and not the next
// one within 30 s; subscribing twice still shows one card.
TEST(AdInterstitial, FollowsTheSavedNotices) {
    testutil::TempHome home;
    // The shared pool reads its catalogue on a job and announces it.
    Affiliate& pool = promotions::affiliate::shared();
    // The shared pool lives as long as the process and may be loaded already; waiting for another
    // announcement could then run into the timeout.
    if (!pool.has()) {
        QSignalSpy loaded(&pool, &Affiliate::changed);
        ASSERT_TRUE(loaded.wait(20000));
    }
    follow_saved_notices();
    follow_saved_notices();
    int cards = 0;
    // A repeating timer, since one call brings up two modals in turn, the notice and then the
    // card. It keeps firing inside their nested event loops and rejects whichever is active,
    // counting only cards.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (w->inherits("promotions::ad_interstitial::AdInterstitialDialog")) ++cards;
        static_cast<QDialog*>(w)->reject();
    });
    closer.start(10);
    widgets::qt_helpers::saved_dialog(nullptr, "/some/folder/result.png");
    EXPECT_EQ(cards, 1);
    // Follows within moments on the real clock, so the interval begun by the first card still
    // holds.
    widgets::qt_helpers::saved_dialog(nullptr, "/some/folder/result.png");
    EXPECT_EQ(cards, 1);
}
