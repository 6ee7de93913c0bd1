// The blog preset page: the pictures of a thumbnail grid written at once,
// each sized and encoded for the platform picked from the preset table.
#pragma once

#include "widgets/page_scaffold.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace widgets::thumbgrid {
class ThumbGrid;
}

namespace features::presets {

class BlogPresetPage : public widgets::page_scaffold::Page {
    Q_OBJECT

public:
    BlogPresetPage();

    void _add();
    void _browse();
    void _save();

    widgets::thumbgrid::ThumbGrid* grid = nullptr;  // the page's only store of pictures
    QComboBox* preset_combo = nullptr;         // item i is row i of PRESETS
    QLineEdit* keyword = nullptr;
    QLineEdit* folder = nullptr;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    QFrame* _options();
    void _save_all();
};

}  // namespace features::presets
