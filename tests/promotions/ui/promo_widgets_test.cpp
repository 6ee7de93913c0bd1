#include "promotions/ui/promo_widgets.h"

#include "promotions/cache_file.h"
#include "promotions/ui/ad_picture.h"
#include "promotions/ui/home_ad_card.h"
#include "support/gui_util.h"
#include "support/memory_cap.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

using promotions::affiliate::Ad;
using promotions::affiliate::Affiliate;
using namespace promotions;

namespace {

Ad sample(std::string product = "무선 마우스") {
    return Ad{.source = "coupang",
              .product = std::move(product),
              .price = 89000,
              .originPrice = 129000,
              .discountRate = 31,
              .rating = 4.5,
              .image = "https://i.example/mouse.png",
              .url = "https://shop.example/mouse"};
}

// Puts a picture into the cache for the ad's image address.
void cache_picture(const Ad& ad) {
    std::ofstream(*promotions::affiliate::image_path(ad.image), std::ios::binary)
        << testutil::png_bytes(120, 80, 0, 255, 0);
}

bool is_hook(const QString& text) {
    for (const PromoHook& h : PROMO_HOOKS)
        if (text == QString::fromUtf8(h.hook.data(), qsizetype(h.hook.size()))) return true;
    return false;
}

QString strip_caption(const QString& text, const QString& caption) {
    return text.endsWith("   " + caption) ? text.left(text.size() - caption.size() - 3) : text;
}

QLabel* label(QWidget& w, const char* name) { return testutil::named<QLabel>(w, name); }
QPushButton* button(QWidget& w, const char* name) { return testutil::named<QPushButton>(w, name); }

}  // namespace

TEST(PromoBanner, EmptyPoolShowsThePlaceholderAndNeverRotates) {
    testutil::TempHome home;
    testutil::UrlRecorder urls;
    Affiliate empty(Affiliate::Items{});
    promotions::PromoBanner b(empty);
    EXPECT_EQ(b.objectName(), "PromoBox");
    EXPECT_EQ(label(b, "PromoChip")->text(), "🛒");
    EXPECT_EQ(label(b, "PromoHook")->text(), "광고 준비 중입니다");
    EXPECT_TRUE(label(b, "PromoName")->isHidden());
    EXPECT_TRUE(button(b, "PromoCta")->isHidden());
    EXPECT_EQ(b.timer(), nullptr);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_TRUE(urls.urls.empty());

    promotions::SidebarPromo s(empty);
    EXPECT_TRUE(s.isHidden());
    EXPECT_EQ(s.timer(), nullptr);
}

// The surfaces are built before the pool's catalogue copy is read: each one
// waits empty, then draws the cached ad when the pool announces its list.
TEST(PromoBanner, EverySurfaceDrawsTheCachedCatalogueWhenItArrives) {
    testutil::TempHome home;
    std::ofstream(promotions::affiliate::detail::ads_cache_path(), std::ios::binary)
        << R"({"ads":[{"url":"https://c.example/1","product":"캐시 상품","price":1500}]})";
    Affiliate pool;
    promotions::PromoBanner banner(pool);
    promotions::SidebarPromo side(pool);
    promotions::HomeAdCard card(pool);
    EXPECT_EQ(label(banner, "PromoHook")->text(), "광고 준비 중입니다");
    EXPECT_TRUE(side.isHidden());
    EXPECT_TRUE(card.isHidden());

    QSignalSpy changed(&pool, &Affiliate::changed);
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_EQ(label(banner, "PromoName")->text(), "· 캐시 상품");
    EXPECT_EQ(banner.url(), "https://c.example/1");
    EXPECT_TRUE(label(banner, "PromoHook")->text().endsWith("1,500원"));
    ASSERT_NE(banner.timer(), nullptr);
    EXPECT_TRUE(banner.timer()->isActive());
    EXPECT_FALSE(side.isHidden());
    EXPECT_EQ(side.url(), "https://c.example/1");
    ASSERT_NE(side.timer(), nullptr);
    EXPECT_FALSE(card.isHidden());
    EXPECT_EQ(label(card, "ad_name")->text(), "캐시 상품");
    ASSERT_NE(card.timer(), nullptr);
}

