// What changed, shown once on the first start after an update.
#pragma once

#include "updates/updater.h"

#include <QDialog>

class QLabel;
class QTextEdit;

namespace updates {

class ChangelogDialog : public QDialog {
    Q_OBJECT
public:
    ChangelogDialog(const QString& version, const QString& notes, QWidget* parent = nullptr);
    QTextEdit* notes_box() const { return _notes; }

private:
    QLabel* _muted(const QString& t);
    QTextEdit* _notes = nullptr;
};

// The changelog step of a start (see take_changelog); shows the dialog
// modally when a changelog is due.
void maybe_show_changelog(QWidget* parent = nullptr, const std::string& manifest_url = MANIFEST_URL());

}  // namespace updates
