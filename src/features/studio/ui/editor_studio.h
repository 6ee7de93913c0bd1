// The editing studio window ("크게 편집 — 정밀 보정 스튜디오"): a modal,
// nearly screen-sized dialog around one StudioCanvas, with the two tool-bar
// rows, a status line and the closing buttons.
//
// The image editor opens it with its current picture, runs exec(), and only
// when that returns Accepted takes result_image() as its new picture. The
// picture passed in is never changed.
#pragma once

#include "core/assets.h"
#include "engines/cutout/bg_remove.h"
#include "features/studio/ui/studio_canvas.h"
#include "raster/image.h"
#include "widgets/picture_open.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
namespace core::jobs { class Job; }
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace features::studio {

class EditorStudio : public QDialog {
public:
    explicit EditorStudio(const raster::Image& pil, QWidget* parent = nullptr, DabEngine* engine = nullptr);

    // The finished picture: a new "RGBA" image of the working picture.
    raster::Image result_image() const;

    // What the image editor calls: opens the studio modally on `pil` over
    // `parent`; the finished picture after "적용 (편집기로 가져오기)", nothing
    // after "취소" or closing.
    static std::optional<raster::Image> edit(const raster::Image& pil, QWidget* parent);

    // For tests and tooling: the status line's text, and the selection a
    // finished subject detection makes from its RGBA result (the detection
    // itself needs the downloaded model). The other parts are children named
    // "canvas", "tool", "size", "strength", "block", "shape", "fill",
    // "colour", "object_scale", "object_opacity" and "object_angle"; the
    // buttons are found by their text.
    QString status_text() const;
    void take_subject(const raster::Image& rgba) { _ai_select_done(rgba); }
    // The model the subject selection fetches and runs (the background-removal
    // model unless a test gives a small one).
    void set_subject_model(core::assets::Asset model) { _subject_model = std::move(model); }

    // Esc, "취소" and the window's close button all end here: changed work
    // is only dropped after the user said so.
    void reject() override;

private:
    // The editor dialogs, on the picture with its objects merged in.
    void _color();
    void _fx();
    void _geometry();
    // Selects the subject with the background-removal model, off the GUI thread.
    void _ai_select();
    // Runs the subject selection with the model file once it is there.
    void _ai_select_with(const std::filesystem::path& model);
    void _ai_select_done(const raster::Image& rgba);
    // The object panel.
    void _insert_image();
    void _refresh_obj_panel();

    void _status(const QString& txt);
    void _sync();
    void _pick_color();
    void _paint_col();

    std::shared_ptr<core::jobs::Job> _ai_worker;
    core::assets::Asset _subject_model = engines::cutout::bg_remove::model_asset();
    QVBoxLayout* _toolbar();
    QHBoxLayout* _obj_toolbar();
    // Runs a launcher; a failure is a Korean warning and the picture stays as it was.
    void _launch(const QString& title, const std::function<void()>& run);

    // The inserted picture decodes off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    StudioCanvas* _canvas = nullptr;
    QLabel* _status_lbl = nullptr;
    QComboBox* _tool = nullptr;
    QSlider* _size = nullptr;
    QSlider* _strength = nullptr;
    QSpinBox* _block = nullptr;
    QComboBox* _shape = nullptr;
    QCheckBox* _fill = nullptr;
    QPushButton* _col = nullptr;

    QSlider* _o_scale = nullptr;
    QSlider* _o_op = nullptr;
    QSlider* _o_ang = nullptr;
    std::vector<QSlider*> _obj_widgets;
};

}  // namespace features::studio