TEST(PromoBanner, ShowsAnAdAndOpensItOncePerClick) {
    testutil::TempHome home;
    testutil::UrlRecorder urls;
    const Ad ad = sample();
    Affiliate pool(Affiliate::Items{ad});
    pool.join();
    promotions::PromoBanner b(pool);
    b.show();
    ASSERT_NE(b.timer(), nullptr);
    EXPECT_EQ(b.timer()->interval(), 6000);
    EXPECT_TRUE(is_hook(strip_caption(label(b, "PromoHook")->text(), "31%↓  89,000원"))) << label(b, "PromoHook")->text().toStdString();
    EXPECT_TRUE(label(b, "PromoHook")->text().endsWith("   31%↓  89,000원"));
    EXPECT_EQ(label(b, "PromoName")->text(), "· 무선 마우스");
    EXPECT_EQ(button(b, "PromoCta")->text(), "쿠팡 최저가 확인  →");
    EXPECT_TRUE(label(b, "PromoChip")->pixmap().isNull());  // not cached: an emoji
    EXPECT_FALSE(label(b, "PromoChip")->text().isEmpty());

    QTest::mouseClick(button(b, "PromoCta"), Qt::LeftButton);
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0].toString(), "https://shop.example/mouse");
    QTest::mouseClick(label(b, "PromoHook"), Qt::LeftButton);  // a press on a label reaches the card
    EXPECT_EQ(urls.urls.size(), 2u);
    QTest::mouseClick(&b, Qt::RightButton);
    EXPECT_EQ(urls.urls.size(), 2u);

    // Once the picture is cached, the next rotation shows it rounded, without
    // text, as soon as it is made off the GUI thread.
    cache_picture(ad);
    testutil::fire(b.timer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label(b, "PromoChip")->pixmap().isNull(); }, 20000));
    EXPECT_EQ(label(b, "PromoChip")->pixmap().size(), QSize(50, 50));
    EXPECT_TRUE(label(b, "PromoChip")->text().isEmpty());
}

TEST(PromoBanner, WithoutCaptionTheHookStandsAloneAndMarkupStaysText) {
    testutil::TempHome home;
    Affiliate pool(Affiliate::Items{Ad{.product = "<b>굵게</b>", .url = "https://shop.example/x"}});
    promotions::PromoBanner b(pool);
    EXPECT_TRUE(is_hook(label(b, "PromoHook")->text()));
    EXPECT_EQ(label(b, "PromoName")->text(), "· <b>굵게</b>");
    EXPECT_EQ(label(b, "PromoName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(button(b, "PromoCta")->text(), "최저가 확인  →");
}

// Pictures of extreme shapes, a few hundred bytes each, are made to each
// surface's box by the size-checked operations: the chip and the card get
// their squares of the picture's colour, and the after-save card a picture
// within its box.
TEST(PromoBanner, ExtremePictureShapesAreMadeToEachBox) {
    testutil::TempHome home;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{65535, 1}, {1, 40000}, {20000, 20}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Ad ad = sample();
        ad.image = "https://i.example/" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        const std::string png = testutil::png_bytes(w, h, 0, 255, 0);
        ASSERT_LT(png.size(), 64u << 10);
        std::ofstream(*promotions::affiliate::image_path(ad.image), std::ios::binary) << png;
        for (const auto& [box, fit] : std::vector<std::pair<QSize, Fit>>{
                 {{50, 50}, Fit::Cover}, {{96, 96}, Fit::Cover}, {{370, 300}, Fit::Contain}}) {
            const QImage shown = promotions::cached_ad_picture(ad, box, fit);
            ASSERT_FALSE(shown.isNull());
            if (fit == Fit::Cover) {
                EXPECT_EQ(shown.size(), box);
            }
            EXPECT_LE(shown.width(), box.width());
            EXPECT_LE(shown.height(), box.height());
            EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0, 255, 0));
        }
        Affiliate pool(Affiliate::Items{ad});
        promotions::PromoBanner banner(pool);
        EXPECT_TRUE(QTest::qWaitFor([&] { return label(banner, "PromoChip")->pixmap().size() == QSize(50, 50); }, 20000));
    }
}

