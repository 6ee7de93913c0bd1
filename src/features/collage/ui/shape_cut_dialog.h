// "매직 도형 오리기": cuts one photo with a magic shape and adds the tile to the
// collage (through the opener's callback) or saves it as a PNG.
#pragma once

#include "features/collage/ui/shape_canvas.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace features::collage::shape_cut {

struct Background {
    std::string_view label;
    std::optional<raster::Color> color;
};

// In combo order; the first is the initial choice.
inline const std::array<Background, 6> CANVAS_BG = {{
    {"투명", std::nullopt},
    {"흰색", raster::Color(255, 255, 255, 255)},
    {"검정", raster::Color(20, 20, 22, 255)},
    {"핑크", raster::Color(255, 228, 236, 255)},
    {"크림", raster::Color(255, 248, 235, 255)},
    {"하늘", raster::Color(224, 242, 255, 255)},
}};

class ShapeCutDialog : public QDialog {
    Q_OBJECT

public:
    using OnAdd = std::function<void(const raster::Image&)>;
    explicit ShapeCutDialog(const raster::Image& photo, OnAdd on_add = {}, QWidget* parent = nullptr);

private:
    void _pick(const std::string& key);
    void _pick_color();
    void _update_color_swatch();
    void _sync();
    void _add();
    void _save();

    OnAdd _on_add;
    ShapeCanvas* _canvas = nullptr;
    std::vector<std::pair<QPushButton*, std::string>> _shape_btns;
    QSpinBox* _bw = nullptr;
    QPushButton* _bcol = nullptr;
    QCheckBox* _sh = nullptr;
    QComboBox* _bgc = nullptr;
};

}  // namespace features::collage::shape_cut
