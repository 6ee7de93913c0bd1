// The stitch page: pictures gathered in the thumbnail grid (in its order) are
// joined vertically, horizontally or in a grid, given an optional margin and
// rounded corners, and written into the stitch folder: PNG on a transparent
// background, JPEG otherwise.
#pragma once

#include "widgets/page_scaffold.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

namespace widgets::thumbgrid {
class ThumbGrid;
}

namespace features::stitch {

class StitchPage : public widgets::page_scaffold::Page {
public:
    StitchPage();

private:
    void _save();
    void _sync_dir();
    QFrame* _header();
    QFrame* _options();

    // Object names "pictures", "direction", "width", "columns_label",
    // "columns", "gap", "padding", "round" and "background".
    widgets::thumbgrid::ThumbGrid* _grid = nullptr;
    QPushButton* _save_button = nullptr;
    QComboBox* _dir_combo = nullptr;
    QSpinBox* _width_spin = nullptr;
    QLabel* _cols_lbl = nullptr;
    QLabel* _auto_hint = nullptr;  // what a size of 0 does in the chosen direction
    QSpinBox* _cols_spin = nullptr;
    QSpinBox* _gap_spin = nullptr;
    QSpinBox* _pad_spin = nullptr;
    QCheckBox* _round_chk = nullptr;
    QComboBox* _bg_combo = nullptr;
};

}  // namespace features::stitch
