/*
 * Converts between widget pixels, fractions of the picture and picture pixels for cropping and
 * tile placement. A drag becomes a selection tied to its frame, which can be moved to a resized
 * frame or scaled into a crop box. A tile keeps its centre as fractions, so it holds its place
 * when the frame changes.
 */
#include "features/editor/view.h"

#include <algorithm>
#include <cmath>

namespace features::editor {

QRect span(QPoint a, QPoint b) {
    // This QRect constructor takes both corners as inside: x from 10 back to 5 gives left 5 and
    // width 6.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

std::optional<Selection> selection_from_drag(QPoint start, QPoint end, const QRect& frame) {
    // A drag wholly outside the frame leaves an empty intersection and fails the size test. Five
    // pixels each way is the smallest selection kept.
    const QRect r = span(start, end) & frame;
    if (r.width() > 4 && r.height() > 4) return Selection{r, frame};
    return std::nullopt;
}

QRect selection_on(const Selection& sel, const QRect& frame) {
    // An empty old frame would mean dividing by zero, so the rectangle is returned unchanged.
    if (sel.frame == frame || sel.frame.width() <= 0 || sel.frame.height() <= 0) return sel.rect;
    const double sx = double(frame.width()) / sel.frame.width();
    const double sy = double(frame.height()) / sel.frame.height();
    // Moving from a frame 100 wide to one 200 wide, both at left 0, columns 10 to 19 become 20 to
    // 39: the far edge 20 maps to 40, less one.
    const auto x = [&](int v) { return frame.left() + int(std::lround((v - sel.frame.left()) * sx)); };
    const auto y = [&](int v) { return frame.top() + int(std::lround((v - sel.frame.top()) * sy)); };
    // Edges, not pixels: the far edge is one past the last pixel.
    return QRect(QPoint(x(sel.rect.left()), y(sel.rect.top())),
                 QPoint(x(sel.rect.right() + 1) - 1, y(sel.rect.bottom() + 1) - 1));
}

std::optional<CropBox> crop_box(const QRect& sel, const QRect& frame, QSize image) {
    // A frame of no height cannot hold a selection; refuse it as one of no width.
    if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
    const double W = image.width(), H = image.height();
    const double sx = W / frame.width(), sy = H / frame.height();
    // With a 400-pixel picture on a frame 100 wide, columns 10 to 19 give x0 = 40 and x1 = 76.
    const int x0 = int(std::max(0.0, (sel.left() - frame.left()) * sx));
    const int y0 = int(std::max(0.0, (sel.top() - frame.top()) * sy));
    // The last pixel inside the selection gives the far edges.
    const int x1 = int(std::min(W, (sel.right() - frame.left()) * sx));
    const int y1 = int(std::min(H, (sel.bottom() - frame.top()) * sy));
    // Also rejects a selection beside the picture, where clamping leaves the edges crossed and the
    // difference negative.
    if (x1 - x0 < 4 || y1 - y0 < 4) return std::nullopt;
    return CropBox{x0, y0, x1, y1};
}

std::optional<QPointF> tile_centre_at(QPoint pos, const QRect& frame) {
    if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
    const double fx = double(pos.x() - frame.left()) / frame.width();
    const double fy = double(pos.y() - frame.top()) / frame.height();
    // A pointer beyond the frame pins the centre to the nearest edge, so part of the tile can
    // still hang over it.
    return QPointF(std::clamp(fx, 0.0, 1.0), std::clamp(fy, 0.0, 1.0));
}

QRect tile_rect(const QRect& frame, int image_width, QSize tile, QPointF centre) {
    if (image_width <= 0 || frame.width() <= 0 || tile.isEmpty()) return {};
    // Width alone sets the scale for both directions, which relies on the frame keeping the
    // picture's proportions. A 1600-pixel picture on an 800-pixel frame draws a 200 x 100 tile as
    // 100 x 50.
    const double scale = double(frame.width()) / image_width;
    const double tw = tile.width() * scale, th = tile.height() * scale;
    const double cx = frame.left() + centre.x() * frame.width();
    const double cy = frame.top() + centre.y() * frame.height();
    return QRect(int(cx - tw / 2), int(cy - th / 2), int(tw), int(th));
}

}  // namespace features::editor
