// The entry: takes the process from its start to the running event loop and
// decides its exit status (the loop's value; 0 when another instance of the
// user runs; 1 when start-up fails).
#include "consent/ui/consent_dialog.h"
#include "core/assets.h"
#include "core/jobs.h"
#include "core/resources.h"
#include "engines/upscale/upscale.h"
#include "core/single_instance.h"
#include "platform/platform.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/self_check.h"
#include "shell/splash.h"
#include "telemetry/telemetry.h"
#include "updates/ui/auto_updater.h"
#include "updates/ui/changelog_dialog.h"
#include "updates/updater.h"
#include "version.h"
#include "widgets/close_guard.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>

namespace {

using shell::splash::ChallengeSplash;
using core::single_instance::SingleInstance;

// Asks for a light title bar each time a top-level window is shown. Never
// withholds an event.
class TitleBarLight : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::Show && obj->isWidgetType()) {
            auto* w = static_cast<QWidget*>(obj);
            if (w->isWindow()) widgets::theme::set_light_titlebar(w);
        }
        return false;
    }
};

// What the running application keeps for its whole life.
struct Shell {
    std::unique_ptr<TitleBarLight> tb_filter;
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<ChallengeSplash> splash;
    std::unique_ptr<ChallengeSplash> loading;
    std::unique_ptr<shell::main_window::MainWindow> main_win;
    std::unique_ptr<updates::AutoUpdater> auto_updater;
};

// Update failures become telemetry error events, their members in order.
void report_update_failures_to_telemetry() {
    updates::set_failure_sink([](const std::string& event, const updates::ReportData& data) {
        telemetry::Fields fields;
        for (const auto& [key, value] : data.items()) {
            if (value.is_number_integer())
                fields.emplace_back(key, value.get<int64_t>());
            else if (value.is_string())
                fields.emplace_back(key, value.get<std::string>());
            else
                fields.emplace_back(key, value.dump());
        }
        telemetry::event(event, "error", fields);
    });
}

void report(const char* where, const char* what) { std::fprintf(stderr, "tolvi-pindo: %s: %s\n", where, what); }

// Runs a start-up step from the event loop. A failure there cannot continue
// the start-up: it is reported and the program ends with status 1.
void start_up_step(const char* where, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        report(where, e.what());
        QCoreApplication::exit(1);
    } catch (...) {
        report(where, "unknown failure");
        QCoreApplication::exit(1);
    }
}

void open_main(Shell& shell) {
    shell.main_win = std::make_unique<shell::main_window::MainWindow>();
    shell.main_win->show();
    shell.auto_updater = std::make_unique<updates::AutoUpdater>(shell.main_win.get());
    updates::maybe_show_changelog(shell.main_win.get());
}

void enter_app(Shell& shell) {
    shell.loading = std::make_unique<ChallengeSplash>(
        1800, [&shell]() { start_up_step("opening the main window", [&shell]() { open_main(shell); }); },
        QStringLiteral("✓ 준비 완료"), QStringLiteral("프로그램을 불러오는 중입니다..."));
    shell.loading->show();
}

// Brings the main window, or before it exists the first visible top-level
// window, to the front.
void raise_main(Shell& shell) {
    QWidget* win = shell.main_win.get();
    if (!win) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                win = w;
                break;
            }
        }
    }
    widgets::qt_helpers::bring_to_front(win);
}

int run(int argc, char** argv) {
    platform::set_taskbar_identity(QStringLiteral("Tolvi.Pindo"));

    // A failure that leaves an event handler is reported there, and the program goes on.
    shell::application::Application app(argc, argv);
    // Before any window: Qt's own dialogs and buttons speak Korean too.
    core::resources::install_qt_korean();
    widgets::theme::use_platform_look(app);
    QApplication::setApplicationName(QString::fromUtf8(version::APP_NAME));
    // The installed .desktop file's name: a Wayland dock matches the window to
    // its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(PINDO_DESKTOP_ID));
    QApplication::setWindowIcon(core::resources::window_icon());
    if (qEnvironmentVariableIsSet(shell::self_check::SELF_CHECK_VARIABLE)) {
        std::fputs(shell::self_check::report().c_str(), stdout);
        return 0;
    }
    app.setStyleSheet(widgets::theme::app_stylesheet());
    QApplication::setPalette(widgets::theme::light_palette());

    // Before any window: the wheel scrolls past value widgets that are not
    // focused, and closing a window waits for the files being written for it.
    widgets::wheel_guard::install(app);
    widgets::close_guard::install(app);
    // SIGTERM ends the program as closing its windows does.
    widgets::close_guard::end_on_request(app);

    // Ends after the windows and before the application: the pool's work is
    // stopped and awaited before the libraries' teardown, and a process whose
    // work outlasts the wait ends at once rather than meet it.
    struct JobsStop {
        int status = 0;
        ~JobsStop() {
            if (core::jobs::shutdown()) return;
            std::fflush(nullptr);
            std::_Exit(status);
        }
    } jobs_stop;
    Shell shell;
    shell.tb_filter = std::make_unique<TitleBarLight>();
    app.installEventFilter(shell.tb_filter.get());

    auto guard = std::make_unique<SingleInstance>(QStringLiteral("Tolvi-Pindo"));
    if (guard->already_running()) return 0;
    shell.single_instance = std::move(guard);
    QObject::connect(shell.single_instance.get(), &SingleInstance::activated, &app, [&shell]() {
        try {
            raise_main(shell);
        } catch (const std::exception& e) {
            report("raising the window", e.what());
        }
    });

    // Nothing runs before the terms are accepted; declining ends the program.
    if (!consent::ConsentDialog::ensure()) return 0;
    core::assets::move_old_cache({engines::upscale::ENGINE_DIR});
    telemetry::init(true);
    report_update_failures_to_telemetry();
    // The sender stops before the program ends, whatever the server does.
    struct TelemetryStop {
        ~TelemetryStop() { telemetry::shutdown(); }
    } telemetry_stop;

    shell.splash = std::make_unique<ChallengeSplash>(
        3200, [&shell]() { start_up_step("showing the loading splash", [&shell]() { enter_app(shell); }); });
    shell.splash->show();

    jobs_stop.status = app.exec();
    return jobs_stop.status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        report("start-up", e.what());
    } catch (...) {
        report("start-up", "unknown failure");
    }
    return 1;
}
