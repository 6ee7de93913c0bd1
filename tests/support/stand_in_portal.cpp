/*
 * Brings up a private bus and plays the portal on it. The constructor writes the configuration,
 * starts the daemon, reads its address, publishes that in the environment and registers the
 * portal's objects and name; the first step to fail leaves its reason in _failure and ends the
 * setup. Screenshot then returns a request path at once and sends the Response signal later from
 * timers, using the public fields the test has set. The two setters change what the bus shows
 * while the connections stay open.
 */
#include "support/stand_in_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>

#include <cstdlib>

namespace testutil {

namespace {

// The signal carries the code first, then a map of results. The uri entry is present even with a
// code other than 0.
QDBusMessage response(const QString& path, uint code, const QString& uri) {
    QDBusMessage m = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    m << code << QVariantMap{{"uri", uri}};
    return m;
}

// Every request object under the portal's request folder: Close is noted
// and answered, as the portal's request objects do.
class RequestTree : public QDBusVirtualObject {
public:
    explicit RequestTree(QStringList& closed) : _closed(closed) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells Qt the message was not handled, so Qt answers the caller with an error.
        if (message.interface() != "org.freedesktop.portal.Request" || message.member() != "Close") return false;
        // Noted before the reply goes out, so a caller that has its reply finds the path already
        // in the list. Having returned true, the handler must send the reply itself.
        _closed << message.path();
        connection.send(message.createReply());
        return true;
    }

private:
    // Refers to the portal's public list, which is declared before _requests and so outlives this
    // object.
    QStringList& _closed;
};

// The bus's whole configuration: it listens in the test's own folder, lets its
// clients own and call any name, and names no service folder, so nothing can be
// started on demand. With the system's session configuration a name nobody owns
// (the portal while "not running") is activated from the machine's installed
// services, and the test would talk to the real desktop portal.
QByteArray bus_config(const QString& folder) {
    // The folder is escaped because it lands inside XML, where an ampersand or angle bracket in
    // the path would break the file.
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=%1</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n")
        .arg(folder.toHtmlEscaped())
        .toUtf8();
}

constexpr const char* OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* SERVICE = "org.freedesktop.portal.Desktop";

}  // namespace

StandInPortal::StandInPortal() {
    if (!_folder.isValid()) {
        _failure = "no temporary folder for the test bus";
        return;
    }
    const QString config = _folder.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(bus_config(_folder.path())) < 0) {
        _failure = "the test bus's configuration cannot be written";
        return;
    }
    // Closing flushes the text to disk before the daemon reads it.
    file.close();
    // Without forking, the daemon stays the direct child of this QProcess, so the destructor's
    // terminate reaches it. The address is printed on standard output, which is read below.
    _daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!_daemon.waitForStarted(10000)) {
        _failure = "dbus-daemon does not start (package dbus-daemon)";
        return;
    }
    // The address may arrive in pieces, so reading goes on to the line's end; a wait of 10 seconds
    // without output ends it too.
    QByteArray line;
    while (!line.contains('\n') && _daemon.waitForReadyRead(10000)) line += _daemon.readAllStandardOutput();
    const QString address = QString::fromUtf8(line).trimmed();
    if (address.isEmpty()) {
        _failure = "dbus-daemon printed no address";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    // Two connections have two unique names on the bus, so a spoofed answer comes from a sender
    // that is not the portal.
    _portal = QDBusConnection::connectToBus(address, "stand-in-portal");
    _spoofer = QDBusConnection::connectToBus(address, "stand-in-spoofer");
    _requests = std::make_unique<RequestTree>(closed);
    // The chain stops at the first failure. The name is taken last, so a client that sees it finds
    // the objects already in place.
    if (!_portal->isConnected() || !_spoofer->isConnected() ||
        !_portal->registerObject(OBJECT, this, QDBusConnection::ExportAllSlots) ||
        !_portal->registerVirtualObject(QString(OBJECT) + "/request", _requests.get(),
                                        QDBusConnection::SubPath) ||
        !_portal->registerService(SERVICE))
        _failure = "the stand-in portal cannot take its name";
}

void StandInPortal::set_backend(bool present) {
    if (present == _backend) return;
    _backend = present;
    // The path must be free before another object can take it. Removing just this node keeps the
    // request folder below it registered, so Close still works.
    _portal->unregisterObject(OBJECT, QDBusConnection::UnregisterNode);
    _portal->registerObject(OBJECT, present ? static_cast<QObject*>(this) : &_other_interface,
                            QDBusConnection::ExportAllSlots);
}

void StandInPortal::set_running(bool running) {
    // The objects stay registered; only ownership of the name changes, so running again needs no
    // new setup.
    if (running == _running) return;
    _running = running;
    if (running)
        _portal->registerService(SERVICE);
    else
        _portal->unregisterService(SERVICE);
}

StandInPortal::~StandInPortal() {
    // The connections are empty when the constructor gave up early. The daemon is waited for
    // before the members go, the temporary folder with its socket being destroyed last.
    if (_portal) QDBusConnection::disconnectFromBus("stand-in-portal");
    if (_spoofer) QDBusConnection::disconnectFromBus("stand-in-spoofer");
    _daemon.terminate();
    _daemon.waitForFinished(5000);
}

QDBusObjectPath StandInPortal::Screenshot(const QString&, const QVariantMap& asked) {
    ++calls;
    options = asked;
    // Builds the path the caller can work out beforehand: sender ":1.42" with token "t7" loses its
    // colon, turns into "1_42" and gives /org/freedesktop/portal/desktop/request/1_42/t7.
    QString sender = message().service().mid(1);
    sender.replace('.', '_');
    const QString path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + asked.value("handle_token").toString();
    // The call is counted and its options kept even when no answer follows. Otherwise the answer
    // is copied into the timer now, so fields changed afterwards affect later requests.
    if (!answers) return QDBusObjectPath(path);
    // The answers follow the method's reply, as a portal's do.
    QTimer::singleShot(0, this, [this, path, code = code, uri = uri, spoofed = spoofed_uri] {
        // Same path and code 0, but the other sender, 50 ms ahead of the real answer: a caller
        // that does not check the sender takes this one. Both timers are bound to this object and
        // lapse if it is destroyed.
        if (spoofed) _spoofer->send(response(path, 0, *spoofed));
        QTimer::singleShot(50, this, [this, path, code, uri] { _portal->send(response(path, code, uri)); });
    });
    return QDBusObjectPath(path);
}

}  // namespace testutil
