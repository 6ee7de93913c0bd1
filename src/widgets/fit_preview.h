// A picture preview that always shows the whole picture, scaled to fit its
// box: at every size of the window and after every resize, without its
// picture ever making the box, or the layout around it, larger. Without a
// picture it shows its text (a placeholder, a message) as a label does; a
// text set, or a clear(), replaces the picture as in a label. pixmap() is the
// picture at the size it is shown.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QSize>

namespace widgets::fit_preview {

// Where a picture of `picture` pixels lies when scaled to fit `box`, keeping
// its shape and centred; empty for an empty picture or box. Never enlarged
// past `box`; a small picture is enlarged too, so that it fills its box.
QRect fitted(QSize picture, const QRect& box);

class FitPreview : public QLabel {
    Q_OBJECT
public:
    explicit FitPreview(const QString& text = {}, QWidget* parent = nullptr);

    // Shows `picture` whole; a null picture leaves the box empty.
    void set_picture(const QPixmap& picture);
    // The picture shown, at its own size (null when none).
    QPixmap picture() const;

    // Where the picture is drawn now, in the widget's coordinates (empty
    // without one).
    QRect shown_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Whether the picture is still what the label shows (no text replaced it).
    bool _showing() const;
    void _rescale();

    QPixmap _picture;
};

}  // namespace widgets::fit_preview
