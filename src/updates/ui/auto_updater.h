// Looks for a newer version while the program runs: 4 s after it is created,
// every 60 s and whenever the application becomes active, at most once per
// 15 s; offers each version once per run, and installs a deferred installer
// when the application quits.
#pragma once

#include "updates/ui/update_dialog.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace updates {

// Where the updater's checks go and what they trust; the build's feed by default.
struct UpdaterFeed {
    std::string manifest_url = MANIFEST_URL();
    updates::verify::Trust trust;
    // Seconds on a monotonic clock; steady_clock when empty.
    std::function<double()> clock;
    UpdateDialog::Mode dialog_mode =
        installs_in_place() ? UpdateDialog::Mode::InstallInPlace : UpdateDialog::Mode::OpenInBrowser;
};

class AutoUpdater : public QObject {
    Q_OBJECT
public:
    explicit AutoUpdater(QWidget* win, UpdaterFeed feed = {});
    ~AutoUpdater() override;

    void check();
    UpdateDialog* dialog() const { return _dialog.get(); }
    const std::shared_ptr<UpdateChecker>& checker() const { return _thread; }
    const std::optional<std::pair<Json, QString>>& quit_install() const { return _quit_install; }

private:
    void _on_state(Qt::ApplicationState state);
    void _on_found(const Json& info);
    void _on_quit();

    QWidget* _win;
    UpdaterFeed _feed;
    OfferPolicy _policy;
    std::unique_ptr<UpdateDialog> _dialog;
    std::shared_ptr<UpdateChecker> _thread;
    std::optional<std::pair<Json, QString>> _quit_install;
    QTimer* _timer = nullptr;
};

}  // namespace updates
