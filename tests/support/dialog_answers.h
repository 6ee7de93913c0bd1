// Answers the file and colour dialogs a page opens while a test drives it,
// each with the next queued answer (an empty path or an invalid colour
// cancels; a dialog with no answer queued is cancelled). Message boxes are
// left to MessageBoxes. Polls from a timer, so it runs inside the dialogs' loops.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>

#include <deque>
#include <variant>

namespace testutil {

class DialogAnswers {
public:
    DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    void next_file(const QString& path) { answers_.push_back(path); }
    void next_color(const QColor& c) { answers_.push_back(c); }
    // Answers still queued (a dialog that was expected never opened).
    size_t pending() const { return answers_.size(); }

private:
    void poll();

    QTimer timer_;
    std::deque<std::variant<QString, QColor>> answers_;
};

}  // namespace testutil
