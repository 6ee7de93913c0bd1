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
    int channel() const { return model_.channel(); }
    std::string_view channel_key() const { return CURVE_CHANNELS[size_t(model_.channel())]; }
    void set_channel(int index);
    const ce::CurvePoints& pts() const { return model_.pts(); }
    const CurveModel& model() const { return model_; }
    CurveArgs curve_args() const { return model_.curve_args(); }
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
    CurveModel model_;
};

}  // namespace dialogs::color
