// Checks of a window's layout as a user meets it: every control can be seen
// and used without scrolling sideways, and every button's text fits it.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QListView;
class QPalette;
class QStyle;
class QWidget;

namespace testutil {

// The program's own look (style, palette, style sheet, as main() sets them)
// while it lives, so that sizes are those a user sees; the plain look after.
class ProgramLook {
public:
    ProgramLook();
    ~ProgramLook();
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QString _sheet;
    QString _style;
};

// Whether the text of the push button `button` fits inside its contents area.
bool text_fits(const QWidget& button);

// Whether the combo box or line edit `box` shows `text` whole in its field.
bool shows_whole(const QWidget& box, const QString& text);

// What is wrong with the visible controls (buttons, line edits, combo boxes,
// spin boxes) under `root`, one line each, naming the control: one of zero
// size, cut by the window or by a parent (a scroll area may hide a control
// above or below its view, never beside it), a button whose text is cut,
// a line edit too narrow to type in or, while empty, to show its placeholder
// whole; and every scroll area under `root` that needs scrolling sideways.
// Empty when all is well.
QStringList layout_faults(const QWidget& root);

// What is wrong with the thumbnails of the icon-mode list `view`, one line
// each: a list not drawn with the kit's thumbnail layout, a check box on the
// picture or on the label, a label not right under its picture or cut, a
// part outside its cell, a list lower than one thumbnail.
QStringList thumbnail_faults(const QListView& view);

// What is wrong with the pictures under `root`, one line each: a preview
// (widgets::fit_preview::FitPreview, or any label showing a picture larger
// than an icon) whose picture is not whole in its box and in view (a scroll
// area may hold it above or below its view), or, for a fit preview, not
// scaled to fit in its own shape; a list of thumbnails narrower than one of
// its thumbnails, and each thumbnail's faults (thumbnail_faults). Empty when
// all is well.
QStringList picture_faults(const QWidget& root);

}  // namespace testutil
