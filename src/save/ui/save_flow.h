// The first and last steps of a save of numbered files, with the notices they
// show: shared by the pages that write one file per picture.
#pragma once

#include "core/jobs.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QWidget;

namespace save::save_flow {

// Where the numbered files of one save go.
struct SaveTarget {
    QString folder;    // exists
    std::string stem;  // the file-safe keyword
};

// Runs one save of `page` as a job, so the window keeps painting and
// answering while the encoder works: `work` runs on the jobs pool (it must
// hold its own copies of what it writes); meanwhile `button` (may be null) is
// disabled under a running bar that says "저장 중…" and the page shows a busy
// cursor. Afterwards, on the page's thread and only while the page lives, the
// button comes back and `done` runs, or the failure box titled "저장" with
// `lead` is shown (titled `title`). A save asked for while one of the same page runs is
// ignored: returns false. Closing the page's window waits for the save
// (widgets/close_guard.h).
bool run_save(QWidget* page, QAbstractButton* button, std::function<void(const core::jobs::StopToken&)> work,
              std::function<void()> done, const QString& lead = QStringLiteral("저장 중 문제가 발생했습니다."),
              const QString& title = QStringLiteral("저장"));

// The same for a save whose work returns what `done` shows (a path, a count).
template <class Result>
bool run_save(QWidget* page, QAbstractButton* button, std::function<Result(const core::jobs::StopToken&)> work,
              std::function<void(const Result&)> done,
              const QString& lead = QStringLiteral("저장 중 문제가 발생했습니다."),
              const QString& title = QStringLiteral("저장")) {
    auto result = std::make_shared<Result>();
    return run_save(
        page, button, [result, work = std::move(work)](const core::jobs::StopToken& stop) { *result = work(stop); },
        [result, done = std::move(done)] { done(*result); }, lead, title);
}

// The notice of one file saved: `status` (may be null) says "저장했습니다:
// NAME", and the saved notice shows the name and the whole path.
void announce_saved(QWidget* page, QLabel* status, const QString& path);

// Whether a save of `page` started by run_save is running.
bool save_running(const QWidget* page);

inline const QString DEFAULT_KEYWORD = QStringLiteral("블로그이미지");

// Internals of this folder, for its own code and its tests.
namespace detail {

// The first steps of a save of numbered files, shared by the pages that write
// one file per picture: with no picture, the "nothing to save" notice; else the
// folder (`folder_text` trimmed, `default_folder()` when blank) is created,
// with the system's refusal shown, and the keyword (trimmed, "블로그이미지"
// when blank) is made file-safe. Nothing when the save stops here.
std::optional<SaveTarget> begin_save(QWidget* page, bool empty, const QString& folder_text,
                                     const std::function<std::filesystem::path()>& default_folder,
                                     const QString& keyword_text);
// The last step: the saved notice with the count of files written, or a
// warning when none was.
void end_save(QWidget* page, const QString& folder, int saved);

}  // namespace detail

}  // namespace save::save_flow
