// The ID-photo page: one portrait in (open, paste, drop), the face found and
// shown as crown and chin lines the user can drag, the crop planned in
// millimetres at the chosen resolution after every change, and the photo or a
// print sheet of copies saved with that resolution recorded in the file. It
// only crops and resizes.
#pragma once

#include "features/idphoto/idphoto_specs.h"
#include "raster/image.h"
#include "toolkit/detect.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace features::idphoto {

class HeadCanvas;

class IdPhotoPage : public widgets::page_scaffold::Page {
public:
    IdPhotoPage();

    // The chosen photo size, resolution and face length (mm).
    const features::idphoto::specs::PhotoSpec& spec() const;
    int dpi() const;
    double face_mm() const;

    const std::optional<raster::Image>& source() const { return _src; }
    const std::optional<features::idphoto::specs::CropPlan>& plan() const { return _plan; }
    double shift_x() const { return _shift_x; }
    double top_gap_mm() const { return _top_gap_mm; }

    // The face detector used (the shipped model unless told otherwise).
    void set_detector(toolkit::detect::DetectorCache& cache) { _detector = &cache; }

    // For tests and tooling: the texts of the file, message and size lines.
    // The other parts are children named "canvas", "spec", "face_caption",
    // "face", "face_cm", "gap", "dpi", "format" and "sheet".
    QString file_text() const;
    QString message() const;
    QString size_text() const;

private:
    // Picture input.
    void _open();
    void _open_path(const QString& path);
    void _paste();
    void _load(const raster::Image& picture, const QString& name = {});
    void _detect();
    // Planning and saving.
    void _recompute();
    void _pan(double dx, double dy);
    std::optional<raster::Image> _ready();
    void _save_photo();
    void _save_sheet();

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QWidget* _options();
    static QComboBox* _combo();
    static QLabel* _cap(const QString& text);
    QLayout* _row(const QString& caption, QWidget* widget);
    void _sync_spec();
    void _face_slid(int val);
    void _face_typed(double cm);
    void _gap_typed(double mm);
    // The saved notice's and the status line's sizes: "3.5×4.5".
    QString _cm_size() const;
    // Writes `img` on a job while `button` waits, then shows `notice(path)`.
    void _write(const raster::Image& img, const char* base, QPushButton* button,
                std::function<QString(const QString& name)> notice);

    // Opened and dropped files decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    std::optional<raster::Image> _src;
    std::optional<features::idphoto::specs::CropPlan> _plan;
    double _shift_x = 0.0;
    double _top_gap_mm = features::idphoto::specs::DEFAULT_SPEC.top_gap_mm;
    toolkit::detect::DetectorCache* _detector;
    bool _by_fallback = false;  // the fallback detector looked for the face of `_src`

    QLabel* _file_lbl = nullptr;
    HeadCanvas* _canvas = nullptr;
    QLabel* _msg = nullptr;
    QPushButton* _b_save = nullptr;
    QPushButton* _b_sheet = nullptr;
    QComboBox* _spec_box = nullptr;
    QLabel* _face_cap = nullptr;
    QSlider* _face_slider = nullptr;
    QDoubleSpinBox* _face_val = nullptr;
    QDoubleSpinBox* _gap_val = nullptr;
    QComboBox* _dpi_box = nullptr;
    QComboBox* _fmt_box = nullptr;
    QComboBox* _sheet_box = nullptr;
    QLabel* _size_lbl = nullptr;
};

}  // namespace features::idphoto
