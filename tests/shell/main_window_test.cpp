/*
 * Drives the real main window from outside: it checks the page stack, the sidebar, the start
 * guide, the modal dialogs, the promotions and the hand-over between editor and studio. One number
 * ties much of it together: the row in FEATURES, the index in the stack and the id of the
 * navigation button are the same, so the tests compare currentIndex() with checked_ids(). Each
 * test makes its TempHome before the window, so it is destroyed after the window. Dialogs block
 * the click that opens them, so their answers are prepared beforehand, by on_next_modal or by the
 * polling GuideCounter.
 */
#include "shell/main_window.h"
#include "features/batch/ui/batch_page.h"
#include "features/cutout/ui/bg_remove_page.h"
#include "features/idphoto/ui/idphoto_page.h"
#include "features/optimize/ui/optimize_page.h"
#include "features/palette/ui/palette_page.h"
#include "features/cutout/ui/portrait_page.h"
#include "features/presets/ui/presets_page.h"

#include "core/config.h"
#include "core/paths.h"
#include "features/captions/ui/meme_page.h"
#include "features/collage/ui/collage_page.h"
#include "features/editor/ui/editor_canvas.h"
#include "features/editor/ui/image_editor_page.h"
#include "features/studio/ui/editor_studio.h"
#include "features/home/ui/home_page.h"
#include "features/mosaic/ui/mosaic_page.h"
#include "features/paste_save/ui/paste_save_page.h"
#include "features/stitch/ui/stitch_page.h"
#include "features/video_gif/ui/video_gif_page.h"
#include "features/viewer/ui/viewer_page.h"
#include "promotions/challenge.h"
#include "promotions/ui/home_ad_card.h"
#include "promotions/ui/promo_widgets.h"
#include "save/savedir.h"
#include "shell/manual.h"
#include "shell/settings.h"
#include "shell/welcome.h"
#include "support/gui_util.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using core::page_table::FEATURES;
using shell::main_window::MainWindow;

namespace {

// A string_view need not end in a null character, so the length is passed along with the pointer.
// The bytes are read as UTF-8, which the Korean titles and the emoji need.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Returns every checked id instead of the first one, so a comparison with a one-element list fails
// both when nothing is checked and when two buttons are.
std::vector<int> checked_ids(const MainWindow& w) {
    std::vector<int> ids;
    for (QAbstractButton* b : w.nav_group()->buttons())
        if (b->isChecked()) ids.push_back(w.nav_group()->id(b));
    return ids;
}

// Every start guide that opens: counted, then closed with "시작하기".
struct GuideCounter {
    // Also tells the timer's slot whether a guide is the first, so first_at is written once.
    int shown = 0;
    QElapsedTimer clock;   // started by the test
    qint64 first_at = -1;  // when the first guide was seen, on that clock
    // Polling works while a guide is open, because the dialog's own event loop keeps delivering
    // timeouts. That is how the guide gets closed without blocking the test.
    QTimer timer;
    GuideCounter() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            if (auto* g = qobject_cast<shell::welcome::WelcomeDialog*>(QApplication::activeModalWidget())) {
                // The old value is compared: the first guide sees 0 and stores the time, later
                // ones only raise the count.
                if (shown++ == 0) first_at = clock.elapsed();
                g->accept();
            }
        });
        timer.start();
    }
};

}  // namespace

