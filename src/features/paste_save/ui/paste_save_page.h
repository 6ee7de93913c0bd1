// The paste-and-save page: pictures gathered by pasting, capturing, choosing
// or dropping them become numbered thumbnails, and one press writes all of
// them through the blog save pipeline with the options set below the gallery.
// Files are opened on worker threads, and the save runs on one while the
// window keeps painting; widgets are touched on the GUI thread only.
#pragma once

#include "features/paste_save/ui/capture_overlay.h"
#include "raster/image.h"
#include "save/ui/save_flow.h"
#include "widgets/page_scaffold.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace features::paste_save {

using save::save_flow::_begin_save;
using save::save_flow::_end_save;
using save::save_flow::DEFAULT_KEYWORD;
using save::save_flow::SaveTarget;

class PasteSavePage : public widgets::page_scaffold::Page {
    Q_OBJECT

public:
    PasteSavePage();

    // Input.
    void paste_from_clipboard();
    void _capture_region();
    void _start_region(QPointer<QWidget> window);
    void _capture_full();
    void _on_captured(std::optional<raster::Image> image, QPointer<QWidget> window);
    void add_files_dialog();
    void _add_paths(const QStringList& paths);
    void _add(const raster::Image& image);

    // The list.
    void _rotate_selected(bool clockwise);
    void _remove_selected();
    void clear_all();
    void _renumber();
    void _refresh_count();

    // Output.
    void save_all();
    void _browse_watermark();
    void _browse_folder();

    // The pictures in gallery order; row i of `list` shows images[i].
    std::vector<raster::Image> images;
    QListWidget* list = nullptr;
    QLabel* count_label = nullptr;

    QLineEdit* folder_edit = nullptr;
    QLineEdit* keyword_edit = nullptr;
    QSpinBox* height_spin = nullptr;
    QComboBox* format_combo = nullptr;
    QSpinBox* quality_spin = nullptr;
    QSpinBox* border_spin = nullptr;
    QCheckBox* flip_chk = nullptr;
    QCheckBox* crop_chk = nullptr;
    QSpinBox* bright_spin = nullptr;
    QComboBox* sharp_combo = nullptr;
    QCheckBox* reduce_chk = nullptr;
    QLineEdit* wm_edit = nullptr;
    QSpinBox* wm_width_spin = nullptr;
    QSpinBox* wm_op_spin = nullptr;
    QComboBox* wm_pos_combo = nullptr;
    QSpinBox* wm_margin_spin = nullptr;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    void _add_item(const raster::Image& image, const QImage& icon);
    QFrame* _header_card();
    QListWidget* _gallery();
    QFrame* _options_card();
    static QSpinBox* _spin(int lo, int hi, int val, int step = 1, int width = 78, const QString& suffix = {});
    static QLabel* _section(const QString& title);

    // The rows delete and rotate act on: the ticked ones, else the highlighted ones.
    std::vector<int> _marked_rows() const;
    void _save_all();
    QPushButton* _save_button = nullptr;

    // Keeps a running region capture alive until it has reported.
    capture::OverlayHandle _overlay;
};

}  // namespace features::paste_save
