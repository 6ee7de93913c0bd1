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

private:
    void _browse();
    void _save();
    QFrame* _header();
    QFrame* _options();
    void _save_all();

    // Object names "pictures", "preset", "keyword" and "folder".
    widgets::thumbgrid::ThumbGrid* _grid = nullptr;  // the page's only store of pictures
    QComboBox* _preset_combo = nullptr;              // item i is row i of PRESETS
    QLineEdit* _keyword = nullptr;
    QLineEdit* _folder = nullptr;
};

}  // namespace features::presets
