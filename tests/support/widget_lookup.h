// Finding a page's widgets the way a user would name them: by the stable
// object name the page gives each control, not through its members.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QString>

#include <stdexcept>

namespace testutil {

// The child of `root` of type T named `name`; throws when there is none, so
// that a renamed or missing control fails the test instead of crashing it.
template <class T>
T* named(const QObject& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    if (!found) throw std::runtime_error("no child named " + name.toStdString());
    return found;
}

// Lets `timer` fire once, now, as if its interval had passed: what the widget
// does on each tick runs without the test waiting for the clock.
inline void fire(QTimer* timer) { QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection); }

}  // namespace testutil
