// The settings dialog: where results are saved (the save root, with a button
// to choose another and two to open the photo and GIF folders), how the
// program is financed, the start guide and the version. A new root is stored
// the moment it is chosen; the dialog has no OK or Cancel.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;

namespace shell::settings {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // For tests and tooling: the save root the dialog shows.
    QString shown_root() const;
    // What choosing `chosen` in the folder chooser does, without the chooser
    // (for tests and tooling): stores it as the save root and shows the root
    // read back from the settings, which may differ from `chosen`.
    void use_folder(const QString& chosen);

private:
    // Asks for a folder and stores it as the save root.
    void _change_folder();
    // Opens the start guide over this dialog, whether or not it was dismissed.
    void _show_guide();
    QFrame* _save_folder_card();
    QLabel* _build_free();
    void _open_feature_folder(const char* key);

    // The label that shows the current save root.
    QLabel* _folder_lbl = nullptr;
};

}  // namespace shell::settings
