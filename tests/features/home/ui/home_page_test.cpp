/*
 * Builds the home page with chosen shortcuts, an empty advertisement pool and a chosen challenge
 * address, then inspects the finished widget tree and layout order. Shortcut clicks are followed
 * through the page's callback. The challenge card is followed through both its sources: a picture
 * already in the cache when the page is built, and one fetched from a local server, which appears
 * only after the fetch has ended and the page's og_reload timer has fired.
 */
#include "features/home/ui/home_page.h"

#include "features/home/home.h"
#include "promotions/challenge.h"
#include "promotions/ui/home_ad_card.h"
#include "support/http_server.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>

using features::home::HomePage;
using core::page_table::Shortcut;

namespace {

// The grid that holds the quick-start buttons.
QGridLayout* quick_grid(HomePage& page) {
    // An empty grid is accepted too, and that check must come first because itemAt(0) is null when
    // there are no items. Otherwise the grid is recognised by a push button as its first item;
    // callers must handle null when none matches.
    for (QGridLayout* g : page.findChildren<QGridLayout*>())
        if (g->count() == 0 || qobject_cast<QPushButton*>(g->itemAt(0)->widget())) return g;
    return nullptr;
}

}  // namespace

TEST(HomePage, ShortcutGridThreeAButtonEachBoundToItsOwnPage) {
    std::vector<int> went;
    std::vector<Shortcut> rows;
    // All seven entries share one icon and label, so the page number is the only thing that tells
    // them apart. A button bound to the wrong entry would show up in the list of visited pages.
    for (int i = 0; i < 7; ++i) rows.push_back({"🖼", "칸", 20 + i});
    promotions::affiliate::Affiliate pool(promotions::affiliate::Affiliate::Items{});
    HomePage page([&](int i) { went.push_back(i); }, pool, rows);
    QGridLayout* g = quick_grid(page);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->count(), 7);
    for (int i = 0; i < 7; ++i) {
        int r, c, rs, cs;
        g->getItemPosition(g->indexOf(g->itemAt(i)->widget()), &r, &c, &rs, &cs);
        // Rows fill from the left, three to a row: index 5 lands in row 1, column 2, and index 6
        // starts row 2 at column 0.
        EXPECT_EQ(r, i / 3);
        EXPECT_EQ(c, i % 3);
        auto* b = qobject_cast<QPushButton*>(g->itemAt(i)->widget());
        EXPECT_EQ(b->text(), "🖼  칸");
        EXPECT_EQ(b->minimumHeight(), 52);
        b->click();
    }
    // click() calls the handler before it returns, so the pages are already recorded in click
    // order and no event loop is needed.
    EXPECT_EQ(went, (std::vector<int>{20, 21, 22, 23, 24, 25, 26}));

    // The column scrolls only vertically.
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(HomePage, NoShortcutsLeaveTheHeadingAboveAnEmptyGrid) {
    promotions::affiliate::Affiliate pool(promotions::affiliate::Affiliate::Items{});
    HomePage page([](int) {}, pool, {});
    QStringList labels;
    for (QLabel* l : page.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("빠른 시작"));
    EXPECT_TRUE(labels.contains("함께 보면 좋은 서비스"));
    EXPECT_EQ(page.findChildren<features::home::ServiceCard*>().size(), 6);
    for (const auto& s : features::home::SERVICES) EXPECT_TRUE(s.url.starts_with("https://")) << s.name;
}

