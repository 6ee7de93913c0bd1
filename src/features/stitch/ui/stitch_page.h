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
class QSpinBox;

namespace widgets::thumbgrid {
class ThumbGrid;
}

namespace features::stitch {

class StitchPage : public widgets::page_scaffold::Page {
public:
    StitchPage();

    void _save();
    void _add();
    void _sync_dir();

    widgets::thumbgrid::ThumbGrid* grid = nullptr;
    QComboBox* dir_combo = nullptr;
    QSpinBox* width_spin = nullptr;
    QLabel* cols_lbl = nullptr;
    QSpinBox* cols_spin = nullptr;
    QSpinBox* gap_spin = nullptr;
    QSpinBox* pad_spin = nullptr;
    QCheckBox* round_chk = nullptr;
    QComboBox* bg_combo = nullptr;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    QFrame* _options();
};

}  // namespace features::stitch
