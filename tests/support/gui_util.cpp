/*
 * Drives Qt windows without a user. Links meant for the desktop land in a list, widgets are looked
 * up by their text, and a modal dialog is answered from a timer, which still fires inside the
 * dialog's own event loop.
 */
#include "support/gui_util.h"

#include "save/ui/save_flow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace testutil {

UrlRecorder::UrlRecorder(QStringList schemes) : _schemes(std::move(schemes)) {
    // The handler is called by slot name, so "open" must match the slot below.
    for (const QString& s : _schemes) QDesktopServices::setUrlHandler(s, this, "open");
}

UrlRecorder::~UrlRecorder() {
    // URL handlers hold for the whole process and would otherwise name a destroyed object.
    for (const QString& s : _schemes) QDesktopServices::unsetUrlHandler(s);
}

void UrlRecorder::open(const QUrl& url) { urls.push_back(url); }

QPushButton* find_button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QLabel* find_label(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

void on_next_modal(std::function<void(QWidget*)> answer, QWidget* except, int timeout_ms) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, except, timeout_ms]() {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w != except) {
            // Stopped before the answer runs: an answer that turns the event loop would otherwise
            // be called again by the next tick.
            timer->stop();
            timer->deleteLater();
            answer(w);
        } else if (clock->elapsed() > timeout_ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

bool wait_saved(const QWidget* page, int timeout_ms) {
    return QTest::qWaitFor([page] { return !save::save_flow::save_running(page); }, timeout_ms);
}

}  // namespace testutil
