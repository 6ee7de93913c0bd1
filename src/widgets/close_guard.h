// Closing a window never loses a file a job is still writing for something
// in it (for the window whose closing ends the program: any such job, see
// core::jobs::keep_writing). The window stays up, busy, with a notice over
// it and its controls locked, and closes once the writing has ended; a write
// that fails leaves the window open with its failure shown. One filter on the
// application does it for the main window, the studio and every dialog.
#pragma once

class QApplication;
class QWidget;

namespace widgets::close_guard {

// Installs the filter on `app`, once however often it is called.
void install(QApplication& app);

// Ends the program as closing its windows does when the system asks it to end
// (SIGTERM, see platform::on_end_request): every window is asked to close, so
// that one that waits for a file being written stays up until the file is
// whole and then closes; once no window waits, the event loop ends (a window
// that would not close, a splash, a dialog before the main window). Call once,
// after install.
void end_on_request(QApplication& app);

// Whether the window of `w` waits for a writing job to end before it closes.
bool closing(const QWidget* w);

// The notice shown over a window that waits.
inline constexpr char WAIT_TEXT[] = "저장을 마치는 중입니다. 파일을 다 쓰면 창이 닫힙니다.";

}  // namespace widgets::close_guard
