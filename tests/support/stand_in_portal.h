// A private D-Bus session bus that the test starts (dbus-daemon with a
// configuration of its own: no service folders, so no service of the machine
// is ever activated on it) with
// a stand-in desktop portal on it: Screenshot answers, on the request object
// the caller expects, with the code and file the test set; or never answers;
// the portal may also be one without a screenshot backend, or be gone from
// the bus, as set_backend and set_running say. Starting it points
// DBUS_SESSION_BUS_ADDRESS at the private bus; Qt's session bus connection is
// made once per process, so a test program starts one portal for all its tests.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QObject>
#include <QStringList>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace testutil {

namespace detail {

// Another portal interface, which the portal object keeps offering when it has
// no screenshot backend.
class StandInSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    using QObject::QObject;

public slots:
    uint version() const { return 1; }
};

}  // namespace detail

class StandInPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    StandInPortal();
    ~StandInPortal() override;
    // Whether the bus runs and the portal holds its name; else why not.
    QString failure() const { return _failure; }

    // The next answer.
    uint code = 0;
    QString uri;
    // Sent first, on the same request object, by another connection of the bus.
    std::optional<QString> spoofed_uri;
    // False: the request is taken and never answered.
    bool answers = true;
    // Requests closed through org.freedesktop.portal.Request.Close, by object path.
    QStringList closed;
    // What the last request asked.
    QVariantMap options;
    int calls = 0;

    // With no backend the portal object stays on the bus without the
    // screenshot interface, as xdg-desktop-portal is where no backend gives it.
    void set_backend(bool present);
    // Not running: nothing owns the portal's name.
    void set_running(bool running);

public slots:
    QDBusObjectPath Screenshot(const QString& parent_window, const QVariantMap& options);

private:

    QTemporaryDir _folder;  // the bus's configuration and socket
    QProcess _daemon;
    QString _failure;
    std::optional<QDBusConnection> _portal;
    std::optional<QDBusConnection> _spoofer;
    detail::StandInSettings _other_interface;  // what the portal object offers without a backend
    std::unique_ptr<QDBusVirtualObject> _requests;  // the request objects, which take Close
    bool _backend = true;
    bool _running = true;
};

}  // namespace testutil
