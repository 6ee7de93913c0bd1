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
#include <QSize>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace features::collage::shape_cut {

inline constexpr int DISP = 560;

// What the dialog chooses for the cut: the shape, its border and shadow, and
// the background behind the tile (none: transparent).
struct CutStyle {
    std::string key = "heart";
    int border_w = 10;
    raster::Color border_color = {255, 255, 255, 255};
    bool shadow = true;
    std::optional<raster::Color> bg;
};

class ShapeCanvas : public QWidget {
    Q_OBJECT

public:
    explicit ShapeCanvas(const raster::Image& photo);

    const CutStyle& style() const { return _style; }
    // Takes the dialog's choices and rebuilds the preview.
    void set_style(const CutStyle& style);
    void clear_stroke();
    raster::Image result() const;

    // For tests and tooling: the display size and its scale to the photo, the
    // trace, and the shape's box and mask on the display.
    QSize display_size() const { return {_dw, _dh}; }
    double scale() const { return _scale; }
    const std::vector<QPoint>& stroke() const { return _stroke; }
    std::array<int, 4> box() const { return _box_disp(); }
    raster::Image mask() const { return _mask_disp(); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _rebuild();
    std::array<int, 4> _box_disp() const;
    raster::Image _mask_disp() const;

    CutStyle _style;
    raster::Image _photo;
    int _dw = 1, _dh = 1;
    double _scale = 1.0;
    std::vector<QPoint> _stroke;
    bool _drawing = false;
    raster::Image _disp;
    QPixmap _preview;
};

}  // namespace features::collage::shape_cut
