/*
 * Moves steps between two deques: undo and redo both go through step(), which captures the inverse
 * of the last step, applies that step to the picture and appends the inverse to the other deque.
 * The back of each deque is the next step to apply, the front the farthest from the present.
 * _bytes is the sum over both deques, so whatever adds or removes a step must adjust it too, or
 * trim() drops the wrong amount.
 */
#include "core/history.h"

#include <algorithm>

namespace core::history {

namespace {

// Rows times columns times bytes per pixel: 1000x500 with 4-byte pixels counts 2,000,000.
int64_t image_bytes(const raster::Image& img) {
    return img.empty() ? 0 : int64_t(img.view().total()) * int64_t(img.view().elemSize());
}

// The part of `p` that lies inside a picture of size `size`, in picture coordinates.
cv::Rect clipped(const Patch& p, cv::Size size) {
    return cv::Rect(p.x, p.y, p.pixels.width(), p.pixels.height()) & cv::Rect(0, 0, size.width, size.height);
}

}  // namespace

std::optional<Patch> patch_of(const raster::Image& picture, int x0, int y0, int x1, int y1) {
    // A box from x0 = -5 to x1 = 10 becomes x = 0, width 10.
    const cv::Rect box = cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, picture.width(), picture.height());
    if (box.empty()) return std::nullopt;
    return Patch{box.x, box.y, raster::Image(picture.view()(box).clone(), picture.mode())};
}

// Charged at its full size, even while the buffer is still shared with the working picture.
Step Step::whole(const raster::Image& picture) {
    Step s;
    s._whole = picture;
    s._bytes = image_bytes(picture);
    return s;
}

Step Step::patches(std::vector<Patch> patches) {
    Step s;
    for (Patch& p : patches) {
        // A patch that still shares a buffer (a view of the picture) gets its own.
        p.pixels.detach();
        s._bytes += image_bytes(p.pixels);
    }
    s._patches = std::move(patches);
    return s;
}

cv::Rect Step::area() const {
    if (_whole) return cv::Rect(0, 0, _whole->width(), _whole->height());
    cv::Rect out;
    for (const Patch& p : _patches) out |= cv::Rect(p.x, p.y, p.pixels.width(), p.pixels.height());
    return out;
}

void History::push(Step&& step) {
    _undo.push_back(std::move(step));
    // Read from the deque, since `step` has been moved from by now.
    _bytes += _undo.back()._bytes;
    for (const Step& s : _redo) _bytes -= s._bytes;
    _redo.clear();
    trim();
}

void History::clear() {
    _undo.clear();
    _redo.clear();
    _bytes = 0;
}

// Takes the pixels the picture holds now, under the same rectangles as `s`. A patch that lies
// wholly outside gives an empty box and is left out.
Step History::inverse_of(const Step& s, const raster::Image& picture) {
    if (s.is_whole()) return Step::whole(picture);
    std::vector<Patch> now;
    now.reserve(s._patches.size());
    for (const Patch& p : s._patches) {
        const cv::Rect r = clipped(p, picture.size());
        if (auto q = patch_of(picture, r.x, r.y, r.x + r.width, r.y + r.height)) now.push_back(std::move(*q));
    }
    return Step::patches(std::move(now));
}

void History::revert(const Step& s, raster::Image& picture) {
    if (s.is_whole()) {
        picture = *s._whole;
        return;
    }
    write_back(s._patches, picture);
}

void write_back(const std::vector<Patch>& patches, raster::Image& picture) {
    for (auto it = patches.rbegin(); it != patches.rend(); ++it) {
        const cv::Rect r = clipped(*it, picture.size());
        if (r.empty() || it->pixels.mode() != picture.mode()) continue;
        // `r` is in picture coordinates; subtracting the patch's corner gives patch coordinates. A
        // patch at x = -3 is clipped to x = 0 and read from its own column 3.
        it->pixels.view()(r - cv::Point(it->x, it->y)).copyTo(picture.mat()(r));
    }
}

std::optional<cv::Rect> History::step(std::deque<Step>& from, std::deque<Step>& to, raster::Image& picture,
                                      bool record) {
    if (from.empty()) return std::nullopt;
    std::optional<Step> inv;
    // Must come before revert(), which overwrites the pixels the inverse keeps.
    if (record) inv = inverse_of(from.back(), picture);  // may throw: nothing has changed yet
    Step s = std::move(from.back());
    from.pop_back();
    _bytes -= s._bytes;
    const cv::Rect area = s.area();
    revert(s, picture);
    if (inv) {
        _bytes += inv->_bytes;
        to.push_back(std::move(*inv));
        trim();
    }
    return area;
}

std::optional<cv::Rect> History::undo(raster::Image& picture) {
    return step(_undo, _redo, picture, _limits.keeps_redo);
}
// Records whatever the limits say, so a redone step can be undone again.
std::optional<cv::Rect> History::redo(raster::Image& picture) { return step(_redo, _undo, picture, true); }

void History::trim() {
    while (int(_undo.size()) > _limits.max_steps) {
        _bytes -= _undo.front()._bytes;
        _undo.pop_front();
    }
    // With a budget of 100 and undo steps of 60 and 50, the 60 goes; a lone step of 150 stays.
    while (_bytes > _limits.byte_budget && _undo.size() + _redo.size() > 1) {
        // Drop the oldest state first; only when undo is down to nothing does
        // the farthest redo state go.
        std::deque<Step>& q = _undo.empty() ? _redo : _undo;
        _bytes -= q.front()._bytes;
        q.pop_front();
    }
}

}  // namespace core::history
