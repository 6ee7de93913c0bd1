/*
 * Builds the program's window: a sidebar of navigation buttons on the left, and on the right a
 * stack of pages between two banners. One page number ties it together, being at once the position
 * in the factory table, the id of the navigation button and the index in the stack. A click moves
 * the stack directly, while a jump from code has to set button and stack itself. Every page is
 * built during construction; the welcome guide waits until the window is first shown.
 */
#include "shell/main_window.h"

#include "core/resources.h"
#include "core/weblink.h"
#include "features/batch/ui/batch_page.h"
#include "features/captions/ui/meme_page.h"
#include "features/collage/ui/collage_page.h"
#include "features/cutout/ui/bg_remove_page.h"
#include "features/cutout/ui/portrait_page.h"
#include "features/editor/ui/image_editor_page.h"
#include "features/home/ui/home_page.h"
#include "features/idphoto/ui/idphoto_page.h"
#include "features/mosaic/ui/mosaic_page.h"
#include "features/optimize/ui/optimize_page.h"
#include "features/palette/ui/palette_page.h"
#include "features/paste_save/ui/paste_save_page.h"
#include "features/presets/ui/presets_page.h"
#include "features/stitch/ui/stitch_page.h"
#include "features/studio/ui/editor_studio.h"
#include "features/video_gif/ui/video_gif_page.h"
#include "features/viewer/ui/viewer_page.h"
#include "promotions/challenge.h"
#include "promotions/ui/ad_interstitial.h"
#include "promotions/ui/promo_widgets.h"
#include "shell/manual.h"
#include "shell/settings.h"
#include "shell/welcome.h"
#include "version.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <vector>

