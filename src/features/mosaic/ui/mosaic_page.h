// The mosaic page: one picture from the clipboard, a file or a drop; dragged
// areas and detected faces are pixelated on the canvas, with undo; "저장"
// writes a PNG into the mosaic folder, with an optional watermark on the
// written file only.
#pragma once

#include "features/mosaic/ui/mosaic_canvas.h"
#include "save/processing.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QLineEdit;
class QSpinBox;

namespace features::mosaic {

class MosaicPage : public widgets::page_scaffold::Page {
public:
    MosaicPage();

    void paste();
    void open_file();
    void auto_faces();
    void undo();
    void reset();
    void download();

    // For tests and tooling: what the status line says. The children are
    // named "canvas", "block", "pattern", "shape", "watermark" and "watermark_path".
    QString status_text() const;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    void _sync();
    void _browse_wm();
    void _set_status(const QString& msg);
    // Loads a picture into the canvas; false (after a message) when it could not be shown.
    bool _load(const raster::Image& img, const QString& title);

    // Writes `pic`, through the pipeline with `mark` when given.
    void _save(const raster::Image& pic, std::optional<save::processing::ImageOptions> mark);

    // Opened and dropped files, and the watermark, decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    widgets::picture_open::Opener _wm_opener{this};
    MosaicCanvas* _canvas = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _save_button = nullptr;
    QSpinBox* _block_spin = nullptr;
    QComboBox* _pattern_combo = nullptr;
    QComboBox* _shape_combo = nullptr;
    QCheckBox* _wm_chk = nullptr;
    QLineEdit* _wm_edit = nullptr;
};

}  // namespace features::mosaic
