// Helpers for driving windows in tests: catching the URLs the program hands
// to the desktop, and answering modal dialogs that a blocking call opens.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

#include "core/jobs.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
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
    QStringList _schemes;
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

// Turns the event loop until `job` has ended (for up to `timeout_ms`): the
// GUI thread never blocks on a job, so what the job sends it still arrives.
// Whether it ended.
inline bool until_finished(const core::jobs::Job& job, int timeout_ms = 60000) {
    return QTest::qWaitFor([&] { return job.isFinished(); }, timeout_ms);
}

// Turns the event loop until no job is held any more (for up to
// `timeout_ms`): what the pages started on the pool, a picture being opened
// among them, has ended and been handed over. Whether they ended.
inline bool until_jobs_end(int timeout_ms = 60000) {
    return QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, timeout_ms);
}

// Calls `ask` with a callback and turns the event loop until the callback
// has been called (for up to `timeout_ms`); what it was given, or none when it
// was not called in time.
template <class T>
std::optional<T> answer_of(const std::function<void(std::function<void(const T&)>)>& ask, int timeout_ms = 60000) {
    // Shared: a callback that comes after a timed-out wait writes into a live object.
    auto heard = std::make_shared<std::optional<T>>();
    ask([heard](const T& value) { *heard = value; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard->has_value(); }, timeout_ms));
    return *heard;
}

}  // namespace testutil
