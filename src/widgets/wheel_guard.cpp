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

constexpr const char* CANVAS_PROPERTY = "pindo_wheel_canvas";

// The marked canvas `w` lies in (itself or an ancestor), if any.
QWidget* canvas_of(QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->property(CANVAS_PROPERTY).toBool()) return w;
    return nullptr;
}

// What Qt::WheelFocus adds to Qt::StrongFocus.
constexpr int WHEEL_BIT = Qt::WheelFocus & ~Qt::StrongFocus;

// Hands `e` to the widgets that hold `from`, nearest first, as if `from` had
// not taken it, until one takes it. Done here rather than left to Qt's own
// passing on, which a wheel event sent by the program itself never gets.
// Taken means handled and accepted, Qt's own rule: a scroll area's frame
// declines the wheel (only its viewport scrolls) without marking the event
// ignored, so an inner options area scrolled to its end would otherwise keep
// the wheel from the page that holds it.
void pass_on(QWidget* from, const QWheelEvent& e) {
    QPointF at = e.position();
    for (QWidget* w = from; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
        at += w->pos();
        w = w->parentWidget();
        if (!w) return;
        QWheelEvent copy(at, e.globalPosition(), e.pixelDelta(), e.angleDelta(), e.buttons(), e.modifiers(),
                         e.phase(), e.inverted(), e.source(), e.pointingDevice());
        copy.setTimestamp(e.timestamp());
        if (QCoreApplication::sendEvent(w, &copy) && copy.isAccepted()) return;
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
        if (ev->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(ev);
        // One event is offered to the widget under the pointer first and then
        // to those that hold it: only that first offer can start a gesture.
        // Copies handed on by this filter are no new offers either.
        const bool first_offer = !_passing && (wheel != _last_event || wheel->timestamp() != _last_time);
        if (first_offer) {
            // An event without a time (sent by a program, not a device) is a
            // gesture of its own.
            const bool rested =
                !_seen || wheel->timestamp() == 0 || wheel->timestamp() - _last_time > GESTURE_REST_MS;
            if (rested) _page_gesture = canvas_of(w) == nullptr;
            _seen = true;
            _last_event = wheel;
            _last_time = wheel->timestamp();
        }
        if (_page_gesture && !_passing) {
            if (QWidget* canvas = canvas_of(w)) {
                // The page's scroll slid the canvas under the pointer: the
                // gesture keeps scrolling what holds the canvas.
                _passing = true;
                pass_on(canvas, *wheel);
                _passing = false;
                ev->accept();
                return true;
            }
        }
        if (!governs(w) || w->hasFocus()) return false;
        _passing = true;
        pass_on(w, *wheel);
        _passing = false;
        // Taken here: the widget's value stays, and Qt passes it on no further.
        ev->accept();
        return true;
    }

private:
    // The gesture in progress: when its last event came, and whether it began
    // over the page rather than over a wheel canvas.
    const QWheelEvent* _last_event = nullptr;
    quint64 _last_time = 0;
    bool _seen = false;
    bool _page_gesture = false;
    bool _passing = false;  // handing an event on: its copies are not new gestures
};

}  // namespace

bool governs(const QWidget* w) {
    if (!w) return false;
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)) return true;
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

void mark_wheel_canvas(QWidget* canvas) {
    if (canvas) canvas->setProperty(CANVAS_PROPERTY, true);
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
