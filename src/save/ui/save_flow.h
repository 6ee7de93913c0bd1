// The first and last steps of a save of numbered files, with the notices they
// show: shared by the pages that write one file per picture.
#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace save::save_flow {

// Where the numbered files of one save go.
struct SaveTarget {
    QString folder;    // exists
    std::string stem;  // the file-safe keyword
};

// The first steps of a save of numbered files, shared by the pages that write
// one file per picture: with no picture, the "nothing to save" notice; else the
// folder (`folder_text` trimmed, `default_folder()` when blank) is created,
// with the system's refusal shown, and the keyword (trimmed, "블로그이미지"
// when blank) is made file-safe. Nothing when the save stops here.
std::optional<SaveTarget> _begin_save(QWidget* page, bool empty, const QString& folder_text,
                                      std::string (*default_folder)(), const QString& keyword_text);

// The last step: the saved notice with the count of files written, or a
// warning when none was.
void _end_save(QWidget* page, const QString& folder, int saved);

inline const QString DEFAULT_KEYWORD = QStringLiteral("블로그이미지");

}  // namespace save::save_flow
