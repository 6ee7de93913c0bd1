#include "platform/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <QUuid>

namespace platform {

namespace {

constexpr const char* SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* SCREENSHOT = "org.freedesktop.portal.Screenshot";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

// The file an answer names, when it is a readable regular local file.
std::optional<QString> local_file(const QVariantMap& results) {
    const QUrl url(results.value(QStringLiteral("uri")).toString());
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    if (!file.isAbsolute() || file.isSymLink() || !file.isFile() || !file.isReadable()) return std::nullopt;
    return file.absoluteFilePath();
}

}  // namespace

bool wayland_session() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

PortalScreenshot::PortalScreenshot(bool interactive, Done done, QObject* parent)
    : QObject(parent), _done(std::move(done)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { _finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The request's object path is known before the call, so the answer
    // cannot come before we listen for it.
    const QString token = QStringLiteral("pindo_") + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    _listen(QStringLiteral("%1/request/%2/%3").arg(QLatin1String(OBJECT), sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, OBJECT, SCREENSHOT, QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), interactive}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            _finish(std::nullopt);
            return;
        }
        // Older portals choose the path themselves.
        if (reply.value().path() != _path) _listen(reply.value().path());
    });
}

PortalScreenshot::~PortalScreenshot() = default;

void PortalScreenshot::_listen(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!_path.isEmpty())
        bus.disconnect(SERVICE, _path, REQUEST, QStringLiteral("Response"), this,
                       SLOT(_on_response(uint, QVariantMap)));
    _path = path;
    // Bound to the portal's name: Qt delivers only what its owner sends.
    bus.connect(SERVICE, _path, REQUEST, QStringLiteral("Response"), this, SLOT(_on_response(uint, QVariantMap)));
}

void PortalScreenshot::_on_response(uint code, const QVariantMap& results) {
    _finish(code == 0 ? local_file(results) : std::nullopt);
}

void PortalScreenshot::_finish(std::optional<QString> file) {
    Done done = std::move(_done);
    _done = nullptr;
    if (!_path.isEmpty())
        QDBusConnection::sessionBus().disconnect(SERVICE, _path, REQUEST, QStringLiteral("Response"), this,
                                                 SLOT(_on_response(uint, QVariantMap)));
    deleteLater();
    if (done) done(std::move(file));
}

}  // namespace platform