TEST(SidebarPromo, CutsLongNamesAndShowsThePriceBelow) {
    testutil::TempHome home;
    EXPECT_EQ(promotions::detail::short_name(QString(20, QChar(u'가'))), QString(20, QChar(u'가')));
    EXPECT_EQ(promotions::detail::short_name(QString(21, QChar(u'가'))), QString(20, QChar(u'가')) + "…");
    // Characters outside the basic plane count once.
    const QString emoji = QString::fromUtf8("😀");
    EXPECT_EQ(promotions::detail::short_name(emoji.repeated(21)), emoji.repeated(20) + "…");

    testutil::UrlRecorder urls;
    Affiliate pool(Affiliate::Items{sample()});
    pool.join();
    promotions::SidebarPromo s(pool);
    EXPECT_FALSE(s.isHidden());
    EXPECT_EQ(s.objectName(), "SidePromo");
    ASSERT_NE(s.timer(), nullptr);
    EXPECT_EQ(s.timer()->interval(), 9000);
    EXPECT_EQ(label(s, "SidePromoText")->text(), "무선 마우스\n31%↓  89,000원");
    EXPECT_EQ(button(s, "SidePromoCta")->text(), "쿠팡 최저가 확인  →");
    QStringList tags;
    for (auto t : promotions::SIDEBAR_TAGS) tags << QString::fromUtf8(t.data(), qsizetype(t.size()));
    EXPECT_TRUE(tags.contains(label(s, "SidePromoTag")->text()));
    s.show();
    QTest::mouseClick(button(s, "SidePromoCta"), Qt::LeftButton);
    EXPECT_EQ(urls.urls.size(), 1u);
}

TEST(MarqueeTicker, ScrollsAndWrapsWithoutAJump) {
    promotions::MarqueeTicker t(QString::fromUtf8(promotions::TICKER_TEXT));
    EXPECT_EQ(t.height(), 26);
    EXPECT_EQ(t.tile(), QString::fromUtf8(promotions::TICKER_TEXT) + QString(8, ' ') + QChar(0x00B7) + QString(8, ' '));
    EXPECT_EQ(QString::fromUtf8(promotions::TICKER_TEXT).size(), 142);
    EXPECT_EQ(t.offset(), 0);
    testutil::fire(testutil::named<QTimer>(t, "scroll"));
    EXPECT_EQ(t.offset(), -2);
    const int w = t.tile_width();
    ASSERT_GT(w, 0);
    for (int i = 0; i < w; ++i) {
        testutil::fire(testutil::named<QTimer>(t, "scroll"));
        ASSERT_GT(t.offset(), -w);
        ASSERT_LE(t.offset(), 0);
    }

    // A step of a whole tile wraps back to the start: the same picture.
    promotions::MarqueeTicker whole(QString::fromUtf8(promotions::TICKER_TEXT), 26, w);
    whole.resize(400, 26);
    const QImage before = whole.grab().toImage();
    testutil::fire(testutil::named<QTimer>(whole, "scroll"));
    EXPECT_EQ(whole.offset(), 0);
    EXPECT_EQ(whole.grab().toImage(), before);
    // Wrapping from -(2w-1) lands where a plain step of w-1 does, pixel for pixel.
    promotions::MarqueeTicker wrapped(QString::fromUtf8(promotions::TICKER_TEXT), 26, 2 * w - 1);
    promotions::MarqueeTicker plain(QString::fromUtf8(promotions::TICKER_TEXT), 26, w - 1);
    wrapped.resize(400, 26);
    plain.resize(400, 26);
    testutil::fire(testutil::named<QTimer>(wrapped, "scroll"));
    testutil::fire(testutil::named<QTimer>(plain, "scroll"));
    EXPECT_EQ(wrapped.offset(), plain.offset());
    EXPECT_EQ(wrapped.grab().toImage(), plain.grab().toImage());

    // An empty text scrolls the separator alone; another height keeps its own.
    promotions::MarqueeTicker empty(QString(), 40);
    EXPECT_EQ(empty.tile(), QString::fromUtf8(MarqueeTicker::SEPARATOR));
    EXPECT_EQ(empty.height(), 40);
}

