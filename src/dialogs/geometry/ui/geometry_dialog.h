// The geometry dialog ("변형 · 자르기 · 크기") of the editor page and the
// studio, with its thirds-grid preview and its perspective corner canvas.
// Three tabs offer three alternative operations: straighten with an aspect or
// circular crop (previewed on a proxy of at most 720 px), four-corner
// perspective, and exact resizing. The opener runs exec and, when accepted,
// applies result(): the current tab's operation on the full-size copy.
#pragma once

#include "dialogs/geometry/geometry_tools.h"
#include "dialogs/proxy.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace dialogs::geometry {

// The first tab's preview: a pale panel showing the pixmap it is given,
// centred, under a rule-of-thirds grid.
class GridPreview : public QLabel {
public:
    GridPreview();

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The proxy fitted into the widget with a quadrilateral through four draggable
// corners; the dialog reads the corners in full-image pixels.
class PerspCanvas : public QWidget {
public:
    explicit PerspCanvas(const raster::Image& proxy);

    // The corners in the pixels of `base`, the image the proxy was made from,
    // top-left, top-right, bottom-right, bottom-left.
    engines::geometry::Quad base_corners(const raster::Image& base) const;

    CornerCanvas& state() { return _state; }
    const CornerCanvas& state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Fit _fit() const { return _state.fit(width(), height()); }

    QPixmap _pix;
    CornerCanvas _state;
};

class GeometryDialog : public QDialog {
public:
    explicit GeometryDialog(const raster::Image& base, QWidget* parent = nullptr);

    // The current tab's operation on the full-size copy, recomputed at every
    // call. None when it failed (a warning was shown): the opener then applies
    // nothing.
    std::optional<raster::Image> result();

    const raster::Image& base() const { return _base; }
    const raster::Image& proxy() const { return _proxy; }
    // The last first-tab preview image (empty before the first render).
    const raster::Image& shown() const { return _shown; }

private:
    void _render();
    void _pct_to_wh();
    CropParams _crop_params() const;
    QWidget* _tab_crop();
    QWidget* _tab_persp();
    QWidget* _tab_resize();
    void _render_now();

    raster::Image _base;
    raster::Image _proxy;
    raster::Image _shown;
    LatestOnly _gate;

    QTabWidget* _tabs = nullptr;
    GridPreview* _preview = nullptr;
    QSlider* _angle = nullptr;
    QLabel* _angle_lbl = nullptr;
    QComboBox* _aspect = nullptr;
    QCheckBox* _circular = nullptr;
    PerspCanvas* _persp = nullptr;
    QSpinBox* _rw = nullptr;
    QSpinBox* _rh = nullptr;
    QCheckBox* _keep = nullptr;
    QSpinBox* _pct = nullptr;
};

}  // namespace dialogs::geometry