// Pins the table order by type: each stack index must hold its own page class, so two swapped rows
// fail here even though the count stays 16.
TEST(MainWindow, SixteenPagesInTableOrderAndTheSidebar) {
    testutil::TempHome home;
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), "Tolvi - Pindo");
    EXPECT_EQ(w.size(), QSize(1180, 820));
    EXPECT_EQ(w.minimumSize(), QSize(1000, 700));
    EXPECT_EQ(w.centralWidget()->objectName(), "Root");

    // Stops the test on a wrong count, since the casts below rely on indexes 0 to 15 being there.
    ASSERT_EQ(w.stack()->count(), 16);
    EXPECT_NE(qobject_cast<features::home::HomePage*>(w.stack()->widget(0)), nullptr);
    EXPECT_NE(qobject_cast<features::paste_save::PasteSavePage*>(w.stack()->widget(1)), nullptr);
    EXPECT_NE(dynamic_cast<features::mosaic::MosaicPage*>(w.stack()->widget(2)), nullptr);
    EXPECT_NE(dynamic_cast<features::editor::ImageEditorPage*>(w.stack()->widget(3)), nullptr);
    EXPECT_NE(dynamic_cast<features::captions::MemePage*>(w.stack()->widget(4)), nullptr);
    EXPECT_NE(dynamic_cast<features::video_gif::VideoGifPage*>(w.stack()->widget(5)), nullptr);
    EXPECT_NE(dynamic_cast<features::stitch::StitchPage*>(w.stack()->widget(8)), nullptr);
    EXPECT_NE(dynamic_cast<features::collage::CollagePage*>(w.stack()->widget(9)), nullptr);
    EXPECT_NE(dynamic_cast<features::viewer::ViewerPage*>(w.stack()->widget(14)), nullptr);
    EXPECT_NE(dynamic_cast<features::presets::BlogPresetPage*>(w.stack()->widget(6)), nullptr);
    EXPECT_NE(dynamic_cast<features::batch::BatchPage*>(w.stack()->widget(7)), nullptr);
    EXPECT_NE(dynamic_cast<features::cutout::BgRemovePage*>(w.stack()->widget(10)), nullptr);
    EXPECT_NE(dynamic_cast<features::cutout::PortraitBgPage*>(w.stack()->widget(11)), nullptr);
    EXPECT_NE(dynamic_cast<features::palette::PalettePage*>(w.stack()->widget(12)), nullptr);
    EXPECT_NE(dynamic_cast<features::optimize::OptimizePage*>(w.stack()->widget(13)), nullptr);
    EXPECT_NE(dynamic_cast<features::idphoto::IdPhotoPage*>(w.stack()->widget(15)), nullptr);

    // One checkable navigation button per row, id = row; only home is checked.
    ASSERT_EQ(w.nav_group()->buttons().size(), 16);
    EXPECT_TRUE(w.nav_group()->exclusive());
    for (int i = 0; i < 16; ++i) {
        QAbstractButton* b = w.nav_group()->button(i);
        ASSERT_NE(b, nullptr);
        // Two spaces, icon, three spaces, title. The side tools below use the same pattern, and
        // find_button is given the full text, spaces included.
        EXPECT_EQ(b->text(), "  " + qs(FEATURES[i].icon) + "   " + qs(FEATURES[i].title));
        EXPECT_EQ(b->objectName(), "NavItem");
        EXPECT_TRUE(b->toolTip().isEmpty());
    }
    EXPECT_EQ(w.stack()->currentIndex(), 0);
    EXPECT_EQ(checked_ids(w), std::vector<int>{0});

    QWidget* side = w.findChild<QWidget*>("Sidebar");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->width(), 228);
    for (const char* text : {"  🎓   수익화 챌린지", "  📖   사용 설명서", "  ⚙   설정"})
        EXPECT_EQ(testutil::find_button(side, text)->objectName(), "SideTool") << text;
    QStringList labels;
    // The search goes through all depths of the sidebar, so the version and name checks do not
    // depend on where the labels sit in the layout.
    for (QLabel* l : side->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("v0.1.51"));
    EXPECT_TRUE(labels.contains("Tolvi"));
    QScrollArea* nav = side->findChild<QScrollArea*>();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(MainWindow, GotoAndTheSidebarButtons) {
    testutil::TempHome home;
    MainWindow w;
    // Starts from a page other than home, so that a bad index falling back to page 0 would be
    // noticed below.
    w.show_page(13);
    EXPECT_EQ(w.stack()->currentIndex(), 13);
    EXPECT_EQ(checked_ids(w), std::vector<int>{13});
    // 16 is one past the last row, -1 lies before the first and 99 is far out. Each must leave
    // both the page and the checked button as they were.
    for (int bad : {16, -1, 99}) {
        w.show_page(bad);
        EXPECT_EQ(w.stack()->currentIndex(), 13);
        EXPECT_EQ(checked_ids(w), std::vector<int>{13});
    }
    // A sidebar click shows its page directly and moves the check itself.
    w.nav_group()->button(3)->click();
    EXPECT_EQ(w.stack()->currentIndex(), 3);
    EXPECT_EQ(checked_ids(w), std::vector<int>{3});
    w.nav_group()->button(3)->click();  // the checked one again: no change
    EXPECT_EQ(w.stack()->currentIndex(), 3);
    EXPECT_EQ(checked_ids(w), std::vector<int>{3});
}

