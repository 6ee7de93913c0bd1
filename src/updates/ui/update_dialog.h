// The offer of a newer version: its notes, then either the installer's
// download with its digest check and "install now" / "later" (the packaged
// Windows program), or the installer's verified address to open in the
// browser (everywhere else).
#pragma once

#include "updates/update_workers.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace updates {

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { InstallInPlace, OpenInBrowser };
    explicit UpdateDialog(const Json& info, QWidget* parent = nullptr,
                          Mode mode = installs_in_place() ? Mode::InstallInPlace : Mode::OpenInBrowser);
    ~UpdateDialog() override;

    // The verified installer the user chose to install later; set only by "나중에".
    const std::optional<QString>& install_later_path() const { return _install_later_path; }
    // The finished or running download; kept for the dialog's lifetime.
    const std::shared_ptr<DownloadWorker>& worker() const { return _worker; }

    // For tests and tooling: the status line under the notes.
    QString status_text() const;

private:
    QLabel* _muted(const QString& t);
    void _start_download();
    void _downloaded(const QString& path);
    void _install();
    void _on_later();
    void _open_in_browser();

    std::optional<QString> _install_later_path;
    // Object names "notes" and "progress"; the buttons have the roles
    // "Secondary" (later) and "Primary" (now).
    QLabel* _status = nullptr;
    QProgressBar* _bar = nullptr;
    QPushButton* _later = nullptr;
    QPushButton* _now = nullptr;
    QTextEdit* _notes_box = nullptr;
    Json _info;
    QString _url;
    std::optional<QString> _path;
    std::shared_ptr<DownloadWorker> _worker;
    Mode _mode;
};

}  // namespace updates
