// The batch page: many picture files gathered in one list (file and folder
// dialogs, drops, pasted captures kept as temporary PNG files) and converted
// by a BatchWorker with the options of the card below the list.
#pragma once

#include "features/batch/batch.h"
#include "raster/image.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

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

    // For tests and tooling: the files the next run converts (entry i is the
    // file of row i of the list) and the page's own temporary files among them.
    const QStringList& files() const { return _files; }
    const QStringList& pasted_files() const { return _temp_paste; }

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    QFrame* _list_card();
    QFrame* _options();
    void _refresh_count();
    // The folder's own entries (one level), by name as a file manager lists them.
    QStringList _entries_of(const QString& dir);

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

    // The run: its options read, its watermark opened, then the worker started.
    void _run();
    void _start(const QString& out, save::processing::ImageOptions opt, const std::string& keyword);
    void _on_done(int ok, int fail);

    // No path twice.
    QStringList _files;
    QStringList _temp_paste;
    // The worker of the latest run, kept until the next run replaces it.
    std::shared_ptr<BatchWorker> _worker;
    // The watermark picture decodes off the GUI thread.
    widgets::picture_open::Opener _wm_opener{this};

    QListWidget* _list = nullptr;
    QLabel* _count = nullptr;
    QSpinBox* _height = nullptr;
    QComboBox* _fmt = nullptr;
    QSpinBox* _quality = nullptr;
    QLabel* _quality_label = nullptr;
    QSpinBox* _border = nullptr;
    QCheckBox* _flip = nullptr;
    QCheckBox* _wm_chk = nullptr;
    QLineEdit* _wm_edit = nullptr;
    QComboBox* _wm_pos = nullptr;
    QLineEdit* _keyword = nullptr;
    QLineEdit* _folder = nullptr;
    QPushButton* _process_btn = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _status = nullptr;
};

}  // namespace features::batch