TEST(MainWindow, EveryQuickStartButtonReachesItsPage) {
    testutil::TempHome home;
    MainWindow w;
    QWidget* homepage = w.stack()->widget(0);
    int seen = 0;
    for (const auto& s : core::page_table::home_shortcuts) {
        QPushButton* b = testutil::find_button(homepage, qs(s.emoji) + "  " + qs(s.label));
        ASSERT_NE(b, nullptr) << s.label;
        EXPECT_EQ(b->objectName(), "Secondary");
        // Goes back home before each click, so the page found afterwards was reached by this
        // button and not left over from the previous round.
        w.show_page(0);
        b->click();
        EXPECT_EQ(w.stack()->currentIndex(), s.page) << s.label;
        EXPECT_EQ(checked_ids(w), std::vector<int>{s.page});
        // The shortcut's label has to match the end of the sidebar text, which ties the home
        // button to the title of the page it opens.
        EXPECT_EQ(w.nav_group()->button(s.page)->text().endsWith(qs(s.label)), true);
        ++seen;
    }
    // Without this count an empty or shortened shortcut table would pass, as the loop would simply
    // check less.
    EXPECT_EQ(seen, 6);
}

TEST(MainWindow, StartGuideOnceAfterTheFirstShow) {
    testutil::TempHome home;
    GuideCounter guides;
    MainWindow w;
    // Started right before the show, so first_at measures the delay from the show and leaves out
    // the time spent building the window.
    guides.clock.start();
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return guides.shown == 1; }, 10000));
    // The 20 ms polling can notice a guide late but not early, so the measured time is never
    // shorter than the real delay.
    EXPECT_GE(guides.first_at, 300);  // scheduled, not immediate

    // Minimising and restoring, or a second start raising the window, never reschedules it.
    w.showMinimized();
    w.showNormal();
    w.hide();
    w.show();
    // The timers are counted by object name: a window that made a new one on each show would have
    // more than one here.
    const QList<QTimer*> timers = w.findChildren<QTimer*>(QStringLiteral("welcome_timer"));
    ASSERT_EQ(timers.size(), 1) << "one schedule, however often the window is shown";
    // An idle timer shows that the second show did not start it again, without waiting out another
    // delay.
    EXPECT_FALSE(timers.front()->isActive());
    EXPECT_EQ(guides.shown, 1);
}

TEST(MainWindow, StartGuideReadsTheSettingWhenItsTimeComes) {
    testutil::TempHome home;
    GuideCounter guides;
    MainWindow w;
    w.show();
    core::config::set_value("welcome_dismissed", true);  // after the show, before the timer fires
    QTimer* timer = w.findChild<QTimer*>(QStringLiteral("welcome_timer"));
    ASSERT_NE(timer, nullptr);
    // The spy is attached before the event loop turns again, so the timeout cannot slip by between
    // the show and the wait.
    QSignalSpy fired(timer, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(10000));
    // Had a guide opened, GuideCounter would have counted and closed it, so a wrong result shows
    // up as a number and not as a hanging test.
    EXPECT_EQ(guides.shown, 0);
}

TEST(MainWindow, SettingsAndManualOpenModallyEachTimeAnew) {
    testutil::TempHome home;
    MainWindow w;
    std::vector<QString> titles, roots;
    const QString chosen = QString::fromStdString((home.path() / "blog out").string());
    for (int i = 0; i < 2; ++i) {
        // Has to be set before the click, because click() does not return until the modal dialog
        // is closed.
        testutil::on_next_modal([&](QWidget* dlg) {
            auto* settings = qobject_cast<shell::settings::SettingsDialog*>(dlg);
            // A failed ASSERT in here leaves only the lambda, not the test. The size check on
            // roots after the loop catches a round that recorded nothing.
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(dlg->parentWidget(), &w);
            titles.push_back(dlg->windowTitle());
            // Read before set_root, so the first entry is the root as it was at the start and the
            // second is what the first round stored.
            roots.push_back(settings->shown_root());
            save::savedir::set_root(core::paths::to_path(chosen));  // as the first dialog's "폴더 변경" would
            dlg->close();
        });
        testutil::find_button(&w, "  ⚙   설정")->click();
    }
    // The second dialog was built afresh and shows the root changed in the first.
    ASSERT_EQ(roots.size(), 2u);
    // Makes the next check meaningful: if the starting root were already the chosen one, the
    // second dialog would prove nothing.
    EXPECT_NE(roots[0], chosen);
    EXPECT_EQ(roots[1], chosen);
    testutil::on_next_modal([&](QWidget* dlg) {
        EXPECT_NE(qobject_cast<shell::manual::ManualDialog*>(dlg), nullptr);
        titles.push_back(dlg->windowTitle());
        static_cast<QDialog*>(dlg)->accept();
    });
    testutil::find_button(&w, "  📖   사용 설명서")->click();
    EXPECT_EQ(titles,
              (std::vector<QString>{"Tolvi - Pindo · 설정", "Tolvi - Pindo · 설정", "Tolvi - Pindo · 사용 설명서"}));
}

