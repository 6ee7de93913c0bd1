/*
 * Puts one advertisement card in front of the user after a closed notice and holds the caller in a
 * nested event loop until the card is gone. Control runs from the notice's signal through the
 * process-wide throttle and the pick of an ad to the dialog, whose constructor builds the whole
 * card and starts the countdown. A one-second timer then unlocks the close button, while the
 * product area and the button both open the ad's address and end the dialog. Exceptions on the way
 * are swallowed, so the caller carries on as if no card were due.
 */
#include "promotions/ui/ad_interstitial.h"

#include "core/weblink.h"
#include "promotions/ui/ad_picture.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace promotions::ad_interstitial {

namespace {
using widgets::qt_helpers::qs;

// One object for all calls, made on first use. Its starting value lies a billion seconds back, so
// the first card passes even when the clock has just begun, e.g. at 5.0 s.
ShowThrottle& process_throttle() {
    static ShowThrottle t;
    return t;
}
}  // namespace

// The steady clock never jumps when the system time is set, so an interval can't be cut short or
// stretched. Only differences between two values mean anything.
double detail::monotonic_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void maybe_show_interstitial(QWidget* parent) {
    try {
        detail::maybe_show(parent, promotions::affiliate::shared(), process_throttle(), detail::monotonic_now());
    } catch (...) {
        // A save never fails because of its advertisement.
    }
}

// The static's initialiser does the connecting, so later calls find it done and add no second card
// per notice. The connection has no receiver object and therefore lasts as long as the notices
// object.
void follow_saved_notices() {
    static const bool subscribed = [] {
        QObject::connect(&widgets::qt_helpers::saved_notices(), &widgets::qt_helpers::SavedNotices::closed,
                         [](QWidget* parent) { maybe_show_interstitial(parent); });
        return true;
    }();
    (void)subscribed;
}

bool detail::maybe_show(QWidget* parent, const promotions::affiliate::Affiliate& aff, ShowThrottle& throttle,
                        double now) {
    // Asked before the pick, so a throttled call costs nothing more. With a card shown at 100.0, a
    // call at 129.9 stops here and one at 130.0 goes on.
    if (!throttle.allows(now)) return false;
    std::optional<promotions::affiliate::Ad> ad;
    try {
        ad = aff.pick_cached_image_ad();
    } catch (...) {
        return false;
    }
    // No ad leaves the throttle unmarked, as does a failed pick: the next notice may try again at
    // once.
    if (!ad) return false;
    // The interval runs from the showing, not from the closing.
    throttle.shown(now);
    try {
        // exec() runs a nested event loop in which another notice may close and lead back here.
        // The throttle is already marked by then, which turns such a call away during the
        // interval.
        AdInterstitialDialog dlg(parent, *ad);
        dlg.exec();
    } catch (...) {
    }
    return true;
}

// Acts on the press, not the release. The labels inside ignore presses, so those on the picture or
// the name arrive here too.
void ClickArea::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && _on_click) _on_click();
}

