// Screenshots through the desktop portal (org.freedesktop.portal.Screenshot on
// the session bus), the only way a Wayland session lets a program see the
// screen: QScreen::grabWindow gives nothing there. GUI thread only.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Whether the desktop session is a Wayland one: WAYLAND_DISPLAY is set, or
// XDG_SESSION_TYPE says "wayland".
bool wayland_session();

// How long a request waits for the portal before it gives up. The portal may
// first ask the user for permission, so this leaves time to read and answer.
inline constexpr std::chrono::milliseconds PORTAL_TIME_LIMIT = std::chrono::seconds(60);

// The limit the requests made now wait: PORTAL_TIME_LIMIT unless a test set another.
std::chrono::milliseconds portal_time_limit();

// How a request ended.
enum class PortalOutcome {
    Taken,         // the portal wrote the picture into `file`
    Cancelled,     // the user declined or cancelled
    NoBus,         // no session bus to reach a portal on
    NoPortal,      // no desktop portal on the bus
    NoScreenshot,  // a portal without a screenshot backend
    NoAnswer,      // no answer within portal_time_limit()
    EndedOtherwise,  // code 2, "ended another way": the portal or its backend failed, or permission was denied
    Failed,        // an error or an answer that names no readable local file
};

struct PortalAnswer {
    PortalOutcome outcome = PortalOutcome::Failed;
    std::optional<QString> file;  // Taken only
    QString detail;               // the bus's or the portal's own words, where it gave any
};

// One screenshot request. `done` runs once, from the event loop, with how it
// ended. Only the portal's own answer on the request's own object path
// counts; any other sender is ignored. A request that has no answer within
// portal_time_limit() is closed on the portal and ends as NoAnswer. The
// request deletes itself after answering: make it with new and no parent, or
// with a parent that outlives it.
class PortalScreenshot : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(PortalAnswer answer)>;

    // Asks at once; `interactive` lets the portal show its own dialog.
    PortalScreenshot(bool interactive, Done done, QObject* parent = nullptr);
    ~PortalScreenshot() override;

private slots:
    void _on_response(uint code, const QVariantMap& results);

private:
    void _listen(const QString& path);
    void _give_up();
    void _finish(PortalAnswer answer);

    Done _done;
    QString _path;  // the request object the answer comes on
    QTimer _limit;
};

namespace detail {

// Test hook: the requests made after it wait `limit` instead of
// PORTAL_TIME_LIMIT, so that a test of a portal that never answers ends in
// moments; a zero limit restores the constant.
void set_portal_time_limit(std::chrono::milliseconds limit);

}  // namespace detail

}  // namespace platform
