/*
 * Checks every 5 ms for an open file or colour dialog and settles it with the front of the queue.
 */
#include "support/dialog_answers.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>

namespace testutil {

DialogAnswers::DialogAnswers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(5);
}

void DialogAnswers::poll() {
    QWidget* w = QApplication::activeModalWidget();
    auto* file = qobject_cast<QFileDialog*>(w);
    auto* color = qobject_cast<QColorDialog*>(w);
    if ((!file && !color) || !w->isVisible()) return;
    if (answers_.empty()) {
        static_cast<QDialog*>(w)->reject();
        return;
    }
    // Taken off the queue before its type is checked, so an answer of the wrong kind is used up
    // and cancels the dialog.
    const auto answer = answers_.front();
    answers_.pop_front();
    if (file) {
        const QString* path = std::get_if<QString>(&answer);
        if (!path || path->isEmpty()) return file->reject();
        file->selectFile(*path);
        // QFileDialog's accept is protected, so it is called by name.
        QMetaObject::invokeMethod(file, "accept");
    } else {
        const QColor* c = std::get_if<QColor>(&answer);
        if (!c || !c->isValid()) return color->reject();
        color->setCurrentColor(*c);
        color->accept();
    }
}

}  // namespace testutil
