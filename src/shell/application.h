// The program's application object. Qt ends the process when an exception
// leaves an event handler (a slot, a paint, a drop, a timer); here every
// event's delivery is guarded instead: the failure is reported with the event
// and the object it happened in, and the program runs on with the work of
// every page as it was. Pages still catch their own failures and tell the
// user in their own words; this is for what none of them caught.
#pragma once

#include <QApplication>

#include <functional>
#include <string>

class QEvent;
class QObject;

namespace shell::application {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// Where an event's failure happened: "<event type> for <class> "<object name>"",
// e.g. "MouseButtonRelease for QPushButton "save"" (no name part without one).
std::string place_of(const QObject* receiver, const QEvent* event);

// Runs `deliver` and hands what it gives back; a failure that leaves it goes
// to `report` (the place, then the failure as a developer reads it) from
// inside the handler, so the failure being handled is still current there,
// and the delivery counts as not handled. Never throws.
bool guarded(const QObject* receiver, const QEvent* event, const std::function<bool()>& deliver,
             const std::function<void(const std::string& where, const std::string& what)>& report);

}  // namespace detail

}  // namespace shell::application
