/*
 * Builds two ad surfaces and a scrolling text strip. Each ad surface's constructor creates its
 * widgets and then starts the rotation, which leads back into show_ad with an ad or with none; the
 * buttons run the base class's clicked(). The strip is independent of the pool: its timer moves an
 * offset and the paint event lays copies of the text out from it.
 */
#include "promotions/ui/promo_widgets.h"

#include "core/weblink.h"
#include "promotions/ui/ad_picture.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

namespace promotions {

namespace {

using promotions::affiliate::Ad;

using widgets::qt_helpers::qs;

}  // namespace

// --- PromoBanner ------------------------------------------------------------

PromoBanner::PromoBanner(promotions::affiliate::Affiliate& aff, QWidget* parent) : AdSurface(aff, {}, true, parent) {
    // The base class got an empty placement, so this name also labels the clicks in the count;
    // changing it changes both the styling and the count.
    setObjectName("PromoBox");
    setMinimumHeight(66);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(12);
    _chip = new QLabel(QStringLiteral("🛒"));
    _chip->setObjectName("PromoChip");
    _chip->setFixedSize(50, 50);
    _chip->setAlignment(Qt::AlignCenter);
    _pictures = new AdPictures(QSize(50, 50), Fit::Cover, this);
    _hook = new QLabel;
    _hook->setObjectName("PromoHook");
    // The line carries price text from the pool, so markup in it must show as typed instead of
    // being rendered.
    _hook->setTextFormat(Qt::PlainText);
    _name = new QLabel;
    _name->setObjectName("PromoName");
    _name->setTextFormat(Qt::PlainText);
    _cta = new QPushButton(QStringLiteral("쿠팡 최저가 확인  →"));
    _cta->setObjectName("PromoCta");
    _cta->setCursor(Qt::PointingHandCursor);
    // The button takes its own mouse presses, so they have to be passed on to the surface's click
    // handling.
    connect(_cta, &QPushButton::clicked, this, [this] { clicked(); });
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(_hook);
    col->addWidget(_name);
    h->addWidget(_chip);
    h->addLayout(col, 1);
    h->addWidget(_cta);

    // Last, because the rotation draws at once: show_ad uses the labels, the button and _pictures,
    // which must exist by then.
    start_rotation(6000);
}

void PromoBanner::show_ad(const std::optional<Ad>& ad) {
    if (!ad) {
        _chip->setPixmap(QPixmap());
        _chip->setText(QStringLiteral("🛒"));
        _hook->setText(QStringLiteral("광고 준비 중입니다"));
        _name->hide();
        _cta->hide();
        return;
    }
    // bounded(n) gives 0 to n - 1, so with 6 hooks the index is 0..5. The hook is drawn apart from
    // the ad, and the same one may come twice running.
    const PromoHook& row = PROMO_HOOKS[QRandomGenerator::global()->bounded(int(PROMO_HOOKS.size()))];
    _set_chip(*ad, qs(row.emoji));
    const QString caption = qs(promotions::affiliate::price_caption(ad));
    _hook->setText(caption.isEmpty() ? qs(row.hook) : qs(row.hook) + "   " + caption);
    _name->setText(QStringLiteral("· ") + qs(ad->product));
    _cta->setText(qs(promotions::affiliate::cta_text(ad)) + QStringLiteral("  →"));
    // The empty state hid these two, so each drawn ad must bring them back.
    _name->show();
    _cta->show();
}

// Shows the ad's picture in the chip, or `emoji` when the callback gets a null pixmap. The lambda
// keeps its own copy of the emoji, so it does not depend on the caller's string.
void PromoBanner::_set_chip(const Ad& ad, const QString& emoji) {
    _pictures->show(ad, [this, emoji](const QPixmap& pm) {
        if (!pm.isNull()) {
            // A QLabel holds either text or a pixmap, and setting one drops the other: clearing
            // the text after setPixmap would remove the picture.
            _chip->setText(QString());
            _chip->setPixmap(widgets::qt_helpers::rounded_pixmap(pm, 50, 10));
            return;
        }
        _chip->setPixmap(QPixmap());
        _chip->setText(emoji);
    });
}

// --- SidebarPromo -------------------------------------------------------------

QString detail::short_name(const QString& product) {
    // Counts code points, not UTF-16 units, so the cut cannot split a surrogate pair such as an
    // emoji. 20 code points come back unchanged; 21 become the first 20 plus the ellipsis.
    const QList<uint> cps = product.toUcs4();
    if (cps.size() <= 20) return product;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), 20) + QStringLiteral("…");
}

