// Records the modal message boxes a page shows and answers each one, so that
// page code that waits on a box can run inside a test.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <vector>

namespace testutil {

class MessageBoxes {
public:
    struct Box {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        QStringList buttons;
    };

    // From now on every message box that becomes the active modal window is
    // recorded and closed through the button labelled `answer`, else through
    // its escape or default button.
    explicit MessageBoxes(QString answer = {});
    ~MessageBoxes();

    std::vector<Box> boxes;

    // The texts of the recorded boxes, in order.
    QStringList texts() const;
    void clear() { boxes.clear(); }

private:
    void poll();
    QString answer_;
    QTimer timer_;
};

}  // namespace testutil
