/*
 * Walks the visible widgets under a root and returns a line of text for what a user could not see
 * whole; an empty list means nothing was found. layout_faults looks at controls and their text,
 * picture_faults at picture labels and icon lists, whose items it passes to thumbnail_faults. Both
 * clip a widget by its parents through seen_part. Sizes come from the current style and fonts, so
 * results depend on the look of the application, which ProgramLook sets for its lifetime.
 */
#include "support/layout_check.h"

#include "widgets/fit_preview.h"
#include "widgets/theme.h"
#include "widgets/thumbgrid.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace testutil {

// The initialisers read the old sheet and style name before the body replaces them. The style is
// kept by name because QApplication deletes its style object when another is set. A QApplication
// must exist already.
ProgramLook::ProgramLook() : _sheet(qApp->styleSheet()), _style(qApp->style()->name()) {
    widgets::theme::use_platform_look(*qApp);
    QApplication::setPalette(widgets::theme::light_palette());
    qApp->setStyleSheet(widgets::theme::app_stylesheet());
}

ProgramLook::~ProgramLook() {
    qApp->setStyleSheet(_sheet);
    // A default QPalette drops the colours set in the constructor; no earlier palette was saved.
    QApplication::setPalette(QPalette());
    QApplication::setStyle(_style);
}

// Judges only the width of push buttons; other widgets, and buttons without text, pass.
bool text_fits(const QWidget& widget) {
    const auto* button = qobject_cast<const QPushButton*>(&widget);
    if (!button || button->text().isEmpty()) return true;
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    // A style may give a default button a wider frame, so the option has to say that it is one.
    opt.features = button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    // The size the style asks for this text, against the size the button has.
    const QSize need = button->style()->sizeFromContents(QStyle::CT_PushButton, &opt,
                                                         opt.fontMetrics.size(Qt::TextShowMnemonic, opt.text), button);
    return button->width() >= need.width();
}

// Measures line edits and combo boxes only; for another widget the answer is false. The text is
// passed in, so it can be one the widget does not hold, such as a placeholder.
bool shows_whole(const QWidget& widget, const QString& text) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        // initFrom does not fill in the frame width, which the style takes off the contents
        // rectangle, so it is set by hand.
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        // Where the edit draws its text: its contents less its text margins and
        // the two pixels it keeps at each side.
        const QRect field =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit) - edit->textMargins();
        // The exact width: the edit elides a text the rounded advance says fits.
        return field.width() - 2 * 2 >= QFontMetricsF(edit->font()).horizontalAdvance(text);
    }
    const auto* box = qobject_cast<const QComboBox*>(&widget);
    if (!box) return false;
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.currentText = text;
    // The style's edit field leaves out the frame and the arrow, so only the room for text is
    // compared.
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    return field.width() >= box->fontMetrics().horizontalAdvance(text);
}

namespace {

// Names a widget in a fault by class, object name and text, as in QPushButton 'save' 'Save';
// without an object name only the text follows the class.
QString name_of(const QWidget& w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) text = b->text();
    if (auto* c = qobject_cast<const QComboBox*>(&w)) text = c->currentText();
    return QString::fromLatin1(w.metaObject()->className()) + " '" +
           (w.objectName().isEmpty() ? text : w.objectName() + "' '" + text) + "'";
}

// The viewport of a scroll area, whose child may lie above or below the view.
bool is_viewport(const QWidget& w) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(w.parentWidget());
    return area && area->viewport() == &w;
}

bool is_control(const QWidget& w) {
    return qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QLineEdit*>(&w) ||
           qobject_cast<const QComboBox*>(&w) || qobject_cast<const QAbstractSpinBox*>(&w);
}

// Controls that are parts of another widget (a spin box's edit, a scroll bar's
// arrows) are checked with it.
bool is_part(const QWidget& w) {
    // Starts at the parent, so a spin box or combo box is not taken for a part of itself.
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

// The part of `w` (in the window's coordinates) that its parents leave in
// view, with whether a scroll area holds it; above or below a scroll area's
// view counts as in view (one vertical scroll away).
std::pair<QRect, bool> seen_part(const QWidget& w) {
    const QWidget* window = w.window();
    // Window coordinates throughout, so that the rectangles of widgets at different depths can be
    // intersected.
    const QRect whole(w.mapTo(window, QPoint(0, 0)), w.size());
    QRect seen = whole;
    bool in_scroll = false;
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget()) {
        QRect box(p->mapTo(window, QPoint(0, 0)), p->size());
        if (p == window) box = QRect(QPoint(0, 0), window->size());
        // Asked before the box is used, so the viewport itself is already stretched below. Parents
        // between the widget and the viewport still clip in both directions.
        in_scroll = in_scroll || is_viewport(*p);
        // From the viewport outwards each box is stretched to the height of what is still seen, so
        // only its sides cut. A button 500 px below the view keeps its full height, but one
        // reaching 20 px past the right edge loses those 20 px.
        if (in_scroll) {
            box.setTop(std::min(box.top(), seen.top()));
            box.setBottom(std::max(box.bottom(), seen.bottom()));
        }
        seen = seen.intersected(box);
        if (p == window) break;
    }
    return {seen, in_scroll};
}

}  // namespace

