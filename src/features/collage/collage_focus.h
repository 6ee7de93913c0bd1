// The collage page's arithmetic without widgets: each photo's focus (zoom and
// offsets inside its piece) moved by drag steps and wheel steps, the preview's
// mapping between widget pixels and canvas pixels, its hit test, and the state
// of a press, drag and wheel on the preview.
#pragma once

#include "engines/collage/collage_layouts.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace features::collage {

using engines::collage::Cell;
using engines::collage::Focus;
using FocusMap = std::map<int, Focus>;

inline constexpr double ZOOM_MIN = 1.0, ZOOM_MAX = 6.0, ZOOM_STEP = 1.12;

inline constexpr std::string_view DEFAULT_TIP = "미리보기에서 사진을 클릭한 뒤 끌면 위치, 휠을 굴리면 확대·축소됩니다.";

// Moves the offsets of `f` so that a photo of photo_w x photo_h, covered into a
// w x h piece, follows a drag of (dx, dy) canvas pixels one pixel per pixel,
// until an edge of the photo meets the edge of the piece. The slack is the
// crop's own (cover_slack), so the crop window moves by exactly the drag. An
// axis with a slack of one pixel or less keeps its offset.
void pan_focus(Focus& f, int photo_w, int photo_h, int w, int h, double dx, double dy);

// Multiplies the zoom by ZOOM_STEP to the power of `steps`, within ZOOM_MIN..ZOOM_MAX.
void zoom_focus(Focus& f, double steps);

// The entries of `focus` whose position is below `count`.
FocusMap pruned(const FocusMap& focus, int count);

// The tip for a picked photo: its number and its zoom with one decimal; the
// default tip for a negative index.
std::string tip_text(int img_id, double zoom);

// The first cell of `img_id`, in drawing order.
std::optional<Cell> cell_of(const std::vector<Cell>& cells, int img_id);

// The photo of the topmost cell holding the canvas point (left and top edges
// inside, right and bottom edges outside); -1 when none does.
int cell_at(const std::vector<Cell>& cells, double cx, double cy);

// Floor division (toward minus infinity) of integers.
int floor_div(int a, int b);

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    // Edges included, as QRect::contains.
    bool contains(int x, int y) const {
        return x >= left && x <= left + width - 1 && y >= top && y <= top + height - 1;
    }
    bool operator==(const Rect&) const = default;
};

// Where the preview's picture lies in it: a pix_w x pix_h picture centred in a
// widget_w x widget_h widget, offsets rounded toward minus infinity.
Rect shown_rect(int pix_w, int pix_h, int widget_w, int widget_h);

// The preview's mapping for one event or paint: the shown picture (none
// without a picture) and the canvas width of the scene.
struct PreviewMap {
    std::optional<Rect> shown;
    int canvas_w = 0;

    // A widget point in canvas pixels; none outside the picture or without a scene.
    std::optional<std::pair<double, double>> to_canvas(int x, int y) const;
    // Canvas pixels per widget pixel; 1.0 without a picture.
    double scale() const;
    // The widget rectangle that outlines `c`, at least 2 x 2; none without a scene.
    std::optional<Rect> outline(const Cell& c) const;
};

// What the user does on the preview, reduced to the signals it emits. The
// widget runs one of these per event and emits afterwards, so a handler that
// renders again and replaces the scene meets a finished state.
class PreviewGesture {
public:
    int selected() const { return _selected; }
    void set_selected(int id) { _selected = id; }
    bool dragging() const { return _from.has_value(); }

    // A left press: the picked photo (-1 over no piece), or none outside the picture.
    std::optional<int> press(const PreviewMap& map, const std::vector<Cell>& cells, int x, int y);

    struct Pan {
        int img_id = -1;
        double dx = 0, dy = 0;
    };
    // A move with a drag under way: the step in canvas pixels once one axis
    // reaches half a pixel (smaller moves add up); none otherwise.
    std::optional<Pan> move(const PreviewMap& map, int x, int y);

    // Any release ends the drag; the selection stays.
    void release() { _from.reset(); }

    struct Wheel {
        int target = -1;
        bool picked = false;  // the target became the selection
        double steps = 0;     // 0: no zoom
    };
    // A wheel turn of `angle_y` (eighths of a degree) at a widget point: the
    // piece under it, else the selection; none without either.
    std::optional<Wheel> wheel(const PreviewMap& map, const std::vector<Cell>& cells, int x, int y, int angle_y);

private:
    int _selected = -1;
    std::optional<std::pair<int, int>> _from;
};

}  // namespace features::collage
