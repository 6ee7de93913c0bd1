/*
 * Lays out one wide product card once and refills the same widgets whenever the base class hands
 * it another ad. The constructor builds the labels, picture loader and button, then starts the
 * rotation, which from then on drives show_ad. Clicks on the button go to the base class, which
 * knows the address of the ad on view.
 */
#include "promotions/ui/home_ad_card.h"

#include "core/weblink.h"
#include "promotions/ui/ad_picture.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace promotions {

namespace {
using widgets::qt_helpers::qs;
}  // namespace

// Clicks are recorded under "home", and the false keeps the clicked ad on view until the next
// turn.
HomeAdCard::HomeAdCard(promotions::affiliate::Affiliate& aff, QWidget* parent) : AdSurface(aff, "home", false, parent) {
    using namespace widgets::theme;
    setObjectName("Card");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 14, 16, 14);
    h->setSpacing(14);
    _img = new QLabel;
    _img->setObjectName(QStringLiteral("ad_image"));
    _img->setFixedSize(96, 96);
    _img->setAlignment(Qt::AlignCenter);
    _pictures = new AdPictures(QSize(96, 96), Fit::Cover, this);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    _tag = new QLabel(QStringLiteral("🔥 지금 인기 상품"));
    _tag->setObjectName(QStringLiteral("ad_tag"));
    _tag->setStyleSheet(QStringLiteral("color:") + PRIMARY + ";font-weight:800;font-size:13px;");
    _name = new QLabel;
    _name->setObjectName(QStringLiteral("ad_name"));
    _name->setWordWrap(true);
    _name->setTextFormat(Qt::PlainText);
    _name->setStyleSheet(QStringLiteral("color:") + TEXT + ";font-size:15px;font-weight:600;");
    _price = new QLabel;
    _price->setObjectName(QStringLiteral("ad_price"));
    _price->setTextFormat(Qt::PlainText);
    _price->setStyleSheet(QStringLiteral("color:") + DANGER + ";font-size:15px;font-weight:800;");
    col->addWidget(_tag);
    col->addWidget(_name);
    col->addWidget(_price);
    _cta = new QPushButton(QStringLiteral("최저가 확인  →"));
    _cta->setObjectName("Primary");
    _cta->setMinimumHeight(40);
    _cta->setCursor(Qt::PointingHandCursor);
    // This calls the surface's own clicked(), not the button's signal of that name.
    connect(_cta, &QPushButton::clicked, this, [this] { clicked(); });
    h->addWidget(_img);
    h->addLayout(col, 1);
    h->addWidget(_cta);

    // Must stay last: the first show_ad runs inside this call and writes to the widgets made
    // above.
    start_rotation(7000);
}

// Without an ad the card hides but keeps its old contents; the next ad shows it again and
// overwrites them.
void HomeAdCard::show_ad(const std::optional<promotions::affiliate::Ad>& ad) {
    if (!ad) {
        hide();
        return;
    }
    show();
    _name->setText(qs(ad->product));
    QStringList captions;
    for (const std::string& c : {promotions::affiliate::price_caption(ad), promotions::affiliate::rating_caption(ad)})
        if (!c.empty()) captions << qs(c);
    _price->setText(captions.join(QStringLiteral("   ")));
    _cta->setText(qs(promotions::affiliate::cta_text(ad)) + QStringLiteral("  →"));
    // The callback may run at once with a null pixmap and again when the picture is ready. That
    // first call replaces the previous ad's picture with the cart, so it doesn't stand beside the
    // new name.
    _pictures->show(*ad, [this](const QPixmap& pm) {
        if (!pm.isNull()) {
            _img->setText(QString());
            _img->setStyleSheet(QString());
            _img->setPixmap(widgets::qt_helpers::rounded_pixmap(pm, 96, 12));
        } else {
            _img->setPixmap(QPixmap());
            _img->setText(QStringLiteral("🛒"));
            _img->setStyleSheet(QStringLiteral("font-size:46px;"));
        }
    });
}

}  // namespace promotions