SidebarPromo::SidebarPromo(promotions::affiliate::Affiliate& aff, QWidget* parent) : AdSurface(aff, {}, true, parent) {
    setObjectName("SidePromo");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(6);
    _tag = new QLabel(QStringLiteral("🔥 블로거 픽"));
    _tag->setObjectName("SidePromoTag");
    _tag->setWordWrap(true);
    _text = new QLabel;
    _text->setObjectName("SidePromoText");
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _cta = new QPushButton(QStringLiteral("쿠팡 최저가  →"));
    _cta->setObjectName("SidePromoCta");
    _cta->setCursor(Qt::PointingHandCursor);
    connect(_cta, &QPushButton::clicked, this, [this] { clicked(); });
    v->addWidget(_tag);
    v->addWidget(_text);
    v->addWidget(_cta);
    // Vertically the size hint is the least height, so the layout may stretch the box but not
    // squeeze its lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setMinimumHeight(96);

    start_rotation(9000);
}

void SidebarPromo::show_ad(const std::optional<Ad>& ad) {
    if (!ad) {
        // Hiding does not stop the rotation; a later draw with an ad reaches show() below.
        hide();
        return;
    }
    _tag->setText(qs(SIDEBAR_TAGS[QRandomGenerator::global()->bounded(int(SIDEBAR_TAGS.size()))]));
    const QString caption = qs(promotions::affiliate::price_caption(ad));
    const QString product = detail::short_name(qs(ad->product));
    _text->setText(caption.isEmpty() ? product : product + "\n" + caption);
    _cta->setText(qs(promotions::affiliate::cta_text(ad)) + QStringLiteral("  →"));
    show();
}

// --- MarqueeTicker ----------------------------------------------------------

MarqueeTicker::MarqueeTicker(const QString& text, int height, int speed, QWidget* parent)
    : QWidget(parent), _text(text + QString::fromUtf8(SEPARATOR)), _speed(speed) {
    setFixedHeight(height);
    _timer = new QTimer(this);
    _timer->setObjectName(QStringLiteral("scroll"));
    connect(_timer, &QTimer::timeout, this, &MarqueeTicker::_step);
    // At the default speed of 2 px a step this is about 67 px a second.
    _timer->start(30);
}

// Shared by measuring and painting: with different fonts the wrap width would not match the drawn
// tiles, and the strip would jump.
QFont MarqueeTicker::_font() const {
    QFont f(QString::fromLatin1(widgets::theme::FONT_FAMILY));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

int MarqueeTicker::_text_w() const { return QFontMetrics(_font()).horizontalAdvance(_text); }

void MarqueeTicker::_step() {
    _x -= _speed;
    const int w = _text_w();
    // Adds the width instead of resetting to 0, so the overshoot is kept: with w = 501 and speed
    // 2, -502 becomes -1 and the motion stays even.
    if (w != 0 && _x <= -w) _x += w;
    update();
}

void MarqueeTicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(QString::fromLatin1(widgets::theme::PRIMARY_LIGHT)));
    const QFont f = _font();
    p.setFont(f);
    p.setPen(QColor(QString::fromLatin1(widgets::theme::TICKER_TEXT)));
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(_text);
    // Baseline that centres the text: height 26, ascent 10 and descent 3 give 16, so the glyphs
    // span 6 to 19.
    const int y = (height() + fm.ascent() - fm.descent()) / 2;
    // The loop below advances by w and would never end at 0.
    if (w <= 0) return;
    // Starts at or left of the edge and covers the width: _x = -100, w = 400 and width 1000 draw
    // at -100, 300 and 700.
    for (int x = _x; x < width(); x += w) p.drawText(x, y, _text);
}

}  // namespace promotions