TEST(MainWindow, LinksOpenOnlyWebAddresses) {
    testutil::TempHome home;
    core::config::set_value("welcome_dismissed", true);  // the window is shown below
    testutil::UrlRecorder urls;
    MainWindow w;
    // The challenge button opens the challenge site; a build without one
    // does not show it, and it opens nothing.
    const size_t site = promotions::challenge::CHALLENGE_URL[0] ? 1 : 0;
    // isHidden() tells whether the button itself was hidden. isVisible() would be false either way
    // here, as the window has not been shown yet.
    EXPECT_EQ(testutil::find_button(&w, "  🎓   수익화 챌린지")->isHidden(), site == 0);
    testutil::find_button(&w, "  🎓   수익화 챌린지")->click();
    // The variable site (0 or 1) is the number of addresses recorded so far, and the later counts
    // and indexes are offset by it.
    ASSERT_EQ(urls.urls.size(), site);
    if (site) {
        EXPECT_EQ(urls.urls[0].scheme(), "https");
    }
    EXPECT_EQ(w.stack()->currentIndex(), 0);  // no page change

    // The home page's cards open on a left press only; every address is a web address.
    QWidget* homepage = w.stack()->widget(0);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto cards = homepage->findChildren<features::home::ServiceCard*>();
    ASSERT_EQ(cards.size(), 6);
    QTest::mousePress(cards[0], Qt::RightButton);
    QTest::mousePress(cards[0], Qt::MiddleButton);
    // The right and middle presses must have added nothing, so the count is still the one from the
    // challenge button.
    EXPECT_EQ(urls.urls.size(), site);
    for (auto* c : cards) {
        // A press on a label inside the card reaches the card.
        QLabel* inner = c->findChildren<QLabel*>().at(1);
        QTest::mousePress(inner, Qt::LeftButton);
    }
    auto* portal = homepage->findChild<features::home::ClickCard*>();
    ASSERT_NE(portal, nullptr);
    QTest::mousePress(portal, Qt::LeftButton, {}, QPoint(5, 5));
    testutil::find_button(homepage, "받으러 가기  →")->click();
    // Six service cards, the portal card and its button make 8: with a challenge site the total is
    // 9, without one 8.
    ASSERT_EQ(urls.urls.size(), site + 8);
    for (const QUrl& u : urls.urls)
        EXPECT_TRUE(u.scheme() == "https" || u.scheme() == "http") << u.toString().toStdString();
    EXPECT_EQ(urls.urls[site + 6], urls.urls[site + 7]);  // card and its button: the same portal, once each
}

