#include "save/ui/save_flow.h"

#include "core/paths.h"
#include "save/numbered.h"
#include "toolkit/imaging_resize.h"
#include "widgets/qt_helpers.h"

#include <QMessageBox>
#include <QWidget>

#include <filesystem>

namespace save::save_flow {

std::optional<SaveTarget> _begin_save(QWidget* page, bool empty, const QString& folder_text,
                                      std::string (*default_folder)(), const QString& keyword_text) {
    if (empty) {
        QMessageBox::information(page, QStringLiteral("저장"), QStringLiteral("저장할 이미지가 없습니다."));
        return std::nullopt;
    }
    SaveTarget target;
    target.folder = folder_text.trimmed();
    if (target.folder.isEmpty()) target.folder = QString::fromStdString(default_folder());
    try {
        save::numbered::make_folder(core::paths::to_path(target.folder));
    } catch (const std::filesystem::filesystem_error& e) {
        widgets::qt_helpers::report_failure(page, QStringLiteral("저장"), QStringLiteral("폴더를 만들 수 없습니다."), e);
        return std::nullopt;
    }
    const QString keyword = keyword_text.trimmed();
    target.stem = toolkit::imaging::sanitize((keyword.isEmpty() ? DEFAULT_KEYWORD : keyword).toStdString());
    return target;
}

void _end_save(QWidget* page, const QString& folder, int saved) {
    if (saved == 0) {
        QMessageBox::warning(page, QStringLiteral("저장"),
                             QStringLiteral("저장된 파일이 없습니다. 다시 시도해 주세요."));
        return;
    }
    widgets::qt_helpers::saved_dialog(page, folder, QStringLiteral("%1장을 저장했습니다.").arg(saved));
}

}  // namespace save::save_flow
