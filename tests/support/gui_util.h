// Helpers for driving windows in tests: catching the URLs the program hands
// to the desktop, and answering modal dialogs that a blocking call opens.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

#include <functional>
#include <vector>

namespace testutil {

// Records every URL of the given schemes that QDesktopServices would open,
// instead of opening a browser or a file manager.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(QStringList schemes = {"http", "https", "file", "ftp", "mailto", "javascript"});
    ~UrlRecorder() override;
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
};

// The first push button under `root` whose text is `text`, or null.
QPushButton* find_button(QWidget* root, const QString& text);
// The first label under `root` whose text is `text`, or null: for labels whose
// object name is a style role.
QLabel* find_label(QWidget* root, const QString& text);

// Calls `answer` with the next modal widget that is not `except` as soon as
// it is active (checked every 20 ms, for up to `timeout_ms`). Use it before a
// call that runs a dialog's exec(); `answer` must close the dialog.
void on_next_modal(std::function<void(QWidget*)> answer, QWidget* except = nullptr, int timeout_ms = 10000);

// Lets the event loop run until the save that `page` started (through
// save::save_flow::run_save) has ended and its notice or failure box has been
// answered. False when it is still running after `timeout_ms`.
bool wait_saved(const QWidget* page, int timeout_ms = 60000);

}  // namespace testutil
