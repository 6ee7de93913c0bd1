// The promotions around the main window's page stack: the two box banners,
// the sidebar's compact promotion and the affiliate-disclosure ticker. The
// banners draw from the advertisement pool and show a product picture only
// when it is already in the picture cache; they never download.
#pragma once

#include "promotions/affiliate.h"
#include "promotions/ui/pool_rotation.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <string_view>

class QLabel;
class QPushButton;
class QTimer;

namespace promotions {
class AdPictures;
}  // namespace promotions

namespace promotions {

struct PromoHook {
    std::string_view emoji;
    std::string_view hook;
    std::string_view cta;  // shown nowhere
};

inline constexpr std::array<PromoHook, 6> PROMO_HOOKS = {{
    {"🔥", "블로거들이 요즘 제일 많이 담는 아이템", "쿠팡 최저가 확인"},
    {"💻", "작업 속도가 확 빨라지는 인기 장비", "지금 가격 보기"},
    {"\u2B50", "후기 좋은 가성비 픽, 안 사면 손해", "최저가 보러가기"},
    {"🎯", "이건 진짜 사길 잘했다 싶은 것", "쿠팡에서 확인"},
    {"🛒", "블로그하며 하나쯤 갖추면 좋은 것", "특가 확인하기"},
    {"💡", "오래 앉아 작업한다면 이건 꼭", "가격 확인 →\u3164"},
}};

inline constexpr std::array<std::string_view, 5> SIDEBAR_TAGS = {
    "🔥 블로거 픽", "\u2B50 인기 추천", "💰 가성비 특가", "🛒 오늘의 추천", "🎯 지금 인기",
};

// The affiliate disclosure (a text; the theme's colour of the same name is widgets::theme::TICKER_TEXT).
inline constexpr char TICKER_TEXT[] =
    "제휴 안내 · 이 프로그램의 배너를 통해 쿠팡·네이버에서 상품을 구매하시면 Tolvi가 소정의 수수료를 지급받아 "
    "제작에 큰 힘이 됩니다.  ·  이 프로그램은 쿠팡 파트너스 및 네이버 쇼핑커넥트 활동의 일환으로, 이에 따른 "
    "일정액의 수수료를 제공받습니다.";

// The wide box banner (object name "PromoBox"): a picture or emoji chip, a
// hook line with the price, the product and a call-to-action. Draws again
// when the pool's list changes and rotates every 6 s while it has ads.
class PromoBanner : public AdSurface {
    Q_OBJECT
public:
    explicit PromoBanner(promotions::affiliate::Affiliate& aff, QWidget* parent = nullptr);

private:
    void show_ad(const std::optional<promotions::affiliate::Ad>& ad) override;
    void _set_chip(const promotions::affiliate::Ad& ad, const QString& emoji);

    // Found by their style roles: "PromoChip", "PromoHook", "PromoName", "PromoCta".
    QLabel* _chip = nullptr;
    AdPictures* _pictures = nullptr;
    QLabel* _hook = nullptr;
    QLabel* _name = nullptr;
    QPushButton* _cta = nullptr;
};

// The sidebar's compact promotion (object name "SidePromo"): a tag, the
// product (cut to 20 characters) with its price and a call-to-action; hidden
// while the pool has nothing. Draws again when the pool's list changes and
// rotates every 9 s while it has ads.
class SidebarPromo : public AdSurface {
    Q_OBJECT
public:
    explicit SidebarPromo(promotions::affiliate::Affiliate& aff, QWidget* parent = nullptr);

private:
    void show_ad(const std::optional<promotions::affiliate::Ad>& ad) override;

    // Found by their style roles: "SidePromoTag", "SidePromoText", "SidePromoCta".
    QLabel* _tag = nullptr;
    QLabel* _text = nullptr;
    QPushButton* _cta = nullptr;
};

// The disclosure strip: the text and a separator, repeated end to end,
// moving `speed` px to the left every 30 ms without end.
class MarqueeTicker : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeTicker(const QString& text, int height = 26, int speed = 2, QWidget* parent = nullptr);

    static constexpr const char* SEPARATOR = "        \u00B7        ";
    QString tile() const { return _text; }
    int offset() const { return _x; }
    // The width of one tile in pixels; the strip wraps after that many.
    int tile_width() const { return _text_w(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int _text_w() const;
    void _step();

    QFont _font() const;

    QString _text;
    int _speed = 2;
    int _x = 0;
    QTimer* _timer = nullptr;  // object name "scroll"
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The sidebar promotion's product name: at most 20 characters, then "…".
QString short_name(const QString& product);

}  // namespace detail

}  // namespace promotions
