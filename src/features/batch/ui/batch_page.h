// The batch page: many picture files gathered in one list (file and folder
// dialogs, drops, pasted captures kept as temporary PNG files) and converted
// by a BatchWorker with the options of the card below the list.
#pragma once

#include "features/batch/batch.h"
#include "raster/image.h"
#include "widgets/page_scaffold.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace features::batch {

class BatchPage : public widgets::page_scaffold::Page {
    Q_OBJECT

public:
    BatchPage();

    // Input.
    void _add(const QStringList& paths);
    void _add_files();
    void _add_folder();
    void _paste();
    void _add_pil(const raster::Image& img);

    // Removal.
    void _remove_selected();
    void _clear();
    void _cleanup_temp();

    // Options.
    void _browse_wm();
    void _browse_folder();

    // The run.
    void _run();
    void _on_done(int ok, int fail);

    // Entry i is the file of row i of `list`; no path twice.
    QStringList files;
    // The page's own temporary files among `files`.
    QStringList _temp_paste;
    // The worker of the latest run, kept until the next run replaces it.
    std::shared_ptr<BatchWorker> _worker;

    QListWidget* list = nullptr;
    QLabel* count = nullptr;
    QSpinBox* height = nullptr;
    QComboBox* fmt = nullptr;
    QSpinBox* quality = nullptr;
    QSpinBox* border = nullptr;
    QCheckBox* flip = nullptr;
    QCheckBox* wm_chk = nullptr;
    QLineEdit* wm_edit = nullptr;
    QComboBox* wm_pos = nullptr;
    QLineEdit* keyword = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* process_btn = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* status = nullptr;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    QFrame* _list_card();
    QFrame* _options();
    void _refresh_count();
    // The folder's own entries (one level), in the order the system lists them.
    QStringList _entries_of(const QString& dir);
};

}  // namespace features::batch