namespace shell::main_window {

namespace {

using widgets::qt_helpers::qs;

// Runs while the window is still being constructed, so it may use only what is set before the page
// loop, such as aff(). The callback keeps a reference to the window, which is sound because the
// window owns the stack that owns this page.
QWidget* home(MainWindow& w, int) {
    using core::page_table::Shortcut;
    return new features::home::HomePage([&w](int index) { w.show_page(index); }, w.aff(),
                                        std::vector<Shortcut>(home_shortcuts.begin(), home_shortcuts.end()));
}

// A page class built without arguments.
template <class Page>
QWidget* make(MainWindow&, int) {
    // Made without a parent; adding the page to the stack gives it its owner.
    return new Page();
}

// The image editor, with the editing studio it opens.
QWidget* editor(MainWindow&, int) {
    // This page has a factory of its own because the studio must be connected after construction,
    // which the plain template does not do.
    auto* page = new features::editor::ImageEditorPage();
    page->set_studio(&features::studio::EditorStudio::edit);
    return page;
}

// Navigation rows are checkable so that the button group can keep one marked as the current page.
// The tools below them open something and go back to rest, so they are not.
QPushButton* side_button(const QString& text, const char* object_name, bool checkable) {
    auto* b = new QPushButton(text);
    b->setObjectName(object_name);
    b->setCheckable(checkable);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// The order is a contract: moving or inserting an entry shifts the stack index of each page after
// it, so FEATURES and every caller that passes a page number must change with it. The array also
// needs an entry for every slot, since a missing one would be a null function pointer that the
// constructor calls.
const std::array<PageFactory, core::page_table::PAGE_COUNT> PAGES = {
    home,                                         // 0 HomePage
    make<features::paste_save::PasteSavePage>,    // 1
    make<features::mosaic::MosaicPage>,           // 2
    editor,                                       // 3
    make<features::captions::MemePage>,               // 4
    make<features::video_gif::VideoGifPage>,      // 5
    make<features::presets::BlogPresetPage>,      // 6
    make<features::batch::BatchPage>,             // 7
    make<features::stitch::StitchPage>,           // 8
    make<features::collage::CollagePage>,         // 9
    make<features::cutout::BgRemovePage>,      // 10
    make<features::cutout::PortraitBgPage>,  // 11
    make<features::palette::PalettePage>,         // 12
    make<features::optimize::OptimizePage>,       // 13
    make<features::viewer::ViewerPage>,           // 14
    make<features::idphoto::IdPhotoPage>,         // 15
};

MainWindow::MainWindow() : MainWindow(promotions::affiliate::shared()) {}

// The order of steps matters here: the sidebar creates the button group, the loop then fills the
// stack, and only after both exist can the first button be checked and the first page shown.
MainWindow::MainWindow(promotions::affiliate::Affiliate& aff, bool refresh) : QMainWindow(nullptr), _aff(aff) {
    // A save's "saved" notice may be followed by the advertisement card.
    promotions::ad_interstitial::follow_saved_notices();
    // The catalogue refresh starts before any widget; the pool reads its
    // local copy and the server's on its jobs, and every surface draws anew
    // when a list arrives.
    if (refresh) _aff.refresh_async();
    setWindowTitle(QString::fromUtf8(version::APP_NAME));
    setWindowIcon(core::resources::window_icon());
    resize(1180, 820);
    setMinimumSize(1000, 700);

    auto* root = new QWidget;
    root->setObjectName("Root");
    setCentralWidget(root);
    auto* h = new QHBoxLayout(root);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(_build_sidebar());

    auto* right = new QWidget;
    auto* v = new QVBoxLayout(right);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new promotions::MarqueeTicker(QString::fromUtf8(promotions::TICKER_TEXT)));
    v->addWidget(_banner_wrap(new promotions::PromoBanner(_aff)));

    _stack = new QStackedWidget;
    // Each page is built and placed before the next one, so page i sits at index i.
    for (int i = 0; i < int(PAGES.size()); ++i) _stack->addWidget(PAGES[i](*this, i));
    // The stretch gives the pages all the spare height, while the ticker and the banners keep
    // their own.
    v->addWidget(_stack, 1);
    // A second banner object is needed because a widget can sit in only one place.
    v->addWidget(_banner_wrap(new promotions::PromoBanner(_aff)));
    h->addWidget(right, 1);

    // Checking a button from code does not emit `clicked`, so the handler that moves the stack
    // stays silent and the index is set separately on the next line.
    _nav_group->button(0)->setChecked(true);
    _stack->setCurrentIndex(0);
}

// Lays out the brand, the scrolling navigation, the tools, the promotion and the version from top
// to bottom. It also sets _nav_group, which the constructor and _goto rely on, so it must run
// before either uses the group.
QWidget* MainWindow::_build_sidebar() {
    auto* side = new QWidget;
    side->setObjectName("Sidebar");
    side->setFixedWidth(228);
    auto* lay = new QVBoxLayout(side);
    lay->setContentsMargins(16, 18, 16, 14);
    lay->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(9);
    auto* logo = new QLabel;
    const QPixmap mark(core::resources::resource_path("assets/logo_mark.png"));
    // A missing or unreadable picture gives a null pixmap; the label then stays empty and the name
    // beside it still shows. Otherwise the mark is fitted into 32 x 32 with its proportions kept,
    // so 200 x 100 would become 32 x 16.
    if (!mark.isNull()) logo->setPixmap(mark.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    auto* brand = new QLabel("Tolvi");
    brand->setObjectName("BrandName");
    auto* sub = new QLabel("Pindo");
    sub->setObjectName("BrandSub");
    names->addWidget(brand);
    names->addWidget(sub);
    head->addWidget(logo);
    head->addLayout(names);
    head->addStretch(1);
    lay->addLayout(head);
    lay->addSpacing(18);

    // Only the navigation list scrolls. With the stretch given to it below, a low window shortens
    // the list and keeps the tools under it in view.
    QScrollArea* scroll = widgets::page_scaffold::vertical_scroll();
    auto* navw = new QWidget;
    navw->setStyleSheet("background:transparent;");
    auto* nav = new QVBoxLayout(navw);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(4);
    _nav_group = new QButtonGroup(this);
    // Exclusive, so checking one row unchecks the one before; no other code has to clear the old
    // mark.
    _nav_group->setExclusive(true);
    for (int i = 0; i < int(FEATURES.size()); ++i) {
        QPushButton* b = side_button("  " + qs(FEATURES[i].icon) + "   " + qs(FEATURES[i].title), "NavItem", true);
        // The id is the page number by which _goto finds the button again, so row i of FEATURES
        // must describe page i of PAGES.
        _nav_group->addButton(b, i);
        // The stack is looked up at the click: it is made after the sidebar.
        connect(b, &QPushButton::clicked, this, [this, i]() {
            if (_stack) _stack->setCurrentIndex(i);
        });
        nav->addWidget(b);
    }
    nav->addStretch(1);
    scroll->setWidget(navw);
    lay->addWidget(scroll, 1);
    lay->addSpacing(6);

    QPushButton* challenge = side_button(QStringLiteral("  🎓   수익화 챌린지"), "SideTool", false);
    challenge->setToolTip(QStringLiteral("네이버 블로그 + 블로그스팟 zid 30u 챌린지 — 선착순 모집"));
    connect(challenge, &QPushButton::clicked, this,
            []() { core::weblink::open_url(QString::fromLatin1(promotions::challenge::CHALLENGE_URL)); });
    // A build without a challenge site has nothing for the button to open.
    challenge->setHidden(promotions::challenge::CHALLENGE_URL[0] == '\0');
    QPushButton* manual = side_button(QStringLiteral("  📖   사용 설명서"), "SideTool", false);
    connect(manual, &QPushButton::clicked, this, &MainWindow::_open_manual);
    QPushButton* settings = side_button(QStringLiteral("  ⚙   설정"), "SideTool", false);
    connect(settings, &QPushButton::clicked, this, &MainWindow::_open_settings);
    lay->addWidget(challenge);
    lay->addWidget(manual);
    lay->addWidget(settings);
    lay->addSpacing(8);
    lay->addWidget(new promotions::SidebarPromo(_aff));
    lay->addSpacing(8);
    auto* ver = new QLabel("v" + QString::fromUtf8(version::APP_VERSION));
    ver->setObjectName("BrandSub");
    lay->addWidget(ver);
    return side;
}

// Puts a margin around `w` and takes it over: the layout makes `w` a child of the wrapper. The
// wrapper itself has no parent until the caller adds it to a layout.
QWidget* MainWindow::_banner_wrap(QWidget* w) {
    auto* wrap = new QWidget;
    auto* v = new QVBoxLayout(wrap);
    v->setContentsMargins(16, 5, 16, 5);
    v->setSpacing(0);
    v->addWidget(w);
    return wrap;
}

// Moves the mark and the page together. The two are checked separately: a number without a button
// leaves the mark alone, and one outside the stack leaves the page alone, so with pages 0 to 15
// neither -1 nor 16 changes what is shown.
void MainWindow::_goto(int index) {
    if (QAbstractButton* b = _nav_group->button(index)) b->setChecked(true);
    // The stack ignores an index that holds no page.
    if (index >= 0 && index < _stack->count()) _stack->setCurrentIndex(index);
}

// Qt sends this event each time the window is shown, for instance after being hidden, so the flag
// limits the guide to the first time. It is set before the timer starts, so a further show during
// the delay cannot start a second one.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_welcome_checked) return;
    _welcome_checked = true;
    // The setting is read when the timer fires, not now. The timer is a named
    // child, so that its firing can be waited on.
    auto* timer = new QTimer(this);
    // Being a child of the window, the timer is destroyed with it; a window closed and deleted
    // within the delay gets no late call.
    timer->setObjectName(QStringLiteral("welcome_timer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this]() {
        try {
            shell::welcome::maybe_show(this);
        } catch (const std::exception&) {
            // The guide is a courtesy; the window goes on without it.
        }
    });
    // The delay lets the show event return and the window paint before a guide can open over it.
    timer->start(300);
}

// exec() blocks here until the dialog is closed, while its own event loop keeps the window
// painting. The dialog lives on the stack, so it is destroyed on return, before its parent, and
// each opening starts with a fresh one.
void MainWindow::_open_settings() {
    shell::settings::SettingsDialog dlg(this);
    dlg.exec();
}

// Modal and rebuilt at each opening, in the same way as the settings.
void MainWindow::_open_manual() {
    shell::manual::ManualDialog dlg(this);
    dlg.exec();
}

}  // namespace shell::main_window
