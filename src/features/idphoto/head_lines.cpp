/*
 * Fits a picture into a widget and turns pointer positions into edits of the head lines. HeadView
 * derives the picture rectangle once from the sizes, and its mappings, hit test and shade bands
 * all rest on that rectangle. HeadDrag takes a view with each call, fixes the kind of gesture at
 * the press, and works in source pixels until the release.
 */
#include "features/idphoto/head_lines.h"

#include <algorithm>
#include <cmath>

namespace features::idphoto {

using features::idphoto::specs::Head;

HeadView::HeadView(int widget_w, int widget_h, int pic_w, int pic_h) : _pic_w(pic_w), _pic_h(pic_h) {
    if (!has_picture()) return;
    const int aw = std::max(1, widget_w - 20), ah = std::max(1, widget_h - 20);
    const double r = std::min(double(aw) / pic_w, double(ah) / pic_h);
    // A 1000 x 500 picture in a 420 x 320 widget has 400 x 300 to fill: the ratio is 0.4, the
    // rectangle 400 x 200 at (10, 60).
    const int w = std::max(1, int(pic_w * r)), h = std::max(1, int(pic_h * r));
    _fit = {10 + (aw - w) / 2, 10 + (ah - h) / 2, w, h};
}

double HeadView::k() const { return has_picture() && _fit.w != 0 ? double(_fit.w) / _pic_w : 1.0; }

std::pair<double, double> HeadView::to_view(double x, double y) const {
    const double s = k();
    return {_fit.x + x * s, _fit.y + y * s};
}

std::pair<double, double> HeadView::to_img(double vx, double vy) const {
    const double s = k();
    return {(vx - _fit.x) / s, (vy - _fit.y) / s};
}

std::string HeadView::hit(double vy, const Head* head) const {
    if (!head || !has_picture()) return {};
    const double cy = to_view(0, head->crown_y).second, jy = to_view(0, head->chin_y).second;
    if (std::abs(vy - cy) <= GRAB) return "crown";
    if (std::abs(vy - jy) <= GRAB) return "chin";
    return {};
}

ViewRect HeadView::crop_rect(const std::array<double, 4>& box) const {
    const auto [vx0, vy0] = to_view(box[0], box[1]);
    const auto [vx1, vy1] = to_view(box[2], box[3]);
    return {int(vx0), int(vy0), std::max(1, int(vx1 - vx0)), std::max(1, int(vy1 - vy0))};
}

std::array<ViewRect, 4> HeadView::shade_bands(const ViewRect& c) const {
    const ViewRect& r = _fit;
    // Top and bottom span the picture's full width, left and right only the crop's height, so no
    // corner is shaded twice.
    return {{{r.x, r.y, r.w, c.y - r.y},
             {r.x, c.bottom() + 1, r.w, r.bottom() - c.bottom()},
             {r.x, c.y, c.x - r.x, c.h},
             {c.right() + 1, c.y, r.right() - c.right(), c.h}}};
}

void HeadDrag::press(const HeadView& view, double vx, double vy, const Head* head) {
    if (!view.has_picture()) return;
    _kind = view.hit(vy, head);
    // A press away from both lines, or without a head, becomes a picture drag.
    if (_kind.empty()) _kind = "move";
    _last = view.to_img(vx, vy);
}

HeadDrag::Step HeadDrag::move(const HeadView& view, double vx, double vy, Head* head) {
    Step step;
    if (!active() || !view.has_picture() || !head) return step;
    const auto [ix, iy] = view.to_img(vx, vy);
    if (_kind == "crown") {
        // The line stops at the gap instead of crossing: with the chin at 300, a pointer at 310
        // leaves the crown at 292.
        head->crown_y = std::min(iy, head->chin_y - MIN_LINE_GAP);
        head->automatic = false;
    } else if (_kind == "chin") {
        head->chin_y = std::max(iy, head->crown_y + MIN_LINE_GAP);
        head->automatic = false;
    } else if (_last) {
        step.panned = std::pair{ix - _last->first, iy - _last->second};
    }
    // Each step is measured from the previous one, so the reported movements add up to the whole
    // drag.
    _last = std::pair{ix, iy};
    step.changed = true;
    return step;
}

void HeadDrag::release() {
    _kind.clear();
    _last.reset();
}

}  // namespace features::idphoto
