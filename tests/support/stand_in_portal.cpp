#include "support/stand_in_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <cstdlib>

namespace testutil {

namespace {

QDBusMessage response(const QString& path, uint code, const QString& uri) {
    QDBusMessage m = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    m << code << QVariantMap{{"uri", uri}};
    return m;
}

}  // namespace

StandInPortal::StandInPortal() {
    _daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!_daemon.waitForStarted(10000)) {
        _failure = "dbus-daemon does not start (package dbus-daemon)";
        return;
    }
    QByteArray line;
    while (!line.contains('\n') && _daemon.waitForReadyRead(10000)) line += _daemon.readAllStandardOutput();
    const QString address = QString::fromUtf8(line).trimmed();
    if (address.isEmpty()) {
        _failure = "dbus-daemon printed no address";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    _portal = QDBusConnection::connectToBus(address, "stand-in-portal");
    _spoofer = QDBusConnection::connectToBus(address, "stand-in-spoofer");
    if (!_portal->isConnected() || !_spoofer->isConnected() ||
        !_portal->registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots) ||
        !_portal->registerService("org.freedesktop.portal.Desktop"))
        _failure = "the stand-in portal cannot take its name";
}

StandInPortal::~StandInPortal() {
    if (_portal) QDBusConnection::disconnectFromBus("stand-in-portal");
    if (_spoofer) QDBusConnection::disconnectFromBus("stand-in-spoofer");
    _daemon.terminate();
    _daemon.waitForFinished(5000);
}

QDBusObjectPath StandInPortal::Screenshot(const QString&, const QVariantMap& asked) {
    ++calls;
    options = asked;
    QString sender = message().service().mid(1);
    sender.replace('.', '_');
    const QString path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + asked.value("handle_token").toString();
    // The answers follow the method's reply, as a portal's do.
    QTimer::singleShot(0, this, [this, path, code = code, uri = uri, spoofed = spoofed_uri] {
        if (spoofed) _spoofer->send(response(path, 0, *spoofed));
        QTimer::singleShot(50, this, [this, path, code, uri] { _portal->send(response(path, code, uri)); });
    });
    return QDBusObjectPath(path);
}

}  // namespace testutil
