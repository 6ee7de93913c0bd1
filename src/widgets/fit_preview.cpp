/*
 * Keeps the unscaled picture in a member and hands the label only a copy scaled to the current
 * contents box. Setting a picture and resizing both end in the same rescale, which starts from the
 * kept original, so losses do not add up. Whether a picture is showing is judged from the member
 * and the label's pixmap together, since a text set on the label drops only the pixmap.
 */
#include "widgets/fit_preview.h"

#include <QResizeEvent>

namespace widgets::fit_preview {

namespace {

// The size a preview asks for while it shows a picture: a box of its own,
// whatever the picture's size.
constexpr QSize PICTURE_HINT(320, 240);
constexpr QSize PICTURE_MINIMUM(120, 90);

QRect centred(QSize size, const QRect& box) {
    return QRect(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                 size.width(), size.height());
}

}  // namespace

QRect fitted(QSize picture, const QRect& box) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    // Integer scaling can lose a side: 1000x1 in a 100x100 box gives 100x0, which is raised to
    // 100x1.
    return centred(picture.scaled(box.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)), box);
}

FitPreview::FitPreview(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignCenter);
}

void FitPreview::set_picture(const QPixmap& picture) {
    _picture = picture;
    // The rescale returns early on a null picture, so the label has to be emptied here.
    if (_picture.isNull()) QLabel::setPixmap(QPixmap());
    _rescale();
    updateGeometry();
}

QPixmap FitPreview::picture() const { return _showing() ? _picture : QPixmap(); }

bool FitPreview::_showing() const { return !_picture.isNull() && !pixmap().isNull(); }

QRect FitPreview::shown_rect() const {
    if (!_showing()) return {};
    return centred(pixmap().deviceIndependentSize().toSize(), contentsRect());
}

QSize FitPreview::sizeHint() const {
    if (!_showing()) return QLabel::sizeHint();
    return PICTURE_HINT.expandedTo(minimumSize());
}

QSize FitPreview::minimumSizeHint() const {
    if (!_showing()) return QLabel::minimumSizeHint();
    return PICTURE_MINIMUM;
}

void FitPreview::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // A text set since replaced the picture, as in a label.
    if (!_showing()) _picture = QPixmap();
    _rescale();
}

void FitPreview::_rescale() {
    if (_picture.isNull()) return;
    const QRect at = fitted(_picture.deviceIndependentSize().toSize(), contentsRect());
    const qreal dpr = devicePixelRatioF();
    // An empty box still gets a non-null pixmap, or _showing() would turn false and the next
    // resize would drop the picture.
    QPixmap shown = at.isEmpty() ? QPixmap(1, 1)
                                 : _picture.scaled(at.size() * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (at.isEmpty()) shown.fill(Qt::transparent);
    // At a ratio of 1.5, a 200x100 area is scaled to 300x150 pixels and still laid out as 200x100.
    shown.setDevicePixelRatio(dpr);
    QLabel::setPixmap(shown);
}

}  // namespace widgets::fit_preview
