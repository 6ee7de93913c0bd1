/*
 * Builds the scrolling home page once, in the constructor, as a single column of cards and
 * buttons. The challenge card is the one part that can arrive late: the constructor remembers its
 * slot, shows a picture that already loads, then starts a fetch and a one-shot timer whose handler
 * reads the picture again. That handler swaps the pixmap of an existing card or builds the missing
 * one; the image label pointer, null until a card exists, tells it which. Widgets are created
 * without a parent and get one when a layout or the scroll area takes them.
 */
#include "features/home/ui/home_page.h"

#include "core/paths.h"
#include "core/weblink.h"
#include "features/home/home.h"
#include "promotions/challenge.h"
#include "promotions/ui/home_ad_card.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace features::home {

namespace {

using widgets::qt_helpers::qs;

// A label styled "color:" + colour + suffix.
QLabel* styled(const QString& text, const char* color, const char* suffix) {
    auto* l = new QLabel(text);
    // The suffix follows the colour directly, so it has to begin with the semicolon that ends the
    // colour declaration, as in ";font-size:11px;".
    l->setStyleSheet(QStringLiteral("color:") + color + suffix);
    return l;
}

QLabel* heading(const QString& text, int margin_top) {
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:16px;font-weight:800;margin-top:%2px;")
                         .arg(widgets::theme::TEXT)
                         .arg(margin_top));
    return l;
}

}  // namespace

