/*
 * Turns drags and wheel turns on the collage preview into changes of a photo's focus. PreviewMap
 * converts widget points to canvas points, cell_at finds the piece there, and PreviewGesture keeps
 * the selection and the last drag point between events. The steps it returns are in the units that
 * pan_focus and zoom_focus take.
 */
#include "features/collage/collage_focus.h"

#include "core/decimal.h"

#include <algorithm>
#include <cmath>

namespace features::collage {

void pan_focus(Focus& f, int photo_w, int photo_h, int w, int h, double dx, double dy) {
    const auto [slack_x, slack_y] = engines::collage::cover_slack(
        std::max(1, photo_w), std::max(1, photo_h), std::max(1, w), std::max(1, h), std::max(ZOOM_MIN, f.zoom));
    // Offsets run from -1 to 1 across the whole slack, so one unit is half of it. With a slack of
    // 200, a drag of 50 to the right lowers ox by 0.5: the photo follows the pointer, so the crop
    // window moves left.
    if (slack_x > 1) f.ox = std::clamp(f.ox - dx / (slack_x / 2.0), -1.0, 1.0);
    if (slack_y > 1) f.oy = std::clamp(f.oy - dy / (slack_y / 2.0), -1.0, 1.0);
}

void zoom_focus(Focus& f, double steps) {
    // Steps multiply, so two steps from 1.0 give about 1.25, and negative steps undo them unless a
    // limit was hit.
    f.zoom = std::clamp(f.zoom * std::pow(ZOOM_STEP, steps), ZOOM_MIN, ZOOM_MAX);
}

FocusMap pruned(const FocusMap& focus, int count) {
    FocusMap out;
    for (const auto& [k, v] : focus)
        if (k < count) out.emplace(k, v);
    return out;
}

std::string tip_text(int img_id, double zoom) {
    if (img_id < 0) return std::string(DEFAULT_TIP);
    return "#" + std::to_string(img_id + 1) + " 조각 선택됨 — 끌어서 위치, 휠로 확대 (현재 " +
           core::decimal::fixed(zoom, 1) + "배)";
}

std::optional<Cell> cell_of(const std::vector<Cell>& cells, int img_id) {
    for (const Cell& c : cells)
        if (c.index == img_id) return c;
    return std::nullopt;
}

int cell_at(const std::vector<Cell>& cells, double cx, double cy) {
    // Later cells are drawn over earlier ones, so the search runs backwards to meet the topmost
    // first.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (it->x <= cx && cx < it->x + it->w && it->y <= cy && cy < it->y + it->h) return it->index;
    return -1;
}

int floor_div(int a, int b) {
    const int q = a / b;
    // Integer division truncates toward zero, so a negative inexact quotient is one too high: -5 /
    // 2 gives -2, corrected to -3. The divisor must not be zero.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

Rect shown_rect(int pix_w, int pix_h, int widget_w, int widget_h) {
    return {floor_div(widget_w - pix_w, 2), floor_div(widget_h - pix_h, 2), pix_w, pix_h};
}

std::optional<std::pair<double, double>> PreviewMap::to_canvas(int x, int y) const {
    if (!shown || canvas_w == 0 || shown->width <= 0) return std::nullopt;
    if (!shown->contains(x, y)) return std::nullopt;
    // One scale serves both axes. A canvas 1200 wide shown at 600 gives 2, so a point 10 pixels
    // inside the picture lies 20 canvas pixels in.
    const double s = double(canvas_w) / shown->width;
    return std::pair{(x - shown->left) * s, (y - shown->top) * s};
}

double PreviewMap::scale() const {
    if (!shown || shown->width == 0) return 1.0;
    return double(canvas_w) / shown->width;
}

std::optional<Rect> PreviewMap::outline(const Cell& c) const {
    if (!shown || canvas_w == 0) return std::nullopt;
    const double k = double(shown->width) / canvas_w;
    return Rect{shown->left + int(std::trunc(c.x * k)), shown->top + int(std::trunc(c.y * k)),
                std::max(2, int(std::trunc(c.w * k))), std::max(2, int(std::trunc(c.h * k)))};
}

std::optional<int> PreviewGesture::press(const PreviewMap& map, const std::vector<Cell>& cells, int x, int y) {
    const auto pt = map.to_canvas(x, y);
    if (!pt) return std::nullopt;
    // A press on the picture beside every piece clears the selection but still records the start
    // point; move() then reports nothing. A press outside the picture has returned before this and
    // changes neither.
    _selected = cell_at(cells, pt->first, pt->second);
    _from = std::pair{x, y};
    return _selected;
}

std::optional<PreviewGesture::Pan> PreviewGesture::move(const PreviewMap& map, int x, int y) {
    if (!_from || _selected < 0) return std::nullopt;
    const double s = map.scale();
    const double dx = (x - _from->first) * s, dy = (y - _from->second) * s;
    // The start point stays where it is on this path, so slow drags are not lost. At a scale of
    // 0.25, one pixel gives 0.25 and is held back, and the second brings it to 0.5 and is
    // reported.
    if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) return std::nullopt;
    _from = std::pair{x, y};
    return Pan{_selected, dx, dy};
}

std::optional<PreviewGesture::Wheel> PreviewGesture::wheel(const PreviewMap& map, const std::vector<Cell>& cells, int x,
                                                           int y, int angle_y) {
    const auto pt = map.to_canvas(x, y);
    int target = pt ? cell_at(cells, pt->first, pt->second) : -1;
    if (target < 0) target = _selected;
    if (target < 0) return std::nullopt;
    // The comparison must come before _selected is overwritten. An ordinary wheel notch is 120, so
    // it counts as one step, and finer devices give fractions.
    Wheel w{target, target != _selected, angle_y / 120.0};
    _selected = target;
    return w;
}

}  // namespace features::collage
