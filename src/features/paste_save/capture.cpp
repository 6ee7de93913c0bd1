/*
 * Takes pictures of the screen and works out which of their pixels belong to the primary one.
 * take_screen gets a Shot from a screen grab or the desktop portal; capture_full finds the primary
 * screen's part through locate_primary and ShotLayout, cuts it out and brings it to the screen's
 * own pixels. Where there is no picture, a problem text takes the same path instead, empty after a
 * cancelled capture. For a dragged rectangle, selection_rect builds the selection and
 * ShotLayout::to_picture maps it.
 */
#include "features/paste_save/capture.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace features::paste_save::capture {

namespace {

// The portal's picture, read by the program's own reader, which refuses
// hostile files. The file stays: the portal keeps it as the user's screenshot.
std::optional<QImage> read_shot(const QString& file) {
    // A failed decode becomes an empty result, which take_screen turns into a problem text, so the
    // exception does not reach the portal's callback.
    try {
        const raster::Image img = raster::decode_file(core::paths::to_path(file));
        return toolkit::imaging::pil_to_qimage(img);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const QString UNAVAILABLE = QStringLiteral("이 데스크톱에서는 화면 캡처를 사용할 수 없습니다: %1");
const QString FAILED = QStringLiteral("화면 캡처에 실패했습니다: %1");

// The bus's or the portal's own words on a line of their own, where they gave any.
QString with_detail(const QString& text, const QString& detail) {
    // Joined on, not filled in through arg(), so a "%1" within the detail stays plain text.
    return detail.isEmpty() ? text : text + QStringLiteral("\n(") + detail + QLatin1Char(')');
}

// A rectangle of whole pixels from fractional edges, each edge rounded.
QRect pixel_edges(const QRectF& r) {
    // Rounding the edges, not the size, lets neighbouring rectangles meet without gap or overlap:
    // edges 10.4 and 20.6 become 10 and 21, a width of 11, where the width 10.2 alone would round
    // to 10.
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    return QRect(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
}

}  // namespace

QString problem_text(const platform::PortalAnswer& answer) {
    using platform::PortalOutcome;
    switch (answer.outcome) {
    case PortalOutcome::Taken:
    case PortalOutcome::Cancelled: return {};
    case PortalOutcome::NoBus:
        return with_detail(UNAVAILABLE.arg(QStringLiteral("세션 D-Bus에 연결할 수 없어 데스크톱 포털에 캡처를 요청하지 못했습니다.")),
                           answer.detail);
    case PortalOutcome::NoPortal:
        return with_detail(UNAVAILABLE.arg(QStringLiteral("데스크톱 포털(xdg-desktop-portal)이 실행되고 있지 않습니다.")),
                           answer.detail);
    case PortalOutcome::NoScreenshot:
        return with_detail(UNAVAILABLE.arg(QStringLiteral("데스크톱 포털에 스크린샷 기능이 없습니다. 이 데스크톱용 포털 "
                                                          "백엔드(xdg-desktop-portal-gnome, -kde, -wlr 등)가 필요합니다.")),
                           answer.detail);
    case PortalOutcome::NoAnswer: {
        const auto limit = platform::portal_time_limit();
        // Rounds up to whole seconds and shows at least 1: 2500 ms gives 3499 / 1000 = 3, 300 ms
        // gives 1.
        const auto seconds = std::max<long long>(1, (limit.count() + 999) / 1000);
        return FAILED.arg(
            QStringLiteral("데스크톱 포털이 %1초 동안 응답하지 않아 캡처를 그만두었습니다. 다시 시도해 보세요.").arg(seconds));
    }
    case PortalOutcome::EndedOtherwise:
        // The portal's code 2 says only that the request ended in some other
        // way than taken or cancelled: most often its backend failed.
        return with_detail(FAILED.arg(QStringLiteral("데스크톱 포털 또는 그 백엔드가 캡처를 마치지 못했습니다. "
                                                     "화면 캡처 권한이 꺼져 있어도 이렇게 될 수 있습니다.")),
                           answer.detail);
    // Leaves the switch for the general text below.
    case PortalOutcome::Failed: break;
    }
    return with_detail(FAILED.arg(QStringLiteral("데스크톱 포털의 응답에서 그림을 얻지 못했습니다.")), answer.detail);
}

raster::Image at_screen_pixels(const QImage& part, QSize logical, qreal ratio) {
    raster::Image img = toolkit::imaging::qimage_to_pil(part);
    const int w = int(std::lround(logical.width() * ratio)), h = int(std::lround(logical.height() * ratio));
    // An empty logical size gives no usable target, so the part is then kept too.
    if (w <= 0 || h <= 0 || (img.width() <= w && img.height() <= h)) return img;
    // Each side is limited by itself, so neither is enlarged: a 3840 x 2160 part of a 1920 x 1080
    // screen at ratio 1 is halved both ways, one too large only in width shrinks only in width.
    return raster::resize(img, std::min(w, img.width()), std::min(h, img.height()), raster::Filter::Box);
}

void take_screen(QObject* context, ShotDone done) {
    // Turns null when `context` is destroyed; deliver then drops the shot and does not call
    // `done`.
    QPointer<QObject> guard = context;
    auto deliver = [guard, done = std::move(done)](Shot shot) {
        if (guard) done(std::move(shot));
    };
    if (!platform::wayland_session()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QImage img = screen->grabWindow(0).toImage();
            if (!img.isNull()) {
                // Queued although the picture is already here, so `done` does not run before
                // take_screen has returned.
                QMetaObject::invokeMethod(
                    context, [deliver, img] { deliver({.image = img}); }, Qt::QueuedConnection);
                return;
            }
        }
    }
    new platform::PortalScreenshot(false, [deliver](platform::PortalAnswer answer) {
        if (answer.outcome != platform::PortalOutcome::Taken || !answer.file) {
            deliver({.problem = problem_text(answer)});
            return;
        }
        std::optional<QImage> image = read_shot(*answer.file);
        if (!image || image->isNull()) {
            deliver({.problem = FAILED.arg(QStringLiteral("데스크톱 포털이 준 그림을 읽을 수 없습니다."))});
            return;
        }
        deliver({.image = std::move(image), .whole_desktop = true});
    });
}

void capture_full(QObject* context, std::function<void(Captured)> done) {
    take_screen(context, [done = std::move(done)](Shot shot) {
        const std::optional<ShotLayout> layout = locate_primary(shot);
        if (!layout) {
            // Read after locate_primary, which may have just set it; for a shot without a picture
            // it is still take_screen's text.
            done({.problem = shot.problem});
            return;
        }
        const QScreen* screen = QGuiApplication::primaryScreen();
        // A layout exists only when the shot has a picture, so the dereference holds.
        const QImage part = shot.image->copy(layout->screen_in_picture());
        done({.image = screen ? at_screen_pixels(part, screen->geometry().size(), screen->devicePixelRatio())
                              : toolkit::imaging::qimage_to_pil(part)});
    });
}

std::optional<ShotLayout> locate_primary(Shot& shot) {
    if (!shot.image || shot.image->isNull()) return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back(s->geometry());
    // Without a known screen the picture's own rectangle stands in for it, which gives a scale of
    // 1 and the origin (0, 0).
    ShotLayout layout = screen ? ShotLayout(screens, screen->geometry(), shot.image->size(), shot.whole_desktop)
                               : ShotLayout({}, shot.image->rect(), shot.image->size(), false);
    if (layout.valid()) return layout;
    shot.problem = FAILED.arg(QStringLiteral("찍힌 그림에 주 화면이 없습니다."));
    return std::nullopt;
}

// Both corners are pixels of the selection, as QRect(point, point) counts
// them; built from the corner extremes, since normalized() treats a reversed
// rectangle differently across Qt versions.
QRect selection_rect(QPoint a, QPoint b) {
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()) + 1,
                 std::abs(a.y() - b.y()) + 1);
}

