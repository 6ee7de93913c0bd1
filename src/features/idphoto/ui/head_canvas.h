// The picture area of the ID-photo page: the portrait fitted into the widget,
// the planned crop framed with the outside shaded, and the amber crown and
// blue chin lines. Dragging a line corrects the head in place; dragging
// anywhere else reports the movement through `panned`. Every movement of a
// gesture ends with `changed`; the page plans again and hands the plan back
// through set_plan, which is also the repaint.
#pragma once

#include "features/idphoto/head_lines.h"
#include "features/idphoto/idphoto_specs.h"
#include "raster/image.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace features::idphoto {

class HeadCanvas : public QWidget {
    Q_OBJECT
public:
    HeadCanvas();

    // Shows `pil` with the lines of `head` (none: no lines).
    void set_source(std::optional<raster::Image> pil, std::optional<features::idphoto::specs::Head> head);
    void set_plan(std::optional<features::idphoto::specs::CropPlan> plan);
    // The head the canvas holds, with the user's corrections; null when none.
    features::idphoto::specs::Head* head() { return _head ? &*_head : nullptr; }
    const std::optional<features::idphoto::specs::CropPlan>& plan() const { return _plan; }
    // The geometry at the widget's current size.
    HeadView view() const;
    const HeadDrag& drag() const { return _drag; }

signals:
    void changed();
    void panned(double dx, double dy);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    std::optional<raster::Image> _pil;
    std::optional<QPixmap> _pix;
    std::optional<features::idphoto::specs::Head> _head;
    std::optional<features::idphoto::specs::CropPlan> _plan;
    HeadDrag _drag;
};

}  // namespace features::idphoto
