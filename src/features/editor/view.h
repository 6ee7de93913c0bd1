// The geometry of the editor canvas without its widget: the crop selection a
// drag leaves on the picture, the picture box a crop takes from it, and where
// the overlay tile (a caption or a sticker) lies on screen and in the picture.
//
// Rectangles follow Qt: right() = left() + width() - 1 and bottom() = top() +
// height() - 1. The picture rectangle ("frame") is where the shown picture
// was drawn; every mapping reads the frame it is given and computes none.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <optional>

namespace features::editor {

// A crop selection: a rectangle in widget pixels and the picture rectangle it
// was drawn on. Keeping the frame holds the selection to the picture, so a
// resize of the window between the drag and the crop crops the area the user
// selected, not whatever now lies under the old widget pixels.
struct Selection {
    QRect rect;
    QRect frame;
};

// The rectangle with corners `a` and `b`, both inside it, in any order (Qt 6's
// normalized() would leave out one edge of a rectangle drawn upwards or to the left).
QRect span(QPoint a, QPoint b);

// The selection a drag from `start` to `end` leaves on `frame`: the spanned
// rectangle cut to the frame, kept when more than 4 x 4 pixels remain.
std::optional<Selection> selection_from_drag(QPoint start, QPoint end, const QRect& frame);

// `sel` as it lies on the picture drawn into `frame` now (the same rectangle
// when the frame has not changed).
QRect selection_on(const Selection& sel, const QRect& frame);

// A picture box, left and top inclusive, right and bottom exclusive.
struct CropBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const CropBox&) const = default;
};

// The box of an `image`-sized picture under the selection `sel` drawn on
// `frame`: its left and top edges and its last pixel column and row scaled by
// image / frame and truncated, clamped to the picture. Nothing when the frame
// is empty or the box is less than 4 picture pixels wide or high.
std::optional<CropBox> crop_box(const QRect& sel, const QRect& frame, QSize image);
inline std::optional<CropBox> crop_box(const Selection& sel, QSize image) {
    return crop_box(sel.rect, sel.frame, image);
}

// The tile centre, as fractions of the picture clamped to [0, 1], for the
// widget point `pos` on `frame`; nothing for an empty frame.
std::optional<QPointF> tile_centre_at(QPoint pos, const QRect& frame);

// Where a `tile`-sized tile centred on the fractions `centre` is drawn on
// `frame`, showing an image `image_width` pixels wide: at the image's scale,
// so the placed tile shows what the stamp will give. Empty when nothing can be
// drawn.
QRect tile_rect(const QRect& frame, int image_width, QSize tile, QPointF centre);

// The tile centre in picture pixels (not made whole) for the stamp.
inline QPointF stamp_centre(QPointF centre, QSize image) {
    return {centre.x() * image.width(), centre.y() * image.height()};
}

}  // namespace features::editor