TEST(HomeAdCard, HiddenOverAnEmptyPoolAndShowsCaptionsOtherwise) {
    testutil::TempHome home;
    testutil::UrlRecorder urls;
    Affiliate empty(Affiliate::Items{});
    promotions::HomeAdCard none(empty);
    EXPECT_TRUE(none.isHidden());
    EXPECT_EQ(none.timer(), nullptr);

    Ad ad = sample("<i>마우스</i>");
    Affiliate pool(Affiliate::Items{ad});
    pool.join();
    promotions::HomeAdCard card(pool);
    card.show();
    EXPECT_FALSE(card.isHidden());
    ASSERT_NE(card.timer(), nullptr);
    EXPECT_EQ(card.timer()->interval(), 7000);
    EXPECT_EQ(label(card, "ad_name")->text(), "<i>마우스</i>");
    EXPECT_EQ(label(card, "ad_name")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(card, "ad_price")->text(), "31%↓  89,000원   ★ 4.5");
    EXPECT_EQ(label(card, "ad_image")->text(), "🛒");
    EXPECT_EQ(label(card, "ad_image")->styleSheet(), "font-size:46px;");
    EXPECT_EQ(button(card, "Primary")->text(), "쿠팡 최저가 확인  →");

    QTest::mouseClick(button(card, "Primary"), Qt::LeftButton);
    QTest::mouseClick(label(card, "ad_name"), Qt::LeftButton);
    QTest::mouseClick(&card, Qt::RightButton);
    QTest::mouseClick(&card, Qt::MiddleButton);
    EXPECT_EQ(urls.urls.size(), 2u);

    cache_picture(ad);
    testutil::fire(card.timer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label(card, "ad_image")->pixmap().isNull(); }, 20000));
    EXPECT_TRUE(label(card, "ad_image")->text().isEmpty());
    EXPECT_EQ(label(card, "ad_image")->pixmap().size(), QSize(96, 96));

    Affiliate rated_only(Affiliate::Items{Ad{.rating = 4.0, .url = "https://shop.example/r"}});
    promotions::HomeAdCard r(rated_only);
    EXPECT_EQ(label(r, "ad_price")->text(), "★ 4.0");
    EXPECT_EQ(button(r, "Primary")->text(), "최저가 확인  →");
}

// A cached picture whose header states a size far above what the caches keep
// (13377 x 13377) is refused from its header, before a pixel of it is
// decoded, under a memory bound its decode (about 700 MB) would break; and
// a picture that is decoded is made once, at the size it is shown: the
// surfaces keep the made picture, not the file's.
TEST(AdPictures, AreRefusedFromTheirHeaderAndKeptAtTheirShownSize) {
    testutil::TempHome home;
    Ad huge = sample();
    huge.image = "https://i.example/huge.png";
    // A PNG whose header (its checksum right) says 13377 x 13377.
    std::string png = testutil::png_bytes(1, 1, 0, 0, 0);
    const auto be32 = [&png](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char((v >> (8 * (3 - i))) & 0xff);
    };
    be32(16, 13377);
    be32(20, 13377);
    be32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    std::ofstream(*promotions::affiliate::image_path(huge.image), std::ios::binary) << png;
    {
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(size_t(128) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        EXPECT_TRUE(promotions::cached_ad_picture(huge, QSize(96, 96), Fit::Cover).isNull());
        EXPECT_FALSE(promotions::decodes_as_picture(png));
    }

    cache_picture(sample());
    Affiliate pool(Affiliate::Items{sample()});
    promotions::HomeAdCard card(pool);
    // Decoded on the jobs pool: the card itself shows the placeholder first.
    EXPECT_TRUE(label(card, "ad_image")->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label(card, "ad_image")->pixmap().isNull(); }, 20000));
    // Made once: the next rotation shows the kept picture at once, even with the file gone.
    std::filesystem::remove(*promotions::affiliate::image_path(sample().image));
    label(card, "ad_image")->setPixmap(QPixmap());
    testutil::fire(card.timer());
    EXPECT_EQ(label(card, "ad_image")->pixmap().size(), QSize(96, 96));
}