// The challenge card stands only when its picture loads; its cohort line
// begins with the current cohort. The advertisement card follows "오늘의 추천".
TEST(HomePage, ChallengeCardOnlyWithItsPictureAndTheAdCardInItsPlace) {
    testutil::TempHome home;
    promotions::affiliate::Affiliate pool(promotions::affiliate::Affiliate::Items{});
    {
        HomePage page([](int) {}, pool, {});
        EXPECT_EQ(page.og_image(), nullptr);
        auto* col = page.findChild<QScrollArea*>()->widget()->layout();
        // The card is found relative to its heading, so cards added or removed higher up the
        // column do not disturb this check.
        int heading = -1;
        for (int i = 0; i < col->count(); ++i)
            if (auto* l = qobject_cast<QLabel*>(col->itemAt(i)->widget()); l && l->text() == "오늘의 추천") heading = i;
        ASSERT_GE(heading, 0);
        auto* card = qobject_cast<promotions::HomeAdCard*>(col->itemAt(heading + 1)->widget());
        ASSERT_NE(card, nullptr);
        // The page is never shown here, so isVisible() would be false for any card; isHidden()
        // tells whether the card itself was hidden.
        EXPECT_TRUE(card->isHidden());  // an empty pool hides the card, not its heading
    }
    QImage pic(880, 450, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    // The picture has to be in the cache before the next page is built, since a page without an
    // address gets no reload timer to look again.
    ASSERT_TRUE(pic.save(QString::fromStdString(promotions::challenge::detail::cache_path().string()), "PNG"));
    // Without a challenge address the cached picture still shows; nothing is fetched.
    HomePage page([](int) {}, pool, {}, "");
    ASSERT_NE(page.og_image(), nullptr);
    // The picture is scaled to a height of 225 with its proportions kept: 880 * 225 / 450 = 440.
    EXPECT_EQ(page.og_image()->pixmap().size(), QSize(440, 225));
    auto* cohort = page.findChild<QLabel*>("CohortLine");
    ASSERT_NE(cohort, nullptr);
    EXPECT_TRUE(cohort->text().startsWith(QString::fromStdString(promotions::challenge::cohort_label()) + " · 선착순"));
    EXPECT_EQ(page.findChild<QTimer*>("og_reload"), nullptr);
}

// With the address set, the picture is fetched although none is cached or
// installed, and the card with its cohort appears at the page's second look,
// in its place below the portal card.
TEST(HomePage, TheChallengeCardAppearsOnceItsFirstPictureIsFetched) {
    testutil::TempHome home;
    testutil::HttpServer site;
    QImage pic(1200, 630, QImage::Format_RGB32);
    pic.fill(Qt::green);
    QByteArray png;
    // The buffer writes into png, which therefore holds the encoded file once save() returns and
    // can be served as the reply body.
    QBuffer buf(&png);
    ASSERT_TRUE(buf.open(QIODevice::WriteOnly) && pic.save(&buf, "PNG"));
    site.route("/", testutil::HttpReply{.body = R"(<meta property="og:image" content="/og.png">)"});
    site.route("/og.png", testutil::HttpReply{.body = png.toStdString()});
    promotions::affiliate::Affiliate pool(promotions::affiliate::Affiliate::Items{});
    // This is a precondition: if a picture could already be loaded, the card would stand from the
    // start and the fetch would prove nothing.
    ASSERT_TRUE(QPixmap(QString::fromStdString(promotions::challenge::og_image_path().string())).isNull());

    HomePage page([](int) {}, pool, {}, site.url("/"));
    EXPECT_EQ(page.og_image(), nullptr);
    // Waiting for the fetch must come before firing the timer. Otherwise the second look could run
    // before the picture has arrived, and the card would still be absent.
    promotions::challenge::join();
    EXPECT_EQ(site.count("/"), 1);
    testutil::fire(testutil::named<QTimer>(page, "og_reload"));
    ASSERT_NE(page.og_image(), nullptr);
    // The width is 1200 * 225 / 630 = 428.57, with the fraction dropped.
    EXPECT_EQ(page.og_image()->pixmap().size(), QSize(428, 225));
    auto* cohort = page.findChild<QLabel*>("CohortLine");
    ASSERT_NE(cohort, nullptr);
    EXPECT_TRUE(cohort->text().startsWith(QString::fromStdString(promotions::challenge::cohort_label()) + " · 선착순"));
    // Hero, portal card, then the challenge card, which opens the site.
    auto* col = page.findChild<QScrollArea*>()->widget()->layout();
    // Counting from zero, index 2 is the third item in the column. The ancestor check then proves
    // that this card is the one holding the picture, not just some clickable card in that place.
    auto* card = qobject_cast<features::home::ClickCard*>(col->itemAt(2)->widget());
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isAncestorOf(page.og_image()));
    EXPECT_EQ(card->url(), QString::fromStdString(site.url("/")));
}