QStringList thumbnail_faults(const QListView& view) {
    QStringList faults;
    // The rectangles from thumb_rects are compared with the cells on the footing that this
    // delegate lays out the items, so a view with another one gets this single fault and no
    // further checks.
    if (!qobject_cast<const widgets::thumbgrid::ThumbDelegate*>(view.itemDelegate())) {
        faults << "thumbnails in Qt's own item layout: " + name_of(view);
        return faults;
    }
    const QAbstractItemModel* model = view.model();
    // A view without a model has no rows to check and gives no faults.
    for (int r = 0; model && r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        const QRect cell = view.visualRect(index);
        const widgets::thumbgrid::ThumbRects parts = widgets::thumbgrid::thumb_rects(view, index, cell);
        const QString text = index.data(Qt::DisplayRole).toString();
        QStringList wrong;
        // A null check rectangle means no check box. It is tested first because QRect::contains is
        // false for a null rectangle, which would make a fault of every item without a box.
        if (!cell.contains(parts.picture) || !cell.contains(parts.label) ||
            (!parts.check.isNull() && !cell.contains(parts.check)))
            wrong << "a part outside its cell";
        // An item whose model supplies a check state must have a box to show it.
        if (parts.check.isEmpty() && index.data(Qt::CheckStateRole).isValid()) wrong << "no check box";
        if (parts.check.intersects(parts.picture)) wrong << "check box on the picture";
        if (parts.check.intersects(parts.label)) wrong << "check box on the label";
        // The label right under its picture, whole.
        const int under = parts.label.top() - parts.picture.bottom() - 1;
        // QRect::bottom() is the last row inside, hence the 1 taken off above: a picture ending at
        // row 109 and a label starting at 112 leave 2 px. Below 0 the two overlap; up to 8 is
        // accepted.
        if (under < 0 || under > 8) wrong << QStringLiteral("label %1 px under the picture").arg(under);
        if (parts.label.width() < QFontMetricsF(view.font()).horizontalAdvance(text)) wrong << "label cut";
        // The list shows one whole thumbnail at least.
        if (cell.height() > view.viewport()->height()) wrong << "list lower than the thumbnail";
        // All faults of one thumbnail go into one line. The text and the list are filled in by a
        // single arg call, so a percent sign in an item's text is not taken for a placeholder.
        if (!wrong.isEmpty())
            faults << QStringLiteral("thumbnail %1 '%2' (%3): ").arg(r).arg(text, wrong.join(", ")) + name_of(view);
    }
    return faults;
}

// The window must be on show: isVisible is false for a widget with a hidden parent, so a window
// not shown, or a tab page in the background, gives no faults.
QStringList layout_faults(const QWidget& root) {
    QStringList faults;
    const QWidget* window = root.window();
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* area = qobject_cast<const QScrollArea*>(w); area && area->widget()) {
            // The bar alone is not enough, as an area can be set to hide it. The minimum width
            // also counts, since it tells of content that has been squeezed into the viewport.
            const bool sideways = area->horizontalScrollBar()->isVisible() ||
                                  area->widget()->width() > area->viewport()->width() ||
                                  area->widget()->minimumSizeHint().width() > area->viewport()->width();
            if (sideways) faults << "needs scrolling sideways: " + name_of(*area);
        }
        if (!is_control(*w) || is_part(*w)) continue;
        if (w->width() <= 0 || w->height() <= 0) {
            faults << "zero size: " + name_of(*w);
            // Reported once; the checks of clipping and text would only repeat it.
            continue;
        }
        // The part of the control that its parents leave in view.
        const QRect whole(w->mapTo(window, QPoint(0, 0)), w->size());
        const auto [seen, in_scroll] = seen_part(*w);
        if (seen.width() < whole.width() || seen.height() < whole.height()) {
            faults << QStringLiteral("cut (%1 of %2 px wide, %3 of %4 px high%5): ")
                              .arg(seen.width())
                              .arg(whole.width())
                              .arg(seen.height())
                              .arg(whole.height())
                              .arg(in_scroll ? ", in a scroll area" : "") +
                          name_of(*w);
            // The text checks measure the control's own size, which says little when part of it is
            // out of view.
            continue;
        }
        if (!text_fits(*w)) faults << QStringLiteral("text cut (%1 px): ").arg(w->width()) + name_of(*w);
        if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // Room for six average characters and 12 px around them: 60 px when a character is 8
            // px wide. The placeholder is checked only in an empty edit that passes this.
            if (w->width() < 6 * w->fontMetrics().averageCharWidth() + 12)
                faults << QStringLiteral("too narrow to type in (%1 px): ").arg(w->width()) + name_of(*w);
            else if (edit->text().isEmpty() && !shows_whole(*edit, edit->placeholderText()))
                faults << QStringLiteral("placeholder cut (%1 px): ").arg(w->width()) + name_of(*w) + " '" +
                              edit->placeholderText() + "'";
        }
    }
    return faults;
}

