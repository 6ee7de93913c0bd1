// Small Qt functions the pages share: the save notice, opening a folder,
// rounded thumbnails, the rotate buttons and the keep-alive of worker threads
// (core/jobs.h).
// All of them run on the GUI thread.
#pragma once

#include <QComboBox>
#include <QList>
#include <QPixmap>
#include <QObject>
#include <QString>

#include "core/jobs.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

class QLineEdit;
class QPushButton;
class QWidget;

namespace widgets::qt_helpers {

// A UTF-8 text (a table's label, a message, a std::string) as a QString.
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Fills `box` with the labels of an ordered table of (id, label) rows, in
// order, each row's id as its item data; combo_id reads it back, so code
// dispatches on the id while the user sees the label.
template <class Table>
void fill_combo(QComboBox* box, const Table& table) {
    for (const auto& row : table) box->addItem(qs(row.label), int(row.id));
}
template <class Id>
Id combo_id(const QComboBox* box) {
    return Id(box->currentData().toInt());
}

// Opens `path` in the file manager when it is a folder, else the folder part
// of `path` (everything before its last separator), whether or not the file
// exists. An empty path, or one without a folder part, opens nothing.
void open_folder(const QString& path);

// The folder `open_folder` opens for `path` (empty: nothing opens).
QString folder_of(const QString& path);

// Announces every "saved" notice once it has closed. What follows a save
// outside the widget kit (the post-save advertisement) subscribes to it from
// the shell, so the kit knows nothing of it.
class SavedNotices : public QObject {
    Q_OBJECT
signals:
    void closed(QWidget* parent);
};
SavedNotices& saved_notices();

// The common "saved" notice: title "완료", the message `text`, the buttons
// "결과 폴더 열기" (opens the folder of `path`) and "확인". Modal. After it
// closes, saved_notices() announces it. Not shown over a window that waits
// to close (widgets/close_guard.h).
void saved_dialog(QWidget* parent, const QString& path, const QString& text = QStringLiteral("저장 완료"));

// Keeps the folder field `edit` of a page on the feature folder `folder()`
// names under the current save root: it shows that folder now, and when the
// save root changes, a field still showing the old root's folder (or nothing)
// shows the new one. A folder the user chose stays as it is.
void follow_save_root(QLineEdit* edit, const std::function<QString()>& folder);

// Runs one user action of a page. Whatever it throws ends the action, never
// the program, and is reported with report_failure; what the page holds stays
// as it was. Returns whether the action ran to its end.
bool run_action(QWidget* parent, const QString& title, const QString& lead, const std::function<void()>& action);

// The one failure box: a warning on `parent` titled `title` with `lead` (what
// did not happen), a line break and the Korean sentence for the failure's kind
// (core::errors::user_text). The failure's own message, meant for developers,
// is not shown.
void report_failure(QWidget* parent, const QString& title, const QString& lead, const std::exception& e);

// What a page adds to the line it shows after looking for faces: the fallback
// detector misses more faces than the model, so the user is told when it was
// the one that looked (" (보조 얼굴 인식기 사용)"), and nothing otherwise.
QString face_detector_note(bool fallback);

// A `size` x `size` centre crop of `src` that fills the square, with
// transparent rounded corners of `radius` pixels. A null `src` comes back as
// it is.
QPixmap rounded_pixmap(const QPixmap& src, int size, int radius = 10);

// The pair of rotate buttons, "↺" (calls on_rotate(false)) and "↻"
// (on_rotate(true)), without parent; tool tips name `what`.
QList<QPushButton*> rotate_buttons(std::function<void(bool clockwise)> on_rotate,
                                   const QString& what = QStringLiteral("선택한 사진"));

// The keep-alive of worker threads, where the pages have always called it.
using core::jobs::alive_count;
using core::jobs::keep_alive;

// A new push button that takes its look from the style sheet role `role`
// ("Primary", "Secondary", ...).
QPushButton* role_button(const QString& text, const char* role);

// Brings the top-level window `win` to the front as a user's second start of
// the program asks: shown, no longer minimised (its maximised or full-screen
// state kept), raised and activated.
void bring_to_front(QWidget* win);

// Keeps the line edit `edit` wide enough to show `text` (its placeholder, say)
// whole, with its frame and margins as its style draws them now.
void fit_text(QLineEdit* edit, const QString& text);

// Makes `button` a narrow button of one bold symbol ("↺", "◀", "✕"), `width`
// pixels wide, with the height of the buttons beside it: only its sides lose
// their padding.
void symbol_button(QPushButton* button, int width, int font_px = 15);

}  // namespace widgets::qt_helpers
