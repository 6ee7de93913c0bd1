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
#include "widgets/picture_open.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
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

using save::save_flow::DEFAULT_KEYWORD;
using save::save_flow::SaveTarget;
using save::save_flow::detail::begin_save;
using save::save_flow::detail::end_save;

class PasteSavePage : public widgets::page_scaffold::Page {
    Q_OBJECT

public:
    PasteSavePage();

    // For tests and tooling: the whole pictures in gallery order (row i of the
    // gallery shows images()[i]); the icons hold only what they show.
    const std::vector<raster::Image>& images() const { return _images; }

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    // Input.
    void _paste_from_clipboard();
    void _capture_region();
    void _start_region(QPointer<QWidget> window);
    void _capture_full();
    // Minimises the window for a capture, remembering how it was shown.
    // Takes the window off the screen (minimised; hidden under Wayland) and
    // then runs `then` with it, once it is gone.
    void _leave_screen(std::function<void(QPointer<QWidget>)> then);
    static constexpr int LEAVE_SCREEN_MS = 280;
    static constexpr int UNMAP_WAIT_TRIES = 100;  // of 20 ms: a compositor that never says is not waited on longer
    // Brings the window back as it was before the capture, then adds the
    // picture, or says why there is none (a cancelled capture says nothing).
    void _on_captured(capture::Captured captured, QPointer<QWidget> window);
    void _add_files_dialog();
    // Opens the files off the GUI thread and adds those that open; `added_all`
    // runs once they are in.
    void _add_paths(const QStringList& paths, std::function<void()> added_all = {});
    void _add(const raster::Image& image);

    // The list.
    void _rotate_selected(bool clockwise);
    void _remove_selected();
    void _clear_all();
    void _renumber();
    void _refresh_count();

    // Output.
    void _save();
    void _browse_watermark();
    void _browse_folder();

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
    // How the window was shown when a capture minimised it.
    Qt::WindowStates _shown_as = Qt::WindowNoState;
    // The pictures in gallery order; row i of `_list` shows _images[i].
    std::vector<raster::Image> _images;
    // The watermark picture decodes off the GUI thread.
    widgets::picture_open::Opener _wm_opener{this};
    // Object names: "gallery", "folder", "keyword", "height", "format",
    // "quality", "border", "flip", "crop", "brightness", "sharpness",
    // "reduce", "watermark", "wm_width", "wm_opacity", "wm_position",
    // "wm_margin"; the count keeps its style role and is known by its text.
    QListWidget* _list = nullptr;
    QLabel* _count_label = nullptr;

    QLineEdit* _folder_edit = nullptr;
    QLineEdit* _keyword_edit = nullptr;
    QSpinBox* _height_spin = nullptr;
    QComboBox* _format_combo = nullptr;
    QSpinBox* _quality_spin = nullptr;
    QSpinBox* _border_spin = nullptr;
    QCheckBox* _flip_chk = nullptr;
    QCheckBox* _crop_chk = nullptr;
    QSpinBox* _bright_spin = nullptr;
    QComboBox* _sharp_combo = nullptr;
    QCheckBox* _reduce_chk = nullptr;
    QLineEdit* _wm_edit = nullptr;
    QSpinBox* _wm_width_spin = nullptr;
    QSpinBox* _wm_op_spin = nullptr;
    QComboBox* _wm_pos_combo = nullptr;
    QSpinBox* _wm_margin_spin = nullptr;
};

}  // namespace features::paste_save
