// The tone-curve editor of the precise colour dialog: a square plot of one
// channel's control points, edited by pressing, dragging and releasing.
#pragma once

#include "dialogs/color/color_tools.h"

#include <QWidget>

namespace dialogs::color {

class CurveWidget : public QWidget {
    Q_OBJECT
public:
    explicit CurveWidget(QWidget* parent = nullptr);

    // The channel shown and edited: 0 master, 1 red, 2 green, 3 blue.
    int channel() const { return _model.channel(); }
    std::string_view channel_key() const { return CURVE_CHANNELS[size_t(_model.channel())]; }
    void set_channel(int index);
    const ce::CurvePoints& pts() const { return _model.pts(); }
    const CurveModel& model() const { return _model; }
    CurveArgs curve_args() const { return _model.curve_args(); }
    // All four channels back to the straight line; emits changed.
    void reset();

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CurveModel _model;
};

}  // namespace dialogs::color
