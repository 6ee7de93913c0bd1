/*
 * Decodes a picture away from the GUI thread and brings the outcome back to the page's callbacks.
 * choose asks for a file and hands it to open, which starts a job. The job and its completion
 * share one result slot: the job fills it, then the completion reads it. A counter in the opener
 * tells the completion whether a newer request has begun.
 */
#include "widgets/picture_open.h"

#include "core/jobs.h"
#include "core/paths.h"
#include "toolkit/imaging_open.h"
#include "widgets/qt_helpers.h"

#include <QFileDialog>
#include <QMessageBox>

#include <memory>
#include <optional>

namespace widgets::picture_open {

void Opener::open(const QStringList& paths, Opened opened, Failed failed, Decode decode) {
    // With two opens in a row the first holds 1 and the second 2; the first's completion then
    // finds _latest at 2 and drops its outcome.
    const uint64_t request = ++_latest;
    struct Result {
        raster::Image image;
        QString path;
    };
    auto result = std::make_shared<std::optional<Result>>();
    core::jobs::run(
        _page,
        [paths, result,
         decode = decode ? std::move(decode) : Decode(&toolkit::imaging::open_image)](const core::jobs::StopToken&) {
            std::exception_ptr last;
            for (const QString& path : paths) {
                try {
                    *result = Result{decode(core::paths::to_path(path)), path};
                    return;
                } catch (...) {
                    last = std::current_exception();  // unreadable: the next file
                }
            }
            // Reached only when no file opened. An empty list leaves both `last` and the slot
            // empty, so neither callback is called.
            if (last) std::rethrow_exception(last);
        },
        // The opener lives as long as its page, and this runs only while the page lives.
        [this, request, result, opened = std::move(opened), failed = std::move(failed)](std::exception_ptr failure) {
            if (request != _latest) return;
            try {
                if (failure) std::rethrow_exception(failure);
                if (*result) opened((*result)->image, (*result)->path);
            } catch (const std::exception& e) {
                failed(e);
            } catch (...) {
                failed(raster::Error("the picture could not be read"));
            }
        });
}

void Opener::choose(Opened opened, Choice choice) {
    const QString path = QFileDialog::getOpenFileName(_page, QStringLiteral("이미지 열기"), QString(),
                                                      core::image_kinds::dialog_filter(choice.kind));
    // A cancelled dialog takes no request number, so a picture still loading arrives as usual.
    if (path.isEmpty()) return;
    open(
        {path}, std::move(opened),
        [page = _page, title = choice.failure_title, with_reason = choice.with_reason](const std::exception& e) {
            const QString lead = QStringLiteral("이미지를 열 수 없습니다.");
            if (with_reason)
                widgets::qt_helpers::report_failure(page, title, lead, e);
            else
                QMessageBox::warning(page, title, lead);
        },
        std::move(choice.decode));
}

}  // namespace widgets::picture_open
