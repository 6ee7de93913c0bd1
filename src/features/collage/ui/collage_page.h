// The collage page: photos gathered in the thumbnail grid (pasted, added,
// dropped, or cut into a shape), composed into one picture in the chosen
// layout, shown in the preview where each photo is panned and zoomed inside
// its piece, and saved as PNG (transparent background) or JPEG. Every change
// renders the whole collage again at its output size; a cache of the enlarged
// photos keeps a drag step to the photo that moved.
#pragma once

#include "engines/collage/collage_layouts.h"
#include "features/collage/collage_focus.h"
#include "widgets/page_scaffold.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QLabel;

namespace widgets::thumbgrid {
class ThumbGrid;
}

namespace features::collage {

class CollageOptionsPanel;
class CollagePreview;

class CollagePage : public widgets::page_scaffold::Page {
public:
    CollagePage();

    // For tests and tooling: what the preview shows now at full size (the
    // save writes the same), the cells and canvas size of that render, each
    // photo's focus and the overlay photo of the last render.
    const std::optional<raster::Image>& shown() const { return _shown; }
    const std::vector<Cell>& cells() const { return _cells; }
    std::pair<int, int> canvas_size() const { return _canvas_size; }
    const FocusMap& focus() const { return _focus; }
    int rendered_overlay() const { return _rendered_overlay; }

private:
    QFrame* _header();

    int _selected_index() const;
    // The finished collage at the output size with its watermark; none for an empty grid.
    std::optional<raster::Image> _render();
    void _update_preview();
    std::optional<Cell> _cell_of(int img_id) const;
    Focus& _focus_of(int img_id);

    void _on_picked(int img_id);
    void _on_panned(int img_id, double dx, double dy);
    void _on_zoomed(int img_id, double steps);
    void _reset_focus_one();
    void _reset_focus_all();
    void _on_grid_changed();
    void _on_highlight();

    void _magic_shape();
    void _save();

    FocusMap _focus;
    std::vector<Cell> _cells;
    std::pair<int, int> _canvas_size{0, 0};
    // What the preview shows now, at full size (the save writes the same).
    std::optional<raster::Image> _shown;
    // The overlay photo of the last render.
    int _rendered_overlay = -1;

    widgets::thumbgrid::ThumbGrid* _grid = nullptr;
    CollagePreview* _preview = nullptr;
    QLabel* _tip_lbl = nullptr;
    CollageOptionsPanel* _opts = nullptr;
    engines::collage::PieceCache _cache;
};

}  // namespace features::collage
