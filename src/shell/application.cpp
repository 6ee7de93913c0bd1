#include "shell/application.h"

#include "core/errors.h"
#include "telemetry/telemetry.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>

#include <cstdio>
#include <exception>

namespace shell::application {

namespace {

// On the standard error stream, as the start-up reports its own failures, and
// to telemetry as a failure that no code caught.
void report_failure(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "tolvi-pindo: %s: %s\n", where.c_str(), what.c_str());
    telemetry::report_uncaught();
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    return detail::guarded(
        receiver, event, [&] { return QApplication::notify(receiver, event); }, report_failure);
}

std::string detail::place_of(const QObject* receiver, const QEvent* event) {
    std::string place = "event";
    if (event) {
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        place = type ? type : "event " + std::to_string(int(event->type()));
    }
    if (!receiver) return place;
    place += " for ";
    place += receiver->metaObject()->className();
    if (const QString name = receiver->objectName(); !name.isEmpty()) place += " \"" + name.toStdString() + "\"";
    return place;
}

bool detail::guarded(const QObject* receiver, const QEvent* event, const std::function<bool()>& deliver,
                     const std::function<void(const std::string& where, const std::string& what)>& report) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        try {
            report(place_of(receiver, event), core::errors::typed_text(e));
        } catch (...) {
            // A report that fails is dropped: the program goes on regardless.
        }
    } catch (...) {
        try {
            report(place_of(receiver, event), "unknown failure");
        } catch (...) {
            // As above.
        }
    }
    return false;
}

}  // namespace shell::application
