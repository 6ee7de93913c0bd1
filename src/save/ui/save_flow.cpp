/*
 * Carries a page's save from the click to its closing notice. One step settles an existing folder
 * and a file-safe stem, the next runs the work as a job, and the last tells the user what came of
 * it. The only state shared between calls is a dynamic property on the page, set before the job
 * starts and cleared when it ends, which is how a second save of the same page is turned away.
 */
#include "save/ui/save_flow.h"

#include "core/paths.h"
#include "save/numbered.h"
#include "toolkit/imaging_resize.h"
#include "widgets/qt_helpers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <filesystem>

namespace save::save_flow {

std::optional<SaveTarget> detail::begin_save(QWidget* page, bool empty, const QString& folder_text,
                                             const std::function<std::filesystem::path()>& default_folder,
                                             const QString& keyword_text) {
    if (empty) {
        QMessageBox::information(page, QStringLiteral("저장"), QStringLiteral("저장할 이미지가 없습니다."));
        return std::nullopt;
    }
    SaveTarget target;
    target.folder = folder_text.trimmed();
    if (target.folder.isEmpty()) target.folder = core::paths::to_qstring(default_folder());
    try {
        // The folder is made before any picture is encoded, so a refused path ends the save here
        // with a message and no work is lost.
        save::numbered::make_folder(core::paths::to_path(target.folder));
    } catch (const std::filesystem::filesystem_error& e) {
        widgets::qt_helpers::report_failure(page, QStringLiteral("저장"), QStringLiteral("폴더를 만들 수 없습니다."), e);
        return std::nullopt;
    }
    const QString keyword = keyword_text.trimmed();
    // Trimming comes first so that a keyword of spaces counts as blank and takes the default
    // instead of reaching sanitize.
    target.stem = toolkit::imaging::sanitize((keyword.isEmpty() ? DEFAULT_KEYWORD : keyword).toStdString());
    return target;
}

namespace {

constexpr const char* RUNNING = "saveRunning";

}  // namespace

// A null page, or one that never saved, reads as not running: a property that was never set
// converts to false.
bool save_running(const QWidget* page) { return page && page->property(RUNNING).toBool(); }

bool run_save(QWidget* page, QAbstractButton* button, std::function<void(const core::jobs::StopToken&)> work,
              std::function<void()> done, const QString& lead, const QString& title) {
    // Tested before anything is touched, so a refused call leaves the cursor, the button and the
    // running save's bar alone.
    if (save_running(page)) return false;
    page->setProperty(RUNNING, true);
    page->setCursor(Qt::BusyCursor);
    // The button may be deleted while the job runs, and the bar, its child, goes with it. Guarded
    // pointers then read null, so the completion below skips the button and deletes nothing.
    QPointer<QAbstractButton> pressed = button;
    QPointer<QProgressBar> bar;
    if (button) {
        button->setEnabled(false);
        // The bar lies over the button it stands for, so no page's layout
        // has to keep a place for it.
        bar = new QProgressBar(button);
        bar->setObjectName(QStringLiteral("saveProgress"));
        // An equal minimum and maximum makes the bar show activity without a percentage; the work
        // reports no progress.
        bar->setRange(0, 0);
        bar->setTextVisible(true);
        bar->setFormat(QStringLiteral("저장 중…"));
        bar->setAlignment(Qt::AlignCenter);
        bar->setGeometry(button->rect());
        bar->show();
    }
    core::jobs::run(
        page, std::move(work),
        [page, pressed, bar, done = std::move(done), lead, title](std::exception_ptr failure) {
            // The page is made usable again before `done` or a failure box runs, because either
            // may open a dialog with its own event loop, and a new save must be possible by then.
            page->setProperty(RUNNING, false);
            page->unsetCursor();
            delete bar.data();
            if (pressed) pressed->setEnabled(true);
            widgets::qt_helpers::run_action(page, title, lead, [&] {
                // Rethrown inside run_action, so a failure of the job and one thrown by `done`
                // reach the user the same way; after a failed job `done` is not called.
                if (failure) std::rethrow_exception(failure);
                done();
            });
        },
        core::jobs::Writes::UserFile);
    return true;
}

void announce_saved(QWidget* page, QLabel* status, const QString& path) {
    const QString name = core::paths::shown(core::paths::file_name_of(path));
    if (status) status->setText(QStringLiteral("저장했습니다: ") + name);
    widgets::qt_helpers::saved_dialog(page, path, QStringLiteral("저장했습니다: ") + name + QLatin1Char('\n') + path);
}

void detail::end_save(QWidget* page, const QString& folder, int saved) {
    if (saved == 0) {
        QMessageBox::warning(page, QStringLiteral("저장"),
                             QStringLiteral("저장된 파일이 없습니다. 다시 시도해 주세요."));
        return;
    }
    widgets::qt_helpers::saved_dialog(page, folder, QStringLiteral("%1장을 저장했습니다.").arg(saved));
}

}  // namespace save::save_flow
