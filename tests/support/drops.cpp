/*
 * Builds drag events at point (5, 5) and sends them straight to the widget, so they are handled
 * before the call returns.
 */
#include "support/drops.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace testutil {

void drop_urls(QWidget& target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    drop_mime(target, mime);
}

// The entry's outcome is not checked here: the drop is sent either way.
void drop_mime(QWidget& target, QMimeData& mime) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent ev(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &ev);
}

bool drag_accepted(QWidget& target, QMimeData& mime) {
    QDragEnterEvent ev(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so a widget that ignores the drag reads as false.
    ev.setAccepted(false);
    QApplication::sendEvent(&target, &ev);
    return ev.isAccepted();
}

}  // namespace testutil
