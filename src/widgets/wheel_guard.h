// The wheel over a value widget (spin box, combo box, slider) changes its
// value only once the user has focused it (a click or Tab); otherwise the
// wheel goes on to what holds it, so that turning the wheel to scroll a page
// or a dialog never changes a setting that passes under the pointer. One
// filter on the application does it for every page and dialog.
//
// The same filter keeps a scroll a scroll: a wheel gesture that began over the
// page (anything but a wheel canvas) goes on scrolling the page when a wheel
// canvas slides under the pointer, until the wheel has rested for
// GESTURE_REST_MS, as browsers do. Only a gesture that begins over the canvas
// reaches it.
#pragma once

class QApplication;
class QWidget;

namespace widgets::wheel_guard {

// Installs the filter on `app`, once however often it is called. Call before
// the first window is built: the filter also takes the wheel out of the focus
// policy of each value widget as it is first shown, so the wheel never
// focuses one.
void install(QApplication& app);

// How long the wheel must rest before the next turn is a new gesture.
constexpr int GESTURE_REST_MS = 500;

// Marks `canvas` as one whose wheel changes the result (a zoom of a piece, not
// a view): it takes the wheel only in gestures that begin over it.
void mark_wheel_canvas(QWidget* canvas);

// Whether `w` is a value widget the filter governs (scroll bars are not: they
// take the wheel always).
bool governs(const QWidget* w);

}  // namespace widgets::wheel_guard
