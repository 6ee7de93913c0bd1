#include "features/paste_save/capture.h"

#include "core/paths.h"
#include "platform/portal_screenshot.h"
#include "raster/codec.h"
#include "toolkit/imaging_qt.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace features::paste_save::capture {

namespace {

// The portal's picture, read by the program's own reader, which refuses
// hostile files. The file stays: the portal keeps it as the user's screenshot.
std::optional<QImage> read_shot(const QString& file) {
    try {
        const raster::Image img = raster::decode_file(core::paths::to_path(file));
        return toolkit::imaging::pil_to_qimage(img);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void take_screen(QObject* context, ShotDone done) {
    QPointer<QObject> guard = context;
    auto deliver = [guard, done = std::move(done)](std::optional<QImage> shot) {
        if (guard) done(std::move(shot));
    };
    if (!platform::wayland_session()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QImage img = screen->grabWindow(0).toImage();
            if (!img.isNull()) {
                QMetaObject::invokeMethod(
                    context, [deliver, img] { deliver(img); }, Qt::QueuedConnection);
                return;
            }
        }
    }
    new platform::PortalScreenshot(
        false, [deliver](std::optional<QString> file) { deliver(file ? read_shot(*file) : std::nullopt); });
}

void capture_full(QObject* context, std::function<void(std::optional<raster::Image>)> done) {
    take_screen(context, [done = std::move(done)](std::optional<QImage> shot) {
        if (shot && !shot->isNull())
            done(toolkit::imaging::qimage_to_pil(*shot));
        else
            done(std::nullopt);
    });
}

// Built from the corner extremes and the distance dragged: QRect's
// corner constructor counts both corners (one pixel too many each way), and
// normalized() treats a reversed rectangle differently across Qt versions.
QRect selection_rect(QPoint a, QPoint b) {
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

bool selection_is_large_enough(const QRect& r) { return r.width() > 4 && r.height() > 4; }

}  // namespace features::paste_save::capture
