#include "platform/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <QUuid>

#include <atomic>

namespace platform {

namespace {

constexpr const char* SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* SCREENSHOT = "org.freedesktop.portal.Screenshot";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

std::atomic<std::chrono::milliseconds::rep> test_limit_ms{0};

// The file an answer names, when it is a readable regular local file.
std::optional<QString> local_file(const QVariantMap& results) {
    const QUrl url(results.value(QStringLiteral("uri")).toString());
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    if (!file.isAbsolute() || file.isSymLink() || !file.isFile() || !file.isReadable()) return std::nullopt;
    return file.absoluteFilePath();
}

// What the bus's refusal of the call means for the capture.
PortalAnswer from_error(const QDBusError& error) {
    const QString name = error.name();
    PortalOutcome outcome = PortalOutcome::Failed;
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        outcome = PortalOutcome::NoPortal;  // nothing owns or can start the portal's name
    else if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
             name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
             name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
        outcome = PortalOutcome::NoScreenshot;  // a portal, but no backend gives it the interface
    else if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
             name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        outcome = PortalOutcome::NoAnswer;
    else if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        outcome = PortalOutcome::NoBus;
    return {.outcome = outcome, .detail = error.message().isEmpty() ? name : error.message()};
}

}  // namespace

std::chrono::milliseconds portal_time_limit() {
    const auto ms = test_limit_ms.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : PORTAL_TIME_LIMIT;
}

namespace detail {

void set_portal_time_limit(std::chrono::milliseconds limit) { test_limit_ms.store(limit.count()); }

}  // namespace detail

bool wayland_session() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

PortalScreenshot::PortalScreenshot(bool interactive, Done done, QObject* parent)
    : QObject(parent), _done(std::move(done)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            this,
            [this, why = bus.lastError().message()] {
                _finish({.outcome = PortalOutcome::NoBus, .detail = why});
            },
            Qt::QueuedConnection);
        return;
    }
    // However the portal behaves, the capture ends: the user's window is
    // hidden until it does.
    _limit.setSingleShot(true);
    connect(&_limit, &QTimer::timeout, this, &PortalScreenshot::_give_up);
    _limit.start(portal_time_limit());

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
        if (!_done) return;  // already ended (given up)
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            _finish(from_error(reply.error()));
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
    switch (code) {
    case 0:
        if (std::optional<QString> file = local_file(results))
            _finish({.outcome = PortalOutcome::Taken, .file = std::move(file)});
        else
            _finish({.outcome = PortalOutcome::Failed,
                     .detail = QStringLiteral("the answer names no readable local file")});
        return;
    case 1: _finish({.outcome = PortalOutcome::Cancelled}); return;
    default: _finish({.outcome = PortalOutcome::EndedOtherwise, .detail = QStringLiteral("response %1").arg(code)}); return;
    }
}

void PortalScreenshot::_give_up() {
    // The portal may still be showing a dialog for this request: close it,
    // without waiting for a portal that does not answer.
    if (!_path.isEmpty())
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(SERVICE, _path, REQUEST, QStringLiteral("Close")));
    _finish({.outcome = PortalOutcome::NoAnswer});
}

void PortalScreenshot::_finish(PortalAnswer answer) {
    _limit.stop();
    Done done = std::move(_done);
    _done = nullptr;
    if (!_path.isEmpty())
        QDBusConnection::sessionBus().disconnect(SERVICE, _path, REQUEST, QStringLiteral("Response"), this,
                                                 SLOT(_on_response(uint, QVariantMap)));
    deleteLater();
    if (done) done(std::move(answer));
}

}  // namespace platform