QStringList picture_faults(const QWidget& root) {
    QStringList faults;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        // Only lists in icon mode count as thumbnails; others fall through and are skipped, as
        // they are not labels.
        if (auto* view = qobject_cast<const QListView*>(w); view && view->viewMode() == QListView::IconMode) {
            // The widest thumbnail the list holds, or its icon when it holds none.
            int cell = view->iconSize().width();
            if (view->model())
                for (int r = 0; r < view->model()->rowCount(); ++r)
                    cell = std::max(cell, view->visualRect(view->model()->index(r, 0)).width());
            // A viewport narrower than the widest item cannot show that item whole at any vertical
            // scroll position.
            if (view->viewport()->width() < cell)
                faults << QStringLiteral("list narrower than one thumbnail (%1 of %2 px): ")
                              .arg(view->viewport()->width())
                              .arg(cell) +
                          name_of(*view);
            faults << thumbnail_faults(*view);
            continue;
        }
        const auto* label = qobject_cast<const QLabel*>(w);
        if (!label) continue;
        // In the label's own coordinates, as is `shown`, which both branches below fill in.
        const QRect box = label->contentsRect();
        QRect shown;
        QSize picture;
        if (auto* fit = qobject_cast<const widgets::fit_preview::FitPreview*>(label)) {
            if (fit->picture().isNull()) continue;
            shown = fit->shown_rect();
            // Sizes are taken in layout pixels: a pixmap 400 px wide with a device pixel ratio of
            // 2 counts as 200, the unit of the widget rectangles.
            picture = fit->picture().deviceIndependentSize().toSize();
            // Scaled to fit: it fills its box one way, in its own shape.
            const bool fills = std::abs(shown.width() - box.width()) <= 1 || std::abs(shown.height() - box.height()) <= 1;
            const double shape = double(picture.width()) / picture.height();
            const double drawn = shown.height() > 0 ? double(shown.width()) / shown.height() : 0;
            // Rounding to whole pixels bends the shape a little, so 2 % and two pixels' worth are
            // let through. A 300 x 200 picture drawn at 150 x 101 has 1.485 against 1.5, well
            // within the limit of about 0.05.
            if (!fills || std::abs(drawn - shape) > 0.02 * shape + 2.0 / std::max(1, shown.height()))
                faults << QStringLiteral("picture not scaled to fit (%1×%2 of %3×%4 in %5×%6): ")
                              .arg(shown.width())
                              .arg(shown.height())
                              .arg(picture.width())
                              .arg(picture.height())
                              .arg(box.width())
                              .arg(box.height()) +
                          name_of(*label);
        } else {
            const QPixmap pix = label->pixmap();
            // Icons and marks are not previews.
            if (pix.isNull() || std::max(pix.width(), pix.height()) <= 64) continue;
            const QSize size = pix.deviceIndependentSize().toSize();
            // The pixmap is taken as centred in the contents box. One larger than the box gets a
            // negative offset, 120 px in 100 px starting at -10, so the containment test below
            // reports it.
            shown = QRect(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                          size.width(), size.height());
        }
        if (!box.contains(shown))
            faults << QStringLiteral("picture cut by its box (%1×%2 in %3×%4): ")
                          .arg(shown.width())
                          .arg(shown.height())
                          .arg(box.width())
                          .arg(box.height()) +
                      name_of(*label);
        // The picture's place in the window, against what the parents leave in view.
        const QRect in_window(label->mapTo(label->window(), shown.topLeft()), shown.size());
        // seen_part leaves heights alone inside a scroll area, so a picture that only needs
        // scrolling down to is no fault.
        if (!seen_part(*label).first.contains(in_window))
            faults << QStringLiteral("picture cut by the window or a parent: ") + name_of(*label);
    }
    return faults;
}

}  // namespace testutil
