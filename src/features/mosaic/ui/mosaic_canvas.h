// The drawing surface of the mosaic page: one picture fitted to the widget; a
// dragged rectangle pixelates exactly that area of the full-size picture, and
// faces can be pixelated in one go. Every change can be undone step by step.
// The page is told of every change through the plain `on_change` callback.
#pragma once

#include "toolkit/detect.h"
#include "features/mosaic/mosaic.h"
#include "raster/image.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace features::mosaic {

// The longest side of the pixmap the canvas draws: more than any screen shows
// of a picture fitted into the canvas, while a picture at the pixel limit
// would need another 700 MB beside itself and its undo copy.
inline constexpr int DISPLAY_SIDE = 4096;

class MosaicCanvas : public QWidget {
public:
    explicit MosaicCanvas(std::function<void()> on_change = {});

    // Read at every pixelation; the page writes them.
    int block = 18;
    save::processing::MosaicPattern pattern = save::processing::MOSAIC_PATTERNS[0].id;
    save::processing::MosaicShape shape = save::processing::MOSAIC_SHAPES[0].id;

    // The picture becomes an "RGBA" copy of `img` and the history is emptied.
    // Throws when the picture cannot be copied or shown; nothing changes then.
    void load(const raster::Image& img);
    bool has_image() const { return _editor.has_image(); }
    // An independent copy of the picture with every mosaic so far.
    std::optional<raster::Image> export_image() const { return _editor.export_image(); }
    // Takes back the newest step; false when there is none.
    bool undo();
    // Drops the picture and its history.
    void clear();
    // Pixelates every face the detector finds as one step (count -1 without a
    // picture, 0 when no face was found or the detector could not be used).
    FaceRun auto_mosaic_faces();

    // The face detector used (the shipped model unless told otherwise).
    void set_detector(toolkit::detect::DetectorCache& cache) { _detector = &cache; }
    // The rectangle the picture was last drawn into.
    QRect image_rect() const { return _img_rect; }
    // The size of the pixmap it is drawn from (at most DISPLAY_SIDE a side), for tests.
    QSize display_size() const { return _pix.size(); }
    const MosaicEditor& editor() const { return _editor; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    MosaicEditor::Settings settings() const { return {block, pattern, shape}; }
    // Copies the changed area of the picture into the display pixmap, repaints and tells the page.
    void _rebuild(const QRect& area);
    void _notify();
    void _apply(const QRect& wr);

    MosaicEditor _editor;
    QPixmap _pix;
    QRect _img_rect;
    bool _dragging = false;
    QPoint _start;
    QPoint _cur;
    std::function<void()> _on_change;
    toolkit::detect::DetectorCache* _detector;
};

}  // namespace features::mosaic
