// A private D-Bus session bus that the test starts (dbus-daemon --session) with
// a stand-in desktop portal on it: Screenshot answers, on the request object
// the caller expects, with the code and file the test set. Starting it points
// DBUS_SESSION_BUS_ADDRESS at the private bus; Qt's session bus connection is
// made once per process, so a test program starts one portal for all its tests.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QVariantMap>

#include <optional>

namespace testutil {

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
    // What the last request asked.
    QVariantMap options;
    int calls = 0;

public slots:
    QDBusObjectPath Screenshot(const QString& parent_window, const QVariantMap& options);

private:
    QProcess _daemon;
    QString _failure;
    std::optional<QDBusConnection> _portal;
    std::optional<QDBusConnection> _spoofer;
};

}  // namespace testutil
