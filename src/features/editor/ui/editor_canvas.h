// The picture area of the image editor page. It holds the one picture being
// edited (the committed image, always "RGBA") with its undo history, shows it
// fitted to the widget (or a preview in its place), takes the crop selection
// the user drags over it, and carries the overlay tile (a caption or sticker)
// that is dragged into place and stamped into the picture.
//
// Every change of the committed image is one history step and ends with the
// page's `on_change` callback. A change that fails (an error of the image
// library, or no memory for the picture or its history step) throws and
// leaves the picture, its history and what is shown as they were.
#pragma once

#include "features/editor/history.h"
#include "features/editor/view.h"
#include "raster/image.h"

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace features::editor {

class EditorCanvas : public QWidget {
public:
    explicit EditorCanvas(std::function<void()> on_change = {});

    // The committed image becomes an "RGBA" copy of `pil`; the history, the
    // selection and a placed tile (not stamped) are dropped.
    void load(const raster::Image& pil);
    bool has_image() const { return _pil.has_value(); }
    // An independent copy of the committed image, or nothing.
    std::optional<raster::Image> export_image() const;
    // Restores the newest history step; false (and no callback) when there is none.
    bool undo();
    // Drops the picture, its history and the selection.
    void clear();
    // A quarter turn (exact), clockwise or counter-clockwise; one step.
    void rotate(bool clockwise);
    // Mirrors left to right or top to bottom; one step.
    void flip(bool horizontal);
    // Commits `pil` (converted to "RGBA") as the new committed image; one step.
    // A result without a colour profile takes the picture's. Does nothing
    // without a committed image.
    void replace(const raster::Image& pil);
    // Shows `pil` in place of the committed image without committing it, and
    // drops the selection; no callback.
    void show_preview(const raster::Image& pil);
    // Shows the committed image again (and calls back).
    void clear_preview();
    // Crops to the selection; one step. False when there is no image, no
    // selection, or the selection covers less than 4 x 4 picture pixels.
    bool crop_to_selection();
    // Enlarges the committed image `factor` times with Lanczos; one step. A
    // result over MAX_UPSCALE_PIXELS is refused with a message box and no step.
    void upscale(int factor);

    // The overlay tile. `enter_text_mode` turns placement on with `tile` at the
    // centre of the picture; `set_text_tile` changes the tile in place. Both
    // take the tile unrotated and turn it by `angle` degrees counter-clockwise.
    void enter_text_mode(const raster::Image& tile, int angle);
    void set_text_tile(const raster::Image& tile, int angle);
    // Stamps the tile into the committed image (one step) and ends placement;
    // false when there was nothing to stamp. Always rebuilds and calls back.
    bool commit_text();
    // Ends placement without stamping; no step, no callback.
    void cancel_text();

    // What the widget holds, for the page and for tests.
    int history_size() const { return _undo.undo_count(); }
    int64_t history_bytes() const { return _undo.bytes(); }
    const std::optional<Selection>& selection() const { return _sel; }
    QRect image_rect() const { return _img_rect; }
    const QPixmap& shown_pixmap() const { return _pix; }
    bool text_mode() const { return _text_on; }
    QPointF text_centre() const { return {_text_cx, _text_cy}; }
    const std::optional<raster::Image>& text_tile() const { return _text_rot; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRect _text_rect() const;
    QRect _fit_rect() const;
    // Makes `next` the committed image after pushing the current one: the
    // picture to show is made first and the step recorded next, so a failure
    // of either changes nothing.
    void _commit(raster::Image next);
    void _rebuild();
    void _notify();
    void _move_text_to(QPoint pos);

    std::optional<raster::Image> _pil;
    core::history::History _undo{UNDO_LIMITS};
    QPixmap _pix;
    QRect _img_rect;
    std::optional<Selection> _sel;
    bool _dragging = false;
    QPoint _start;
    QPoint _cur;
    std::function<void()> _on_change;
    bool _text_on = false;
    std::optional<raster::Image> _text_rot;
    QPixmap _text_pix;
    double _text_cx = 0.5;
    double _text_cy = 0.5;
    bool _text_drag = false;
};

}  // namespace features::editor
