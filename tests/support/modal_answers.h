// Answers the modal dialogs a page opens while a test drives it: every message
// box is recorded and closed with its accepting button; the advertisement
// card that may follow a save is counted and closed; file and colour
// dialogs take the next queued answer (an empty path or an invalid colour
// cancels). Polls from a timer, so it also runs inside the dialogs' own loops.
#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <deque>
#include <variant>
#include <vector>

namespace testutil {

class ModalAnswers {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    void next_file(const QString& path) { _answers.push_back(path); }
    void next_color(const QColor& c) { _answers.push_back(c); }
    // Answers still queued (a dialog that was expected never opened).
    size_t pending() const { return _answers.size(); }

    std::vector<Box> boxes;
    // Advertisement cards closed.
    int ad_cards = 0;
    // When set, a message box that has a button with this text is closed
    // through that button instead.
    QString box_button;
    // The last box's text, empty when none was shown.
    QString last_text() const { return boxes.empty() ? QString() : boxes.back().text; }

private:
    void tick();

    QTimer _timer;
    std::deque<std::variant<QString, QColor>> _answers;
};

}  // namespace testutil
