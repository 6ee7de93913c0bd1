// The editing studio's drawing surface: the working copy of the picture, the
// view over it, the tool settings the window writes, and every gesture of
// the pointer (pan, lasso, colour wand, shapes, clone source, strokes). The
// maths lives in the plain classes beside it (view, history, selection,
// strokes); this widget holds the state and turns pointer events into calls.
//
// It emits no Qt signals: the window learns of status texts through the
// callback given at construction, and of object changes through on_objects.
#pragma once

#include "engines/geometry/annotate.h"
#include "features/studio/history.h"
#include "features/studio/objects.h"
#include "features/studio/strokes.h"
#include "features/studio/view.h"
#include "raster/image.h"

#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <vector>

class QPainter;

namespace features::studio {

class StudioCanvas : public QWidget {
public:
    using StatusFn = std::function<void(const QString&)>;
    // `engine` lays the dabs (the brush and liquify engines unless given).
    explicit StudioCanvas(const raster::Image& pil, StatusFn on_status = {}, DabEngine* engine = nullptr);

    // Written by the window; the canvas only reads them.
    Tool tool = Tool::Heal;
    int size = 40;
    double strength = 0.6;
    int block = 12;
    raster::Color color{232, 53, 53, 255};
    engines::geometry::annotate::Shape shape = engines::geometry::annotate::Shape::None;
    bool shape_fill = false;
    std::function<void()> on_objects;

    // View.
    void fit() { _fit(); }
    void zoom_to(double z, std::optional<double> cx = std::nullopt, std::optional<double> cy = std::nullopt);
    void zoom_in() { zoom_to(_view.zoom * BUTTON_STEP); }
    void zoom_out() { zoom_to(_view.zoom / BUTTON_STEP); }
    void actual() { zoom_to(1.0); }

    // Display sources.
    void set_show_orig(bool on);
    // A dialog's live preview, stretched over the picture's place; an empty image drops it.
    void show_temp(const raster::Image& pil);
    void clear_temp();

    // History and applied results. A gesture under way (stroke, shape drag,
    // lasso) ends first, as if the button had been let go.
    void undo();
    void redo();
    // A result computed elsewhere: of the picture's size it is confined to the
    // selection; of another size it replaces the picture, the before picture
    // and the view, and drops the selection.
    void apply_pil(const raster::Image& pil);
    raster::Image result() const { return _pil.clone(); }
    // The picture with the inserted objects merged in; the canvas keeps them.
    raster::Image flattened() const { return _flatten_copy(); }

    // Clone source: the next click on the picture with the clone tool sets it.
    void arm_clone() { _arm_clone = true; }

    // Selections.
    void set_selection_mask(const raster::Image& mask);
    void clear_selection();

    // Inserted objects.
    void insert_object(const raster::Image& img);
    InsertedObject* active() { return _objects.active(); }
    void set_active_prop(std::string_view key, double val);
    void obj_order(int delta);
    void obj_delete();
    // Merges every object into the picture as one undo step.
    void flatten_objects();

    // For tests and tooling: what the canvas holds, read only, and a way to
    // place the view (the first fit then leaves it as it is).
    const raster::Image& picture() const { return _pil; }
    const raster::Image& before_picture() const { return _orig; }
    const QPixmap& picture_pixmap() const { return _pix; }
    const std::optional<QPixmap>& preview_pixmap() const { return _temp_pix; }
    bool showing_before() const { return _show_orig; }
    const StudioView& view() const { return _view; }
    int history_depth() const { return _history.undo_count(); }
    const std::optional<raster::Image>& selection_mask() const { return _sel_mask; }
    bool clone_armed() const { return _arm_clone; }
    const std::optional<PointF>& clone_source() const { return _clone_src; }
    size_t object_count() const { return _objects.size(); }
    void set_view(const StudioView& view);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void _fit();
    void _emit_zoom();
    PointF _w2i(double x, double y) const { return _view.w2i(x, y); }
    PointF _i2w(double ix, double iy) const { return _view.i2w(ix, iy); }
    void _refresh();
    void _refresh_region(double x0, double y0, double x1, double y1);
    void _commit_lasso();
    void _wand_select(int ix, int iy);
    std::optional<size_t> _obj_at(double ix, double iy) const { return _objects.at(ix, iy); }
    void _draw_objects(QPainter& p);
    raster::Image _flatten_copy() const { return _objects.flatten_copy(_pil); }
    void _notify_objects() {
        if (on_objects) on_objects();
    }
    // Brush engine.
    double _img_r() const { return brush_radius(size); }
    void _dab(double ix, double iy, double dx = 0.0, double dy = 0.0);
    void _stroke_to(double ix, double iy);
    void _paint_shape_preview(QPainter& p);
    void _status(const QString& txt) {
        if (_on_status) _on_status(txt);
    }
    BrushSettings _settings() const;
    void _start_stroke(PointF at);
    void _end_stroke();
    void _end_gesture();
    void _draw_shape();
    // Runs one change of the picture. A failure (on a very large picture most
    // likely a shortage of memory) is told on the status line instead of
    // escaping into Qt's event loop; false then.
    template <class F>
    bool _guarded(F&& f) {
        try {
            f();
            return true;
        } catch (const std::bad_alloc&) {
            _failed(true, {});
        } catch (const cv::Exception& e) {
            _failed(e.code == cv::Error::StsNoMem, e.what());
        } catch (const std::exception& e) {
            _failed(false, e.what());
        }
        return false;
    }
    void _failed(bool out_of_memory, const char* what);

    // The working picture ("RGBA") and the before picture of the comparison.
    raster::Image _pil, _orig;
    QPixmap _pix;  // the working picture as drawn; brought up to date around each stroke segment
    History _history{HISTORY_LIMITS};
    StatusFn _on_status;
    DabEngine* _engine;

    StudioView _view;
    bool _fitted = false;

    std::optional<PointF> _clone_src, _clone_anchor;
    bool _arm_clone = false;
    bool _painting = false;
    std::optional<PointF> _last;
    TileRecorder _stroke_record;
    std::optional<QPointF> _cursor;
    bool _panning = false;
    std::optional<QPointF> _pan_last;
    bool _show_orig = false;
    std::optional<QPixmap> _temp_pix;
    std::optional<PointF> _shape_start, _shape_cur;
    std::optional<std::vector<PointF>> _lasso;
    std::optional<raster::Image> _sel_mask;
    std::optional<std::vector<PointF>> _sel_poly;

    ObjectStack _objects;
    bool _obj_drag = false;
};

}  // namespace features::studio
