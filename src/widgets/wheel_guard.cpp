#include "widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace widgets::wheel_guard {

namespace {

// What Qt::WheelFocus adds to Qt::StrongFocus.
constexpr int WHEEL_BIT = Qt::WheelFocus & ~Qt::StrongFocus;

// Hands `e` to the widgets that hold `from`, nearest first, as if `from` had
// not taken it, until one takes it. Done here rather than left to Qt's own
// passing on, which a wheel event sent by the program itself never gets.
void pass_on(QWidget* from, const QWheelEvent& e) {
    QPointF at = e.position();
    for (QWidget* w = from; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
        at += w->pos();
        w = w->parentWidget();
        if (!w) return;
        QWheelEvent copy(at, e.globalPosition(), e.pixelDelta(), e.angleDelta(), e.buttons(), e.modifiers(),
                         e.phase(), e.inverted(), e.source(), e.pointingDevice());
        copy.setTimestamp(e.timestamp());
        QCoreApplication::sendEvent(w, &copy);
        if (copy.isAccepted()) return;
    }
}

class WheelGuard : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        if (ev->type() == QEvent::Polish && governs(w)) {
            // A click or Tab still focuses the widget; the wheel no longer does.
            if (w->focusPolicy() & WHEEL_BIT) w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~WHEEL_BIT));
            return false;
        }
        if (ev->type() != QEvent::Wheel || !governs(w) || w->hasFocus()) return false;
        pass_on(w, *static_cast<QWheelEvent*>(ev));
        // Taken here: the widget's value stays, and Qt passes it on no further.
        ev->accept();
        return true;
    }
};

}  // namespace

bool governs(const QWidget* w) {
    if (!w) return false;
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)) return true;
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

void install(QApplication& app) {
    static QPointer<QObject> installed;
    if (installed && installed->parent() == &app) return;
    auto* guard = new WheelGuard;
    guard->setParent(&app);
    app.installEventFilter(guard);
    installed = guard;
}

}  // namespace widgets::wheel_guard