// The promotions sit where the window puts them: the ticker, a box banner,
// the pages and a second banner in the right column; the sidebar promotion
// between the side tools and the version line; all on the window's pool.
TEST(MainWindow, PromotionsAroundThePageStack) {
    testutil::TempHome home;
    // A pool of one item leaves no choice of product, so each promotion checked below must name
    // "샘플". It is declared before the window and so outlives it.
    promotions::affiliate::Affiliate pool(promotions::affiliate::Affiliate::Items{
        {.source = "coupang", .product = "샘플", .price = 1000, .url = "https://shop.example/s"}});
    MainWindow w(pool, false);
    // Compares addresses: the window must use this very pool, not a copy of it.
    EXPECT_EQ(&w.aff(), &pool);
    auto* right = w.stack()->parentWidget();
    auto* col = qobject_cast<QVBoxLayout*>(right->layout());
    ASSERT_NE(col, nullptr);
    ASSERT_EQ(col->count(), 4);
    EXPECT_EQ(col->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(col->spacing(), 0);
    auto* ticker = qobject_cast<promotions::MarqueeTicker*>(col->itemAt(0)->widget());
    ASSERT_NE(ticker, nullptr);
    // The heading is five characters long, counting the space. The rest of the ticker text is left
    // open.
    EXPECT_EQ(ticker->tile().left(5), "제휴 안내");
    EXPECT_EQ(ticker->height(), 26);
    for (int i : {1, 3}) {
        QWidget* wrap = col->itemAt(i)->widget();
        ASSERT_NE(wrap, nullptr);
        EXPECT_EQ(wrap->layout()->contentsMargins(), QMargins(16, 5, 16, 5));
        auto* banner = qobject_cast<promotions::PromoBanner*>(wrap->layout()->itemAt(0)->widget());
        ASSERT_NE(banner, nullptr) << i;
        EXPECT_EQ(testutil::named<QLabel>(*banner, "PromoName")->text(), "· 샘플");
    }
    EXPECT_EQ(col->itemAt(2)->widget(), w.stack());
    // The stretch gives the pages the spare height of the column.
    EXPECT_EQ(col->stretch(2), 1);

    QWidget* side = w.findChild<QWidget*>("Sidebar");
    auto* promo = side->findChild<promotions::SidebarPromo*>();
    ASSERT_NE(promo, nullptr);
    auto* lay = side->layout();
    // The neighbours are checked relative to the promotion: settings button, 8-pixel gap,
    // promotion, 8-pixel gap, version line. Entries added further up do not disturb this.
    const int at = lay->indexOf(promo);
    EXPECT_EQ(lay->itemAt(at - 2)->widget(), testutil::find_button(side, "  ⚙   설정"));
    EXPECT_EQ(lay->itemAt(at - 1)->spacerItem()->sizeHint().height(), 8);
    EXPECT_EQ(lay->itemAt(at + 1)->spacerItem()->sizeHint().height(), 8);
    EXPECT_EQ(qobject_cast<QLabel*>(lay->itemAt(at + 2)->widget())->text(), "v0.1.51");

    // The home page's card follows the heading "오늘의 추천" and shows the same pool.
    auto* card = w.stack()->widget(0)->findChild<promotions::HomeAdCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(testutil::named<QLabel>(*card, "ad_name")->text(), "샘플");
}

// From the minimum window size up, every page's buttons get the room their
// text needs: nothing is cut or squeezed under its neighbour.
TEST(MainWindow, EveryPageFitsFromTheMinimumSize) {
    testutil::TempHome home;
    // The start guide would open over the window while the pages are walked.
    core::config::set_value("welcome_dismissed", true);
    MainWindow w;
    w.show();
    // The smallest allowed size comes first, then the size the window starts with.
    for (const QSize size : {QSize(1000, 700), QSize(1180, 820)}) {
        w.resize(size);
        for (int i = 0; i < w.stack()->count(); ++i) {
            w.stack()->setCurrentIndex(i);
            QWidget* page = w.stack()->widget(i);
            // Lets the resize and the page change reach the layouts. Without it the widths read
            // below could still be the old ones.
            QApplication::processEvents();
            for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
                // Buttons the page itself keeps hidden get no room from the layout, and those
                // without text have nothing to be cut.
                if (!b->isVisibleTo(page) || b->text().isEmpty()) continue;
                EXPECT_GE(b->width(), b->sizeHint().width())
                    << size.width() << " page " << i << " " << b->text().toStdString();
            }
        }
    }
}

// The editor's "크게 편집" opens the real studio over the editor, and what the
// studio hands back on "적용 (편집기로 가져오기)" becomes the editor's picture.
TEST(MainWindow, TheEditorOpensTheRealStudio) {
    testutil::TempHome home;
    core::config::set_value("welcome_dismissed", true);
    MainWindow w;
    auto* editor = dynamic_cast<features::editor::ImageEditorPage*>(w.stack()->widget(3));
    ASSERT_NE(editor, nullptr);
    QImage pic(60, 40, QImage::Format_RGB32);
    pic.fill(QColor(200, 100, 50));
    QGuiApplication::clipboard()->setImage(pic);
    editor->paste();
    // Same size as the pasted picture but another colour, (9, 8, 7) against (200, 100, 50), so the
    // last check can tell whose pixels the editor holds.
    const raster::Image studio_made(60, 40, raster::Mode::RGBA, raster::Color(9, 8, 7, 255));
    bool opened = false;
    testutil::on_next_modal([&](QWidget* d) {
        auto* studio = dynamic_cast<features::studio::EditorStudio*>(d);
        ASSERT_NE(studio, nullptr);
        EXPECT_EQ(studio->parentWidget(), editor);
        opened = true;
        // Stands for an edit made in the studio: the picture is put straight on its canvas, and
        // the button below then hands it back.
        studio->findChild<features::studio::StudioCanvas*>("canvas")->apply_pil(studio_made);
        testutil::find_button(studio, "적용 (편집기로 가져오기)")->click();
    });
    testutil::find_button(editor, "🔳 크게 편집")->click();
    // Reached after the studio has closed. The flag proves that the lambda ran and found the real
    // studio.
    EXPECT_TRUE(opened);
    const auto now = editor->findChild<features::editor::EditorCanvas*>("canvas")->export_image();
    ASSERT_TRUE(now);
    // Samples the middle of the 60 x 40 picture.
    EXPECT_EQ(now->pixel(30, 20), raster::Color(9, 8, 7, 255));
}
