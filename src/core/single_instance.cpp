/*
 * Decides whether this process is the first of its user: a start probes the channel as a client
 * and opens the server itself only if no connection is made. Every accepted connection then gets
 * its own reader, which lives until the message is recognised, refused, cut off or timed out. The
 * readers are driven by Qt signals, so the thread needs a running event loop.
 */
#include "core/single_instance.h"

#include "platform/platform.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace core::single_instance {

namespace {

// Spent up to twice by a probe, on connecting and on writing: 2 x 300 = 600 ms.
constexpr int kWaitMs = 300;
// A connection that has not said "raise" within this time is dropped.
constexpr int kMessageTimeoutMs = 2000;
const QByteArray kRaise = QByteArrayLiteral("raise");

QString channel_user() {
    const QString name = platform::user_name();
    if (name.isEmpty() || name.contains('/') || name.contains('\\')) return QStringLiteral("user");
    return name;
}

}  // namespace

SingleInstance::SingleInstance(const QString& key) : QObject(nullptr), _key(key + "-" + channel_user()) {}

QString SingleInstance::server_name() const { return platform::local_server_name(_key); }

bool SingleInstance::already_running() {
    const QString name = server_name();
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(kWaitMs)) {
            probe.write(kRaise);
            probe.waitForBytesWritten(kWaitMs);
            probe.disconnectFromServer();
            return true;
        }
    }
    // On Unix a socket file left by a crashed process would make listen fail.
    QLocalServer::removeServer(name);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_on_new_connection);
    _server->listen(name);
    return false;
}

void SingleInstance::close() {
    if (!_server) return;
    _server->close();
    _server->deleteLater();
    _server = nullptr;
}

void SingleInstance::_on_new_connection() {
    if (!_server) return;
    while (QLocalSocket* conn = _server->nextPendingConnection()) _serve(conn);
}

// Reads what the new connection sends: exactly "raise" emits `activated` once;
// anything else, or silence, closes it without effect.
void SingleInstance::_serve(QLocalSocket* conn) {
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    auto finish = [conn, done]() {
        // abort can emit disconnected at once and come back here, so the flag is set before it.
        if (*done) return;
        *done = true;
        conn->abort();
        conn->deleteLater();
    };
    auto take = [this, conn, buffer, done, finish]() {
        if (*done) return;
        buffer->append(conn->readAll());
        // A partial "ra" waits for more; "rax" can no longer match and closes.
        if (*buffer == kRaise) {
            finish();
            emit activated();
        } else if (!kRaise.startsWith(*buffer)) {
            finish();
        }
    };
    connect(conn, &QLocalSocket::readyRead, this, take);
    connect(conn, &QLocalSocket::disconnected, this, [take, finish]() {
        // The sender hangs up right after writing, so its last bytes may still be unread.
        take();
        finish();
    });
    QTimer::singleShot(kMessageTimeoutMs, conn, finish);
    // Data or a hang-up from before the connects above raises no new signal.
    if (conn->bytesAvailable() > 0) take();
    if (conn->state() != QLocalSocket::ConnectedState) {
        take();
        finish();
    }
}

}  // namespace core::single_instance
