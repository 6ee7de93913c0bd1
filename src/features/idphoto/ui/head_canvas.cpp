/*
 * Paints the portrait with its planned crop and head lines, and turns mouse movement into head
 * corrections or signals. set_source and set_plan store state and request a repaint, and
 * paintEvent draws from that state alone. The mouse handlers build the view from the current
 * widget size and pass it with the head to _drag, which carries the gesture from press to release.
 * Planning is left to whoever receives the signals and answers with set_plan.
 */
#include "features/idphoto/ui/head_canvas.h"

#include "toolkit/imaging_qt.h"
#include "widgets/theme.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

namespace features::idphoto {

using features::idphoto::specs::CropPlan;
using features::idphoto::specs::Head;

namespace {

QRect qrect(const ViewRect& r) { return QRect(r.x, r.y, r.w, r.h); }

}  // namespace

HeadCanvas::HeadCanvas() {
    setMinimumSize(360, 380);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, Qt sends moves only while a button is held, and the hover cursor in
    // mouseMoveEvent would not follow the lines.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void HeadCanvas::set_source(std::optional<raster::Image> pil, std::optional<Head> head) {
    _pil = std::move(pil);
    _head = head;
    // Converted once here, after _pil has its new value, so that repaints reuse the pixmap.
    _pix = _pil ? std::optional<QPixmap>(toolkit::imaging::pil_to_qpixmap_fast(*_pil)) : std::nullopt;
    // The previous _plan stays until set_plan replaces it. update() only queues a paint, so a
    // caller that sets both before returning to the event loop never shows the new picture with
    // the old crop.
    update();
}

void HeadCanvas::set_plan(std::optional<CropPlan> plan) {
    _plan = std::move(plan);
    update();
}

HeadView HeadCanvas::view() const {
    return _pil ? HeadView(width(), height(), _pil->width(), _pil->height()) : HeadView(width(), height(), 0, 0);
}

void HeadCanvas::mousePressEvent(QMouseEvent* e) {
    if (!_pil) return;
    const QPointF p = e->position();
    _drag.press(view(), p.x(), p.y(), head());
    setCursor(_drag.kind() == "move" ? Qt::ClosedHandCursor : Qt::SizeVerCursor);
}

void HeadCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    const HeadView v = view();
    if (!_drag.active()) {
        setCursor(!v.hit(p.y(), head()).empty() ? Qt::SizeVerCursor : _pil ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    const HeadDrag::Step step = _drag.move(v, p.x(), p.y(), head());
    // The page moves the box on `panned` and plans on `changed`: this order.
    if (step.panned) emit panned(step.panned->first, step.panned->second);
    if (step.changed) emit changed();
}

void HeadCanvas::mouseReleaseEvent(QMouseEvent*) {
    _drag.release();
    setCursor(_pil ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void HeadCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    if (!_pix) {
        p.setPen(QColor(widgets::theme::TEXT_MUTED));
        p.setFont(QFont(widgets::theme::FONT_FAMILY, 11));
        p.drawText(rect(), Qt::AlignCenter,
                   QStringLiteral("사진을 열거나 여기로 끌어다 놓으세요.\n(Ctrl+V 로 붙여넣기도 됩니다)"));
        return;
    }
    const HeadView v = view();
    const QRect r = qrect(v.fit());
    p.drawPixmap(r, *_pix);
    if (_plan) {
        const ViewRect c = v.crop_rect(_plan->box);
        const QColor shade(15, 23, 42, 130);
        for (const ViewRect& band : v.shade_bands(c))
            if (band.w > 0 && band.h > 0) p.fillRect(qrect(band), shade);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(_plan->ok ? widgets::theme::PRIMARY : widgets::theme::DANGER), 2));
        p.drawRect(qrect(c));
    }
    // The lines come after the shading so that they stay bright outside the crop.
    if (!_head) return;
    QFont font(widgets::theme::FONT_FAMILY, 9);
    font.setBold(true);
    p.setFont(font);
    struct Line {
        const char* label;
        double y;
        const char* colour;
    };
    for (const Line& line : {Line{"정수리", _head->crown_y, "#F59E0B"}, Line{"턱", _head->chin_y, "#2563EB"}}) {
        const QColor colour(line.colour);
        const int vy = int(v.to_view(0, line.y).second);
        p.setPen(QPen(colour, 2, Qt::DashLine));
        p.drawLine(r.x(), vy, r.right(), vy);
        // The tag ends just above its line: with vy = 100 it fills rows 83 to 97.
        const QRect label(r.x() + 4, vy - 17, 46, 15);
        p.fillRect(label, colour);
        p.setPen(QColor("#FFFFFF"));
        p.drawText(label, Qt::AlignCenter, QString::fromUtf8(line.label));
    }
}

}  // namespace features::idphoto
