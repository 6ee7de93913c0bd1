// The picture area of the collage page: shows the last render whole, scaled
// to fit at every size (set_picture),
// and turns the mouse into actions on single photos. A press picks the photo
// under the pointer, a drag moves it inside its piece, the wheel zooms it. The
// page answers each signal by rendering again and handing back a new picture
// and scene, possibly before this widget's own event handler has returned.
#pragma once

#include "features/collage/collage_focus.h"
#include "widgets/fit_preview.h"


#include <vector>

namespace features::collage {

class CollagePreview : public widgets::fit_preview::FitPreview {
    Q_OBJECT
public:
    CollagePreview();

    // The cells of the render now shown and its canvas size; the selection
    // and a drag under way are kept.
    void set_scene(const std::vector<Cell>& cells, std::pair<int, int> canvas_size);
    void set_selected(int img_id);
    int selected() const { return _gesture.selected(); }

    const std::vector<Cell>& cells() const { return _cells; }
    // For tests and tooling: the mapping of the picture and scene shown now.
    PreviewMap mapping() const { return _map(); }

signals:
    void picked(int img_id);
    void panned(int img_id, double dx, double dy);
    void zoomed(int img_id, double steps);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    PreviewMap _map() const;

    std::vector<Cell> _cells;
    std::pair<int, int> _canvas{0, 0};
    PreviewGesture _gesture;
};

}  // namespace features::collage
