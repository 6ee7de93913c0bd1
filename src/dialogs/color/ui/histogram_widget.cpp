/*
 * Takes the tone counts once in the constructor and draws them on every paint as three
 * translucent, overlaid line graphs.
 */
#include "dialogs/color/ui/histogram_widget.h"

#include "widgets/theme.h"

#include <QPainter>

namespace dialogs::color {

HistogramWidget::HistogramWidget(const Image& image, QWidget* parent) : QWidget(parent), _hs(tone_histogram(image)) {
    setFixedSize(240, 84);
}

void HistogramWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    const double w = width(), h = height();
    const int n = HIST_BINS;
    for (int c = 0; c < 3; ++c) {
        const auto& rgb = CHANNEL_RGB[size_t(c)];
        p.setPen(QPen(QColor(rgb[0], rgb[1], rgb[2], 150), 1.4));
        // Widget y grows downwards: a value of 0 lies on the bottom edge and 1 ends 4 pixels below
        // the top.
        auto at = [&](int k) { return QPointF(k / double(n - 1) * w, h - _hs[c][k] * (h - 4)); };
        for (int k = 1; k < n; ++k) p.drawLine(at(k - 1), at(k));
    }
}

}  // namespace dialogs::color