ServiceCard::ServiceCard(const QString& emoji, const QString& name, const QString& tagline, const QString& url,
                         QWidget* parent)
    : Clickable(url, parent) {
    setObjectName("Card");
    // Creating the layout on the card makes the card the parent of each label added below, so they
    // are deleted with it.
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(14, 11, 14, 11);
    h->setSpacing(12);
    auto* icon = new QLabel(emoji);
    icon->setFixedWidth(40);
    icon->setStyleSheet("font-size:26px;");
    icon->setAlignment(Qt::AlignCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(styled(name, widgets::theme::TEXT, ";font-size:14px;font-weight:800;"));
    QLabel* tag = styled(tagline, widgets::theme::TEXT_MUTED, ";font-size:11px;");
    // Without wrapping, a long tagline would set the card's minimum width and widen its whole grid
    // column.
    tag->setWordWrap(true);
    col->addWidget(tag);
    h->addWidget(icon);
    // Stretch 1 gives the text column all the spare width, which pushes the arrow to the right
    // edge.
    h->addLayout(col, 1);
    h->addWidget(styled(QStringLiteral("→"), widgets::theme::PRIMARY, ";font-size:18px;font-weight:800;"));
}

// Asks for the path at each call, so the later reload does not depend on a path remembered from
// construction.
static QString og_path() { return core::paths::to_qstring(promotions::challenge::og_image_path()); }

HomePage::HomePage(std::function<void(int)> navigate, promotions::affiliate::Affiliate& aff,
                   std::vector<core::page_table::Shortcut> shortcuts, std::string challenge_site)
    : _navigate(std::move(navigate)), _challenge_site(QString::fromStdString(challenge_site)) {
    using namespace widgets::theme;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The body follows the width of the view. The horizontal bar is off, so content has to wrap to
    // fit; what is too wide would be cut off, not scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(28, 22, 28, 22);
    col->setSpacing(15);
    // The scroll area takes ownership of the body. Its layout is already installed, as Qt requires
    // for the body to show; sections can still be added to the column afterwards.
    scroll->setWidget(body);
    outer->addWidget(scroll);

    // Hero.
    auto* hero = new QFrame;
    hero->setObjectName("Card");
    auto* hv = new QVBoxLayout(hero);
    hv->setContentsMargins(22, 12, 22, 12);
    hv->setSpacing(2);
    auto* brand = new QLabel(
        QStringLiteral(
            "<span style=\"font-size:24px;font-weight:900;color:%1;\">Tolvi</span>"
            "<span style=\"font-size:17px;font-weight:700;color:%2;\"> Pindo</span>"
            "<span style=\"font-size:15px;font-weight:800;color:%2;\">   ·  블로그 체험단 전용 이미지 도구</span>")
            .arg(PRIMARY, TEXT));
    brand->setTextFormat(Qt::RichText);
    auto* subtitle = new QLabel(QStringLiteral(
        "캡처 한 번으로 리뷰 이미지 완성 — 배경 제거 · AI 업스케일 · GIF · 워터마크까지. 설치도 사용도 100% 무료."));
    subtitle->setWordWrap(true);
    subtitle->setObjectName("Muted");
    hv->addWidget(brand);
    hv->addWidget(subtitle);
    col->addWidget(hero);

    // The maker's download portal.
    const QString portal = QString::fromLatin1(PORTAL_URL);
    // The card opens the portal on a press anywhere on it. The button further down accepts its own
    // left press, so that press does not reach the card and the address opens once.
    auto* card = new ClickCard(portal);
    card->setObjectName("Card");
    auto* ph = new QHBoxLayout(card);
    ph->setContentsMargins(16, 13, 16, 13);
    ph->setSpacing(13);
    auto* picon = new QLabel(QStringLiteral("🧩"));
    picon->setFixedWidth(44);
    picon->setStyleSheet("font-size:28px;");
    picon->setAlignment(Qt::AlignCenter);
    auto* ptext = new QVBoxLayout;
    ptext->setSpacing(3);
    ptext->addWidget(styled(QStringLiteral("Tolvi 무료 프로그램 더 받기"), TEXT, ";font-size:15px;font-weight:900;"));
    QLabel* pline =
        styled(QStringLiteral("캡처·이미지 편집·블로그 글쓰기를 돕는 무료 데스크톱 도구를 한곳에서 받아 보세요."),
               TEXT_MUTED, ";font-size:12px;");
    pline->setWordWrap(true);
    ptext->addWidget(pline);
    auto* go = new QPushButton(QStringLiteral("받으러 가기  →"));
    go->setObjectName("Primary");
    go->setMinimumHeight(40);
    go->setCursor(Qt::PointingHandCursor);
    // The address is captured by value because the local string is gone long before the first
    // click.
    connect(go, &QPushButton::clicked, this, [portal]() { core::weblink::open_url(portal); });
    ph->addWidget(picon);
    ph->addLayout(ptext, 1);
    ph->addWidget(go);
    col->addWidget(card);

    // The challenge banner stands where its picture loads. The picture is
    // fetched anew in the background whenever the challenge has an address,
    // also when none is cached or installed yet, and looked at once more 4 s
    // later, so a first fetch shows its banner in this run.
    _col = col;
    // Two widgets, hero and portal card, are in the column now, so the slot is index 2. Everything
    // later is appended behind it, which keeps the index valid until the card is inserted. A
    // section added above this line moves the slot by itself.
    _og_at = col->count();
    const QPixmap og(og_path());
    // A null pixmap means the file is missing or cannot be decoded; the page then starts without
    // the card and _og_img stays null.
    if (!og.isNull()) _build_og_card(og);
    if (!challenge_site.empty()) {
        promotions::challenge::refresh_og_async({}, challenge_site);
        // The timer is a child of the page: if the page is destroyed within the 4 seconds, the
        // timer goes too and the handler cannot run on a dead object.
        auto* reload = new QTimer(this);
        reload->setObjectName(QStringLiteral("og_reload"));
        reload->setSingleShot(true);
        connect(reload, &QTimer::timeout, this, &HomePage::_reload_og);
        reload->start(4000);
    }

    // Quick start: three buttons a row, each bound to its own row's page.
    col->addWidget(heading(QStringLiteral("빠른 시작"), 4));
    auto* quick = new QWidget;
    auto* qg = new QGridLayout(quick);
    qg->setSpacing(10);
    for (int i = 0; i < int(shortcuts.size()); ++i) {
        const auto& s = shortcuts[i];
        auto* b = new QPushButton(qs(s.emoji) + "  " + qs(s.label));
        b->setObjectName("Secondary");
        b->setMinimumHeight(52);
        b->setCursor(Qt::PointingHandCursor);
        // The index is copied out because the shortcut list is a constructor parameter and no
        // longer exists when the button is clicked.
        const int page = s.page;
        connect(b, &QPushButton::clicked, this, [this, page]() {
            // Calling an empty std::function would throw, so a page built without a callback
            // ignores the click.
            if (_navigate) _navigate(page);
        });
        // Integer division gives the row and the remainder the column: shortcut 4 lands in row 1,
        // column 1.
        qg->addWidget(b, i / 3, i % 3);
    }
    col->addWidget(quick);

    col->addWidget(heading(QStringLiteral("오늘의 추천"), 4));
    col->addWidget(new promotions::HomeAdCard(aff));

    // The maker's services, two cards a row.
    col->addWidget(heading(QStringLiteral("함께 보면 좋은 서비스"), 6));
    auto* services = new QWidget;
    auto* sg = new QGridLayout(services);
    sg->setSpacing(10);
    for (int i = 0; i < int(SERVICES.size()); ++i) {
        const Service& s = SERVICES[i];
        sg->addWidget(new ServiceCard(qs(s.emoji), qs(s.name), qs(s.tagline), qs(s.url)), i / 2, i % 2);
    }
    col->addWidget(services);
    // The stretch takes the height left over in a tall window, so the cards stay together at the
    // top.
    col->addStretch(1);
}

// Runs at most once per page, from the constructor or from _reload_og, and in both cases only
// while _og_img is null. A second run would insert a second card and lose track of the first
// label. It needs _col and _og_at to be set.
void HomePage::_build_og_card(const QPixmap& og) {
    using namespace widgets::theme;
    auto* ch = new ClickCard(_challenge_site);
    ch->setObjectName("Card");
    auto* chh = new QHBoxLayout(ch);
    chh->setContentsMargins(14, 12, 14, 12);
    chh->setSpacing(18);
    _og_img = new QLabel;
    // Fits the picture inside 440 x 225 without distortion, enlarging a small one: a 2:1 picture
    // becomes 440 x 220, a square one 225 x 225.
    _og_img->setPixmap(og.scaled(_og_size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* info = new QVBoxLayout;
    info->setSpacing(5);
    // This stretch and the one after the last line share the spare height, which centres the text
    // beside the picture.
    info->addStretch(1);
    info->addWidget(styled(QStringLiteral("🎓 블로그 수익화 챌린지"), PRIMARY, ";font-size:13px;font-weight:800;"));
    info->addWidget(styled(QStringLiteral("네이버 블로그 + 블로그스팟\nzid 30u 챌린지"), TEXT,
                           ";font-size:19px;font-weight:900;line-height:130%;"));
    QLabel* cohort = styled(QString::fromStdString(promotions::challenge::cohort_label()) +
                                QStringLiteral(" · 선착순 모집 중 · 4인 운영진 · 매일 1:1 피드백"),
                            TEXT_MUTED, ";font-size:12px;");
    cohort->setObjectName("CohortLine");
    cohort->setWordWrap(true);
    info->addWidget(cohort);
    info->addWidget(
        styled(QStringLiteral("👆 클릭하면 모집 페이지로 이동합니다"), PRIMARY, ";font-size:12px;font-weight:700;"));
    info->addStretch(1);
    chh->addWidget(_og_img);
    chh->addLayout(info, 1);
    // Inserting at the remembered index moves the later sections down, so a late card still stands
    // right below the portal card.
    _col->insertWidget(_og_at, ch);
}

// Runs from the timer's signal, and an exception must not travel through Qt's event loop, hence
// the catch-all around the path lookup, the loading and the card building.
void HomePage::_reload_og() {
    try {
        const QPixmap pm(og_path());
        if (pm.isNull()) return;  // the picture shown, if any, stays
        if (_og_img)
            _og_img->setPixmap(pm.scaled(_og_size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            _build_og_card(pm);
    } catch (...) {
        // The picture shown stays.
    }
}

}  // namespace features::home
