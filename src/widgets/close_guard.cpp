/*
 * Keeps a window open while background writes that concern it still run, then closes it without a
 * second request. An event filter on the application swallows the Close event, locks the window's
 * controls and covers them with a busy notice. Whenever the writer registry signals an end, the
 * waiting windows are looked at again: those without writes left are closed, or merely unlocked if
 * one of their writes failed. The waits live in one filter object owned by the application, so
 * nothing is held back until install has run.
 */
#include "widgets/close_guard.h"

#include "core/jobs.h"
#include "platform/platform.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace widgets::close_guard {

namespace {

// Whether closing `window` ends the program: it is the last visible window
// without a parent that takes the program with it.
bool ends_program(const QWidget* window) {
    if (!QApplication::quitOnLastWindowClosed() || window->parentWidget()) return false;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->parentWidget()) continue;
        if (!other->testAttribute(Qt::WA_QuitOnClose)) continue;
        const Qt::WindowType type = other->windowType();
        if (type == Qt::Window || type == Qt::Dialog) return false;
    }
    return true;
}

// Whether a writer owned by `owner` keeps `window` from closing.
bool keeps(const QWidget* window, const QObject* owner) {
    // The end of the program would cut off every write, so the last window waits even for writers
    // with no owner or a non-widget one.
    if (ends_program(window)) return true;
    if (!owner || !owner->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(owner);
    // isAncestorOf stops at window borders: a write owned by a child dialog does not hold the
    // dialog's parent window.
    return w == window || window->isAncestorOf(w);
}

int writing_for(const QWidget* window) {
    const std::vector<QObject*> owners = core::jobs::writers().owners();
    return int(std::count_if(owners.begin(), owners.end(), [&](QObject* o) { return keeps(window, o); }));
}

class CloseGuard : public QObject {
public:
    CloseGuard() {
        connect(&core::jobs::writers(), &core::jobs::Writers::ended, this,
                [this](QObject* owner, bool written) { _ended(owner, written); });
    }

    bool waits(const QWidget* window) const { return _waits.count(window) > 0; }

    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        switch (ev->type()) {
        case QEvent::Close:
            if (!w->isWindow() || (!waits(w) && writing_for(w) == 0)) return false;
            // A close event starts out accepted; swallowing it without ignore() would still let
            // the window close.
            ev->ignore();
            if (!waits(w)) _hold(w);
            return true;
        case QEvent::Resize:
            if (const auto it = _waits.find(w); it != _waits.end() && it->second.notice)
                it->second.notice->setGeometry(w->rect());
            return false;
        case QEvent::Hide:
            // A box shown when a write ended (its failure, a page's notice) has closed.
            if (w == _box) {
                _box = nullptr;
                QTimer::singleShot(0, this, [this] { _settle(); });
            }
            return false;
        default:
            return false;
        }
    }

private:
    struct Wait {
        QPointer<QWidget> window;
        QPointer<QWidget> notice;
        // Holds only the children that this guard disabled, so that release does not enable one
        // that was disabled before.
        std::vector<QPointer<QWidget>> locked;
        bool failed = false;
    };

    void _hold(QWidget* window) {
        Wait& wait = _waits[window];
        wait.window = window;
        // The window's controls are locked, so that no new work starts while it waits.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isEnabled()) continue;
            child->setEnabled(false);
            wait.locked.emplace_back(child);
        }
        // Created after the locking loop, which would otherwise disable the notice too.
        auto* notice = new QFrame(window);
        notice->setObjectName(QStringLiteral("closeWait"));
        // The selector names the object because QLabel is a QFrame as well and would take on the
        // background.
        notice->setStyleSheet(QStringLiteral("QFrame#closeWait{background:rgba(255,255,255,200);}"));
        notice->setCursor(Qt::BusyCursor);
        auto* column = new QVBoxLayout(notice);
        column->addStretch(1);
        auto* text = new QLabel(QString::fromUtf8(WAIT_TEXT));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("font-size:15px;font-weight:700;"));
        column->addWidget(text);
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(320);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addStretch(1);
        notice->setGeometry(window->rect());
        notice->show();
        notice->raise();
        wait.notice = notice;
    }

    void _release(Wait& wait) {
        delete wait.notice.data();
        for (const QPointer<QWidget>& w : wait.locked)
            if (w) w->setEnabled(true);
    }

    void _ended(QObject* owner, bool written) {
        // Marked before settling, and kept until release: if the first of two writes fails, the
        // window waits for the second and then stays open even if that one succeeds.
        if (!written)
            for (auto& [window, wait] : _waits)
                if (wait.window && keeps(wait.window, owner)) wait.failed = true;
        _settle();
    }

    // Closes each waiting window whose writes have all ended well, once no
    // box is open over it; a window whose write failed stays open.
    void _settle() {
        // Windows are closed only after the loop, since close() runs handlers and this filter,
        // which may change _waits.
        std::vector<QPointer<QWidget>> to_close;
        for (auto it = _waits.begin(); it != _waits.end();) {
            Wait& wait = it->second;
            if (!wait.window) {
                it = _waits.erase(it);
                continue;
            }
            // Relies on the registry having dropped an ended write before it signals; otherwise
            // the window would wait on with no further signal.
            if (writing_for(wait.window) > 0) {
                ++it;
                continue;
            }
            if (!wait.failed) {
                if (QWidget* box = QApplication::activeModalWidget(); box && box != wait.window) {
                    // The entry stays, and the Hide event of this box starts the next settling.
                    _box = box;
                    ++it;
                    continue;
                }
                to_close.push_back(wait.window);
            }
            _release(wait);
            // The entry must be gone before close(), or the filter would swallow that close as
            // well.
            it = _waits.erase(it);
        }
        for (const QPointer<QWidget>& w : to_close)
            if (w) w->close();
    }

    std::map<const QWidget*, Wait> _waits;
    QPointer<QWidget> _box;
};

QPointer<CloseGuard>& guard() {
    // Becomes null when the application deletes the guard, so a later application can install its
    // own.
    static QPointer<CloseGuard> installed;
    return installed;
}

}  // namespace

void install(QApplication& app) {
    if (guard() && guard()->parent() == &app) return;
    auto* g = new CloseGuard;
    g->setParent(&app);
    app.installEventFilter(g);
    guard() = g;
}

bool closing(const QWidget* w) { return w && guard() && guard()->waits(w->window()); }

void end_on_request(QApplication& app) {
    platform::on_end_request(&app, [] {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows)
            if (w) w->close();
        const QWidgetList left = QApplication::topLevelWidgets();
        // Exiting while a window is held would cut off its write; with none held the program ends,
        // even if a window refused to close.
        if (std::none_of(left.begin(), left.end(), [](const QWidget* w) { return closing(w); }))
            QCoreApplication::exit(0);
    });
}

}  // namespace widgets::close_guard
