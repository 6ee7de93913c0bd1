/*
 * Polls every 5 ms for an active modal message box, copies its contents into boxes and clicks a
 * button; the timer also fires inside the box's own event loop, so code blocked in exec() can
 * continue.
 */
#include "support/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace testutil {

MessageBoxes::MessageBoxes(QString answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this]() { poll(); });
    timer_.start();
}

MessageBoxes::~MessageBoxes() { timer_.stop(); }

QStringList MessageBoxes::texts() const {
    QStringList out;
    for (const Box& b : boxes) out << b.text;
    return out;
}

void MessageBoxes::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("pindo_test_seen").toBool()) return;
    // Keeps a box that is still open at the next tick from being recorded and answered twice.
    box->setProperty("pindo_test_seen", true);
    Box b{box->icon(), box->windowTitle(), box->text(), {}};
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        b.buttons << button->text();
        if (!answer_.isEmpty() && button->text() == answer_) chosen = button;
    }
    boxes.push_back(b);
    if (!chosen) chosen = box->escapeButton();
    if (!chosen) chosen = box->defaultButton();
    // With neither an escape nor a default button the first one serves; a box without buttons is
    // rejected.
    if (!chosen && !box->buttons().isEmpty()) chosen = box->buttons().first();
    if (chosen)
        chosen->click();
    else
        box->reject();
}

}  // namespace testutil
