/*
 * Closes the active modal dialog by its kind, checked from a 5 ms timer. Message boxes and
 * advertisement cards are handled without touching the queue; file and colour dialogs share one
 * queue, so answers must be queued in the order the dialogs open. Other modal widgets are left
 * open.
 */
#include "support/modal_answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>

namespace testutil {

ModalAnswers::ModalAnswers() {
    QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    _timer.start(5);
}

void ModalAnswers::tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        // The first button is the fallback, an accepting one replaces it, and a match with
        // box_button overrides both.
        QAbstractButton* pick = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (!pick || box->buttonRole(b) == QMessageBox::AcceptRole) pick = b;
        for (QAbstractButton* b : box->buttons())
            if (!box_button.isEmpty() && b->text() == box_button) pick = b;
        if (pick)
            pick->click();
        else
            box->reject();
        return;
    }
    if (w->inherits("promotions::ad_interstitial::AdInterstitialDialog")) {
        ++ad_cards;
        static_cast<QDialog*>(w)->reject();
        return;
    }
    auto* file = qobject_cast<QFileDialog*>(w);
    auto* color = qobject_cast<QColorDialog*>(w);
    if (!file && !color) return;
    if (_answers.empty()) {
        static_cast<QDialog*>(w)->reject();
        return;
    }
    const auto answer = _answers.front();
    // Taken off before its type is checked: a colour at the front when a file dialog opens is used
    // up and cancels that dialog.
    _answers.pop_front();
    if (file) {
        const QString* path = std::get_if<QString>(&answer);
        if (!path || path->isEmpty()) return file->reject();
        file->selectFile(*path);
        // accept() is protected in QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(file, "accept");
    } else {
        const QColor* c = std::get_if<QColor>(&answer);
        if (!c || !c->isValid()) return color->reject();
        color->setCurrentColor(*c);
        color->accept();
    }
}

}  // namespace testutil
