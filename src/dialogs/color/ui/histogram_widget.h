// The small RGB histogram beside the curve editor. It is counted once, from
// the image it is built with, and never follows later edits.
#pragma once

#include "dialogs/color/color_tools.h"

#include <QWidget>

namespace dialogs::color {

class HistogramWidget : public QWidget {
    Q_OBJECT
public:
    explicit HistogramWidget(const Image& image, QWidget* parent = nullptr);

    const Histogram& hs() const { return _hs; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Histogram _hs;
};

}  // namespace dialogs::color
