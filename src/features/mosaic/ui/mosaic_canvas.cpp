/*
 * Keeps two forms of the picture in step: the full-size pixels in the editor and a pixmap,
 * possibly smaller, that painting uses. A mouse drag is recorded in widget coordinates, mapped
 * through the rectangle the picture is drawn into, and applied to the full-size pixels on release.
 * The area the editor reports as changed is then redrawn into the pixmap by _rebuild, which also
 * repaints and calls the page back. Undo and the face mosaic take the same way through _rebuild.
 */
#include "features/mosaic/ui/mosaic_canvas.h"

#include "widgets/theme.h"
#include "widgets/qt_helpers.h"

#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace features::mosaic {

namespace {

// The picture's pixels inside `area`, viewed in place (valid while `img` is unchanged).
QImage view(const raster::Image& img, const QRect& area) {
    // Four bytes a pixel, so the picture must be RGBA, as the editor's load makes it. The stride
    // is that of the whole picture, which lets a part of a row be viewed without copying.
    const auto* first = img.row(area.y()) + size_t(area.x()) * 4;
    return QImage(first, area.width(), area.height(), qsizetype(img.mat().step[0]), QImage::Format_RGBA8888);
}

QSize size_of(const raster::Image& img) { return QSize(img.width(), img.height()); }

// The whole picture as a pixmap, converted once to the screen's premultiplied
// format, at most DISPLAY_SIDE a side.
QPixmap display_pixmap(const raster::Image& img) {
    const QImage whole = view(img, QRect(0, 0, img.width(), img.height()));
    // A picture of 8192 by 6000 is shown from 4096 by 3000. One of 20000 by 1 would scale to a
    // height of 0, so each side is kept at 1 or more.
    const QSize side =
        size_of(img).boundedTo(QSize(DISPLAY_SIDE, DISPLAY_SIDE)) == size_of(img)
            ? size_of(img)
            : size_of(img).scaled(DISPLAY_SIDE, DISPLAY_SIDE, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage converted =
        (side == size_of(img) ? whole : whole.scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Qt reports a failed allocation as a null image or pixmap; throwing here lets load give up
    // before it has replaced anything.
    if (converted.isNull()) throw std::bad_alloc();
    QPixmap pix = QPixmap::fromImage(std::move(converted));
    if (pix.isNull()) throw std::bad_alloc();
    return pix;
}

}  // namespace

MosaicCanvas::MosaicCanvas(std::function<void()> on_change)
    : _on_change(std::move(on_change)), _detector(&toolkit::detect::shared_detector_cache()) {
    setMinimumHeight(340);
    setCursor(Qt::CrossCursor);
}

void MosaicCanvas::load(const raster::Image& img) {
    // Everything that can fail is done on locals, and the members are replaced only afterwards.
    MosaicEditor fresh;
    fresh.load(img);
    QPixmap pix = display_pixmap(fresh.image());
    _editor = std::move(fresh);
    _pix = std::move(pix);
    _dragging = false;
    // What the next paint computes; a press before that paint must not use the old picture's place.
    _img_rect = detail::fit_rect(size(), size_of(_editor.image()));
    update();
    _notify();
}

bool MosaicCanvas::undo() {
    const std::optional<QRect> area = _editor.undo();
    if (!area) return false;
    _rebuild(*area);
    return true;
}

void MosaicCanvas::clear() {
    _editor.clear();
    _pix = QPixmap();
    _img_rect = QRect();
    _dragging = false;
    update();
    _notify();
}

FaceRun MosaicCanvas::auto_mosaic_faces() {
    const FaceRun run = _editor.mosaic_faces(settings(), *_detector);
    if (run.count > 0) _rebuild(run.changed);
    return run;
}

void MosaicCanvas::_rebuild(const QRect& area) {
    if (!area.isEmpty() && !_pix.isNull()) {
        const raster::Image& img = _editor.image();
        QPainter p(&_pix);
        // The picture has alpha. With the default mode, transparent new pixels would be blended
        // over the old ones and leave those visible.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (_pix.size() == size_of(img)) {
            p.drawImage(area.topLeft(), view(img, area));
        } else {
            // The pixmap's pixels the area reaches, drawn again from the
            // picture's pixels under them (a pixel more each side, so that
            // the edges blend as the whole picture's scaling did).
            const double sx = double(_pix.width()) / img.width(), sy = double(_pix.height()) / img.height();
            // With the scale at 0.5, an area from x = 101, 50 wide, covers 50.5 to 75.5, is
            // rounded out to 50 to 76 and grown to 49 to 77. The source then starts at 98 and is
            // 56 wide.
            const QRect shown = QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy)
                                    .toAlignedRect()
                                    .adjusted(-1, -1, 1, 1) &
                                _pix.rect();
            const QRect source =
                QRectF(shown.x() / sx, shown.y() / sy, shown.width() / sx, shown.height() / sy).toAlignedRect() &
                QRect(QPoint(0, 0), size_of(img));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The source was rounded outwards, so its target can reach past the shown part; the
            // clip keeps the neighbouring pixels as they are.
            p.setClipRect(shown);
            p.drawImage(QRectF(source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy),
                        view(img, source));
        }
    }
    update();
    _notify();
}

