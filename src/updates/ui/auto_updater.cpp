/*
 * Runs update checks from timers and application activation, shows the result in a modal dialog
 * and deals with a postponed installer at quit. The triggers all lead to check(), where the policy
 * and the state of dialog and checker decide whether a new checker starts. Its found signal leads
 * to _on_found, which may keep an installer path in _quit_install, and _on_quit uses that up.
 */
#include "updates/ui/auto_updater.h"
#include "core/paths.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace updates {

namespace {

// Removes a kept installer with the private folder it was downloaded into.
void drop_installer(const std::filesystem::path& installer) {
    // The error_code form keeps a failed removal from throwing. The whole parent folder is
    // deleted, so the installer must not share it with anything else.
    std::error_code ec;
    std::filesystem::remove_all(installer.parent_path(), ec);
}

}  // namespace

AutoUpdater::AutoUpdater(QWidget* win, UpdaterFeed feed) : QObject(win), _win(win), _feed(std::move(feed)) {
    if (!_feed.clock)
        _feed.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &AutoUpdater::check);
    _timer->start(CHECK_INTERVAL_MS);
    QTimer::singleShot(FIRST_CHECK_MS, this, &AutoUpdater::check);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &AutoUpdater::_on_state);
        connect(app, &QCoreApplication::aboutToQuit, this, &AutoUpdater::_on_quit);
    }
}

AutoUpdater::~AutoUpdater() {
    if (_thread) _thread->stop();
}

void AutoUpdater::_on_state(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) check();
}

void AutoUpdater::check() {
    if (!_policy.accept_check(_feed.clock())) return;
    // Past these two tests no checker is running, so replacing _thread below never drops a busy
    // one.
    if (_dialog && _dialog->isVisible()) return;
    if (_thread && _thread->isRunning()) return;
    _thread = std::make_shared<UpdateChecker>(_feed.manifest_url, _feed.trust);
    connect(_thread.get(), &UpdateChecker::found, this, &AutoUpdater::_on_found);
    core::jobs::keep_alive(_thread);
    _thread->start();
}

void AutoUpdater::_on_found(const Json& info) {
    try {
        if (!_policy.take_offer(info, _dialog && _dialog->isVisible())) return;
        _dialog = std::make_unique<UpdateDialog>(info, _win, _feed.dialog_mode);
        // exec() runs its own event loop, so timers and activation can still call check() while
        // the dialog is open; the visibility tests cover that.
        _dialog->exec();
        if (_dialog && _dialog->install_later_path()) {
            // A later version's installer replaces the one kept before, whose folder goes.
            if (_quit_install && _quit_install->second != *_dialog->install_later_path())
                drop_installer(core::paths::to_path(_quit_install->second));
            _quit_install = std::make_pair(info, *_dialog->install_later_path());
        }
    } catch (...) {
    }
}

void AutoUpdater::_on_quit() {
    // Background work is told to stop first, whether or not an installer is waiting.
    if (_thread) _thread->stop();
    if (_dialog && _dialog->worker()) _dialog->worker()->stop();
    if (!_quit_install) return;
    const std::filesystem::path installer = core::paths::to_path(_quit_install->second);
    // Stays false when saving the changelog throws, since the installer is then never started, and
    // its folder is removed as after a failed start.
    bool started = false;
    try {
        detail::save_pending_changelog(_quit_install->first);
        started = detail::install_on_quit(installer, _quit_install->first);
    } catch (...) {
        // The update stays uninstalled; the quit goes on.
    }
    // Nothing will run an installer that did not start: its folder goes.
    if (!started) drop_installer(installer);
}

}  // namespace updates
