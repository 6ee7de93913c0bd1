// The editing studio window ("크게 편집 — 정밀 보정 스튜디오"): a modal,
// nearly screen-sized dialog around one StudioCanvas, with the two tool-bar
// rows, a status line and the closing buttons.
//
// The image editor opens it with its current picture, runs exec(), and only
// when that returns Accepted takes result_image() as its new picture. The
// picture passed in is never changed.
#pragma once

#include "features/studio/ui/studio_canvas.h"
#include "raster/image.h"

#include <QDialog>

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

    StudioCanvas* canvas = nullptr;
    QLabel* status = nullptr;
    QComboBox* tool = nullptr;
    QPushButton* b_clone = nullptr;
    QSlider* size = nullptr;
    QSlider* strength = nullptr;
    QSpinBox* block = nullptr;
    QComboBox* shape = nullptr;
    QCheckBox* fill = nullptr;
    QPushButton* col = nullptr;

    QSlider* o_scale = nullptr;
    QSlider* o_op = nullptr;
    QSlider* o_ang = nullptr;
    std::vector<QSlider*> _obj_widgets;

    // The editor dialogs, on the picture with its objects merged in.
    void _color();
    void _fx();
    void _geometry();
    // Selects the subject with the background-removal model, off the GUI thread.
    void _ai_select();
    void _ai_select_done(const raster::Image& rgba);
    // The object panel.
    void _insert_image();
    void _refresh_obj_panel();

    void _status(const QString& txt);
    void _sync();
    void _pick_color();
    void _paint_col();

private:
    std::shared_ptr<core::jobs::Job> _ai_worker;
    QVBoxLayout* _toolbar();
    QHBoxLayout* _obj_toolbar();
    // Runs a launcher; a failure is a Korean warning and the picture stays as it was.
    void _launch(const QString& title, const std::function<void()>& run);
};

}  // namespace features::studio
