// The drawing surface of the magic-shape cut-out: the photo at display size
// (at most 560 px a side), a rough trace drawn with the left button, and a
// live preview with the photo dimmed outside the shape. A template shape is
// fitted into the trace's bounding box, the free-hand key follows the trace
// itself, and without a trace the shape sits in a centred square. `result`
// cuts the tile at the photo's full resolution.
#pragma once

#include "engines/shapes/shapes.h"
#include "raster/image.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace features::collage::shape_cut {

inline constexpr int DISP = 560;

class ShapeCanvas : public QWidget {
    Q_OBJECT

public:
    explicit ShapeCanvas(const raster::Image& photo);

    // Options the dialog writes; `_rebuild` afterwards.
    std::string key = "heart";
    int border_w = 10;
    raster::Color border_color = {255, 255, 255, 255};
    bool shadow = true;
    std::optional<raster::Color> bg;

    void _rebuild();
    void clear_stroke();
    raster::Image result() const;

    std::array<int, 4> _box_disp() const;
    raster::Image _mask_disp() const;

    raster::Image photo;
    int dw = 1, dh = 1;
    double scale = 1.0;
    std::vector<QPoint> stroke;
    bool _drawing = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    raster::Image _disp;
    QPixmap _preview;
};

}  // namespace features::collage::shape_cut
