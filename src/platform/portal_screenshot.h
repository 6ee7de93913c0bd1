// Screenshots through the desktop portal (org.freedesktop.portal.Screenshot on
// the session bus), the only way a Wayland session lets a program see the
// screen: QScreen::grabWindow gives nothing there. GUI thread only.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {

// Whether the desktop session is a Wayland one: WAYLAND_DISPLAY is set, or
// XDG_SESSION_TYPE says "wayland".
bool wayland_session();

// One screenshot request. `done` runs once, from the event loop, with the
// local file the portal wrote, or with nothing (no portal, the user declined,
// an answer that is not a local file). Only the portal's own answer on the
// request's own object path counts; any other sender is ignored. The request
// deletes itself after answering: make it with new and no parent, or with a
// parent that outlives it.
class PortalScreenshot : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(std::optional<QString> file)>;

    // Asks at once; `interactive` lets the portal show its own dialog.
    PortalScreenshot(bool interactive, Done done, QObject* parent = nullptr);
    ~PortalScreenshot() override;

private slots:
    void _on_response(uint code, const QVariantMap& results);

private:
    void _listen(const QString& path);
    void _finish(std::optional<QString> file);

    Done _done;
    QString _path;  // the request object the answer comes on
};

}  // namespace platform
