// Drag and drop onto a widget, as the window system would deliver it.
#pragma once

#include <QList>
#include <QUrl>

class QMimeData;
class QWidget;

namespace testutil {

// Sends the drag's entry and, since Qt delivers a drop only to a widget that
// accepted the entry, the drop of `urls` onto `target`.
void drop_urls(QWidget& target, const QList<QUrl>& urls);
// The same for any dragged data.
void drop_mime(QWidget& target, QMimeData& mime);

// Whether `target` accepts a drag that carries `mime`.
bool drag_accepted(QWidget& target, QMimeData& mime);

}  // namespace testutil