AdInterstitialDialog::AdInterstitialDialog(QWidget* parent, const promotions::affiliate::Ad& ad)
    : QDialog(parent), _url(qs(ad.url)) {
    using namespace widgets::theme;
    // An empty source stays nullopt, so the click is recorded as having none.
    if (!ad.source.empty()) _src = ad.source;
    setModal(true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    // Lets what lies behind the window show at the card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(430, 590);

    auto* card = new QFrame(this);
    card->setObjectName("AdCard");
    card->setGeometry(0, 0, 430, 590);
    card->setStyleSheet("#AdCard{background:#FFFFFF;border-radius:16px;border:1px solid #E5E7EB;}");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 12, 4);
    auto* badge = new QLabel(QStringLiteral("광고 · AD"));
    badge->setStyleSheet(QStringLiteral("color:") + TEXT_MUTED + ";font-size:11px;font-weight:800;letter-spacing:1px;");
    _close_btn = new QPushButton(QString::number(COUNTDOWN));
    _close_btn->setObjectName(QStringLiteral("close"));
    _close_btn->setFixedSize(70, 30);
    _close_btn->setEnabled(false);
    _close_btn->setCursor(Qt::PointingHandCursor);
    _close_btn->setStyleSheet(
        "QPushButton{border:1px solid #D1D5DB;border-radius:15px;color:#9CA3AF;font-size:13px;background:#F9FAFB;}"
        "QPushButton:enabled{color:#111827;font-weight:800;background:#FFFFFF;}");
    connect(_close_btn, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(badge);
    header->addStretch(1);
    header->addWidget(_close_btn);
    v->addLayout(header);

    _area = new ClickArea([this] { _open(); });
    _area->setObjectName(QStringLiteral("product"));
    _area->setCursor(Qt::PointingHandCursor);
    auto* av = new QVBoxLayout(_area);
    av->setContentsMargins(20, 2, 20, 6);
    av->setSpacing(8);
    auto* hook = new QLabel(QStringLiteral("🔥 블로거들이 지금 많이 담는 상품"));
    hook->setAlignment(Qt::AlignCenter);
    hook->setStyleSheet(QStringLiteral("color:") + PRIMARY + ";font-size:14px;font-weight:800;");
    auto* pic = new QLabel;
    pic->setAlignment(Qt::AlignCenter);
    pic->setFixedHeight(300);
    // The box of 370 fits the 390 px that the 20 px margins leave of 430. The callback may run
    // twice, first with a null pixmap and later with the picture, so its first branch also clears
    // the cart's text and large font.
    auto* pictures = new AdPictures(QSize(370, 300), Fit::Contain, this);
    pictures->show(ad, [pic](const QPixmap& pm) {
        if (!pm.isNull()) {
            pic->setText(QString());
            pic->setStyleSheet(QString());
            pic->setPixmap(pm);
        } else {
            pic->setText(QStringLiteral("🛒"));
            pic->setStyleSheet("font-size:120px;");
        }
    });
    auto* name = new QLabel(ad.product.empty() ? QStringLiteral("추천 상품") : qs(ad.product));
    name->setWordWrap(true);
    // Keeps markup in a product name from being interpreted: it appears as typed.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color:") + TEXT + ";font-size:15px;font-weight:600;");
    av->addWidget(hook);
    av->addWidget(pic);
    av->addWidget(name);
    QStringList captions;
    // Empty captions are dropped before joining, so a lone price has no trailing gap, and with
    // neither caption no label is made.
    for (const std::string& c : {promotions::affiliate::price_caption(ad), promotions::affiliate::rating_caption(ad)})
        if (!c.empty()) captions << qs(c);
    if (!captions.isEmpty()) {
        auto* caption = new QLabel(captions.join(QStringLiteral("     ")));
        caption->setObjectName("AdCaption");
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("color:") + DANGER + ";font-size:17px;font-weight:800;");
        av->addWidget(caption);
    }
    // The stretch gives the product area all spare height and keeps the button and disclosure at
    // the bottom.
    v->addWidget(_area, 1);

    auto* buttons = new QWidget;
    auto* bv = new QVBoxLayout(buttons);
    bv->setContentsMargins(20, 0, 20, 8);
    _cta = new QPushButton(qs(promotions::affiliate::cta_text(ad)) + QStringLiteral("   →"));
    _cta->setObjectName(QStringLiteral("cta"));
    _cta->setMinimumHeight(48);
    _cta->setCursor(Qt::PointingHandCursor);
    _cta->setStyleSheet(QStringLiteral("QPushButton{background:") + PRIMARY +
                       ";color:#FFFFFF;border:none;border-radius:12px;font-size:16px;font-weight:800;}"
                       "QPushButton:hover{background:" +
                       PRIMARY + ";}");
    connect(_cta, &QPushButton::clicked, this, &AdInterstitialDialog::_open);
    bv->addWidget(_cta);
    v->addWidget(buttons);

    auto* disclosure_row = new QWidget;
    auto* dv = new QVBoxLayout(disclosure_row);
    dv->setContentsMargins(20, 0, 20, 14);
    auto* disclosure = new QLabel(QStringLiteral(
        "이 광고는 쿠팡·네이버 파트너스 활동의 일환으로, 구매 시 운영자가 일정액의 수수료를 받을 수 있습니다."));
    disclosure->setWordWrap(true);
    disclosure->setAlignment(Qt::AlignCenter);
    disclosure->setStyleSheet(QStringLiteral("color:") + TEXT_MUTED + ";font-size:10px;");
    dv->addWidget(disclosure);
    v->addWidget(disclosure_row);

    _remain = COUNTDOWN;
    _timer = new QTimer(this);
    _timer->setObjectName(QStringLiteral("countdown"));
    connect(_timer, &QTimer::timeout, this, &AdInterstitialDialog::_tick);
    _timer->start(1000);
}

// From 3, the first two ticks show 2 and 1; the third reaches 0, stops the timer and enables the
// button, three seconds after construction.
void AdInterstitialDialog::_tick() {
    _remain -= 1;
    if (_remain <= 0) {
        _timer->stop();
        _close_btn->setText(QStringLiteral("✕ 닫기"));
        _close_btn->setEnabled(true);
    } else {
        _close_btn->setText(QString::number(_remain));
    }
}

// Shared by the product area and the button. Without an address nothing is recorded or opened, but
// the card still closes.
void AdInterstitialDialog::_open() {
    if (!_url.isEmpty()) {
        promotions::affiliate::record_click(_src, "interstitial");
        core::weblink::open_url(_url);
    }
    accept();
}

// Centres on the screen area free of taskbars. For 1920 x 1040 at the origin the centre is (959,
// 519), so the card goes to (744, 224). Without a screen the position is left as it was.
void AdInterstitialDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        if (!avail.isNull()) {
            const QPoint c = avail.center();
            move(c.x() - width() / 2, c.y() - height() / 2);
        }
    }
}

}  // namespace promotions::ad_interstitial