bool selection_is_large_enough(const QRect& r) { return r.width() > 4 && r.height() > 4; }

ShotLayout::ShotLayout(const std::vector<QRect>& screens, const QRect& screen, QSize picture, bool whole_desktop)
    : _picture(QPoint(0, 0), picture), _logical(screen.size()) {
    QRect area = screen;
    if (whole_desktop)
        for (const QRect& s : screens) area = area.united(s);
    if (area.isEmpty() || picture.isEmpty()) {
        // An empty _logical marks the layout as unusable: screen_in_picture() is then empty and
        // valid() false. Returning here also avoids dividing by an empty area.
        _logical = QSize();
        return;
    }
    // Two 1920 x 1080 screens side by side in a 7680 x 2160 picture make an area 3840 wide and a
    // scale of 2; the right-hand one gets the origin (3840, 0).
    _sx = double(picture.width()) / area.width();
    _sy = double(picture.height()) / area.height();
    // Counted from the area's corner, which lies at negative coordinates when another screen is
    // left of or above this one.
    _origin = QPointF((screen.x() - area.x()) * _sx, (screen.y() - area.y()) * _sy);
}

QRect ShotLayout::screen_in_picture() const {
    if (_logical.isEmpty()) return {};
    // Cut to the picture, since QImage::copy would fill pixels beyond its edges with blank ones.
    return pixel_edges(QRectF(_origin, QSizeF(_logical.width() * _sx, _logical.height() * _sy))) & _picture;
}

// At a scale of 2 and the origin (3840, 0), a 100 x 50 selection at (10, 20) becomes 200 x 100 at
// (3860, 40). What reaches past the screen is cut off, so a neighbouring screen's pixels stay out.
QRect ShotLayout::to_picture(const QRect& selection) const {
    const QRectF r(_origin.x() + selection.x() * _sx, _origin.y() + selection.y() * _sy, selection.width() * _sx,
                   selection.height() * _sy);
    return pixel_edges(r) & screen_in_picture();
}

}  // namespace features::paste_save::capture
