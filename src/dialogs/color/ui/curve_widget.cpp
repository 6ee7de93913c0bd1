/*
 * Plots the control points of the current channel over a quarter grid and passes mouse positions
 * on to _model, which holds all the curve state. A press or move repaints and emits changed only
 * when the model reports an effect, so listeners are not woken for nothing. Switching the channel
 * only repaints.
 */
#include "dialogs/color/ui/curve_widget.h"

#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace dialogs::color {

namespace {

constexpr int SIDE = 240;

// Channel 0 has no entry in CHANNEL_RGB and takes the theme's text colour; the others are shifted
// by one, so channel 2 reads entry 1.
QColor channel_color(int channel) {
    if (channel <= 0) return QColor(widgets::theme::TEXT);
    const auto& c = CHANNEL_RGB[size_t(channel - 1)];
    return QColor(c[0], c[1], c[2]);
}

}  // namespace

CurveWidget::CurveWidget(QWidget* parent) : QWidget(parent), _model(SIDE, SIDE) { setFixedSize(SIDE, SIDE); }

void CurveWidget::set_channel(int index) {
    _model.set_channel(index);
    update();
}

void CurveWidget::reset() {
    _model.reset();
    update();
    emit changed();
}

void CurveWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    const int w = width(), h = height();
    const int m = int(CurveModel::MARGIN);
    p.setPen(QPen(QColor(widgets::theme::BORDER), 1));
    for (int k = 1; k <= 3; ++k) {
        const int gx = int(m + k / 4.0 * (w - 2 * m));
        const int gy = int(m + k / 4.0 * (h - 2 * m));
        p.drawLine(gx, m, gx, h - m);
        p.drawLine(m, gy, w - m, gy);
    }
    // Sorts a copy by x, because the polyline joins points in list order; the model keeps its own
    // order.
    ce::CurvePoints sorted = _model.pts();
    std::sort(sorted.begin(), sorted.end());
    const QColor col = channel_color(_model.channel());
    p.setPen(QPen(col, 2));
    QPolygonF line;
    for (const auto& [x, y] : sorted) {
        const auto [px, py] = _model.to_px(x, y);
        line << QPointF(px, py);
    }
    p.drawPolyline(line);
    p.setBrush(col);
    for (const QPointF& pt : line) p.drawEllipse(pt, 4, 4);
}

void CurveWidget::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    if (_model.press(pos.x(), pos.y())) {
        update();
        emit changed();
    }
}

void CurveWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    if (_model.move(pos.x(), pos.y())) {
        update();
        emit changed();
    }
}

void CurveWidget::mouseReleaseEvent(QMouseEvent*) { _model.release(); }

}  // namespace dialogs::color
