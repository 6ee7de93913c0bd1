#include "features/idphoto/head_lines.h"

#include <algorithm>
#include <cmath>

namespace features::idphoto {

using idphoto_specs::Head;

HeadView::HeadView(int widget_w, int widget_h, int pic_w, int pic_h) : pic_w_(pic_w), pic_h_(pic_h) {
    if (!has_picture()) return;
    const int aw = std::max(1, widget_w - 20), ah = std::max(1, widget_h - 20);
    const double r = std::min(double(aw) / pic_w, double(ah) / pic_h);
    const int w = std::max(1, int(pic_w * r)), h = std::max(1, int(pic_h * r));
    fit_ = {10 + (aw - w) / 2, 10 + (ah - h) / 2, w, h};
}

double HeadView::k() const { return has_picture() && fit_.w != 0 ? double(fit_.w) / pic_w_ : 1.0; }

std::pair<double, double> HeadView::to_view(double x, double y) const {
    const double s = k();
    return {fit_.x + x * s, fit_.y + y * s};
}

std::pair<double, double> HeadView::to_img(double vx, double vy) const {
    const double s = k();
    return {(vx - fit_.x) / s, (vy - fit_.y) / s};
}

std::string HeadView::hit(double vy, const Head* head) const {
    if (!head || !has_picture()) return {};
    const double cy = to_view(0, head->crown_y).second, jy = to_view(0, head->chin_y).second;
    if (std::abs(vy - cy) <= _GRAB) return "crown";
    if (std::abs(vy - jy) <= _GRAB) return "chin";
    return {};
}

ViewRect HeadView::crop_rect(const std::array<double, 4>& box) const {
    const auto [vx0, vy0] = to_view(box[0], box[1]);
    const auto [vx1, vy1] = to_view(box[2], box[3]);
    return {int(vx0), int(vy0), std::max(1, int(vx1 - vx0)), std::max(1, int(vy1 - vy0))};
}

std::array<ViewRect, 4> HeadView::shade_bands(const ViewRect& c) const {
    const ViewRect& r = fit_;
    return {{{r.x, r.y, r.w, c.y - r.y},
             {r.x, c.bottom() + 1, r.w, r.bottom() - c.bottom()},
             {r.x, c.y, c.x - r.x, c.h},
             {c.right() + 1, c.y, r.right() - c.right(), c.h}}};
}

void HeadDrag::press(const HeadView& view, double vx, double vy, const Head* head) {
    if (!view.has_picture()) return;
    kind_ = view.hit(vy, head);
    if (kind_.empty()) kind_ = "move";
    last_ = view.to_img(vx, vy);
}

HeadDrag::Step HeadDrag::move(const HeadView& view, double vx, double vy, Head* head) {
    Step step;
    if (!active() || !view.has_picture() || !head) return step;
    const auto [ix, iy] = view.to_img(vx, vy);
    if (kind_ == "crown") {
        head->crown_y = std::min(iy, head->chin_y - MIN_LINE_GAP);
        head->automatic = false;
    } else if (kind_ == "chin") {
        head->chin_y = std::max(iy, head->crown_y + MIN_LINE_GAP);
        head->automatic = false;
    } else if (last_) {
        step.panned = std::pair{ix - last_->first, iy - last_->second};
    }
    last_ = std::pair{ix, iy};
    step.changed = true;
    return step;
}

void HeadDrag::release() {
    kind_.clear();
    last_.reset();
}

}  // namespace features::idphoto