void MosaicCanvas::_notify() {
    if (_on_change) _on_change();
}

void MosaicCanvas::_apply(const QRect& wr) {
    if (!_editor.has_image()) return;
    const raster::Image& img = _editor.image();
    const std::optional<Box> box = detail::map_drag(wr, _img_rect, QSize(img.width(), img.height()));
    if (!box) return;
    // If apply throws, _rebuild is skipped, and the pixmap still matches the picture, which the
    // editor has put back.
    _rebuild(_editor.apply(*box, settings()));
}

void MosaicCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(widgets::theme::SURFACE_ALT));
    if (_pix.isNull()) {
        p.setPen(QColor(widgets::theme::TEXT_MUTED));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("이미지를 붙여넣거나 파일을 열어주세요."));
        return;
    }
    // Worked out at each paint because the widget may have been resized; presses and drags are
    // mapped with this value.
    _img_rect = detail::fit_rect(size(), size_of(_editor.image()));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_img_rect.isNull()) p.drawPixmap(_img_rect, _pix);
    if (_dragging) {
        p.setPen(QPen(QColor(widgets::theme::PRIMARY), 2));
        p.setBrush(QColor(13, 148, 136, 50));
        p.drawRect(QRect(_start, _cur).normalized());
    }
}

void MosaicCanvas::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // A drag has to start on the picture but may end outside it.
    if (_pix.isNull() || !_img_rect.contains(pos)) return;
    _dragging = true;
    _start = _cur = pos;
    update();
}

void MosaicCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (!_dragging) return;
    _cur = e->position().toPoint();
    update();
}

void MosaicCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (!_dragging) return;
    // Cleared before the work, because a message box below runs its own event loop, in which
    // paints and mouse moves would still see a drag.
    _dragging = false;
    _cur = e->position().toPoint();
    try {
        _apply(QRect(_start, _cur).normalized());
    } catch (const StepRefused&) {
        QMessageBox::warning(this, QStringLiteral("모자이크"),
                             QStringLiteral("메모리가 부족해 되돌리기 기록을 남길 수 없어서 이 영역은 모자이크하지 "
                                            "않았습니다.\n더 작은 영역을 드래그하거나 이미지를 저장한 뒤 다시 "
                                            "시도해 주세요."));
    } catch (const std::exception& ex) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("모자이크"),
                                          QStringLiteral("모자이크 중 문제가 발생했습니다."), ex);
    }
    // Removes the drag rectangle also when the drag was too small or failed, where _rebuild did
    // not run.
    update();
}

}  // namespace features::mosaic
