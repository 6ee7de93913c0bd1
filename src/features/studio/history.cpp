#include "features/studio/history.h"

#include "raster/geometry.h"

#include <algorithm>

namespace features::studio {

namespace {

int64_t image_bytes(const raster::Image& img) { return int64_t(img.mat().total()) * int64_t(img.mat().elemSize()); }

// An owned copy of the box [x0, x1) x [y0, y1), which lies inside the picture.
raster::Image copy_box(const raster::Image& picture, int x0, int y0, int x1, int y1) {
    return raster::Image(picture.mat()(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone(), picture.mode());
}

}  // namespace

HistoryEntry HistoryEntry::whole(const raster::Image& picture) {
    HistoryEntry e;
    e._whole = picture.clone();
    e._bytes = image_bytes(*e._whole);
    return e;
}

HistoryEntry HistoryEntry::patches(std::vector<Patch> patches) {
    HistoryEntry e;
    for (Patch& p : patches) {
        // Own the pixels: a patch that still shared its buffer could change later.
        p.pixels = p.pixels.clone();
        e._bytes += image_bytes(p.pixels);
    }
    e._patches = std::move(patches);
    return e;
}

void History::push(HistoryEntry entry) {
    _undo.push_back(std::move(entry));
    _bytes += _undo.back()._bytes;
    for (const HistoryEntry& e : _redo) _bytes -= e._bytes;
    _redo.clear();
    trim();
}

HistoryEntry History::inverse_of(const HistoryEntry& e, const raster::Image& picture) {
    if (e.is_whole()) {
        HistoryEntry inv;
        inv._whole = picture;  // the caller's handle is replaced right after
        inv._bytes = image_bytes(picture);
        return inv;
    }
    std::vector<Patch> now;
    now.reserve(e._patches.size());
    for (const Patch& p : e._patches) {
        const int x0 = std::max(0, p.x), y0 = std::max(0, p.y);
        const int x1 = std::min(picture.width(), p.x + p.pixels.width());
        const int y1 = std::min(picture.height(), p.y + p.pixels.height());
        if (x1 <= x0 || y1 <= y0) continue;
        now.push_back({x0, y0, copy_box(picture, x0, y0, x1, y1)});
    }
    HistoryEntry inv;
    for (const Patch& p : now) inv._bytes += image_bytes(p.pixels);
    inv._patches = std::move(now);
    return inv;
}

void History::revert(const HistoryEntry& e, raster::Image& picture) {
    if (e.is_whole()) {
        picture = *e._whole;
        return;
    }
    for (const Patch& p : e._patches) {
        const int x0 = std::max(0, p.x), y0 = std::max(0, p.y);
        const int x1 = std::min(picture.width(), p.x + p.pixels.width());
        const int y1 = std::min(picture.height(), p.y + p.pixels.height());
        if (x1 <= x0 || y1 <= y0 || p.pixels.mode() != picture.mode()) continue;
        p.pixels.mat()(cv::Rect(x0 - p.x, y0 - p.y, x1 - x0, y1 - y0))
            .copyTo(picture.mat()(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
    }
}

bool History::step(std::deque<HistoryEntry>& from, std::deque<HistoryEntry>& to, raster::Image& picture) {
    if (from.empty()) return false;
    HistoryEntry inv = inverse_of(from.back(), picture);  // may throw: nothing has changed yet
    HistoryEntry e = std::move(from.back());
    from.pop_back();
    _bytes += inv._bytes - e._bytes;
    revert(e, picture);
    to.push_back(std::move(inv));
    trim();
    return true;
}

bool History::undo(raster::Image& picture) { return step(_undo, _redo, picture); }
bool History::redo(raster::Image& picture) { return step(_redo, _undo, picture); }

void History::trim() {
    while (int(_undo.size()) > _max_steps) {
        _bytes -= _undo.front()._bytes;
        _undo.pop_front();
    }
    while (_bytes > _budget && _undo.size() + _redo.size() > 1) {
        // Drop the oldest state first; only when undo is down to nothing does
        // the farthest redo state go.
        std::deque<HistoryEntry>& q = _undo.empty() ? _redo : _undo;
        if (&q == &_redo) {
            _bytes -= _redo.front()._bytes;
            _redo.pop_front();
        } else {
            _bytes -= _undo.front()._bytes;
            _undo.pop_front();
        }
    }
}

void TileRecorder::begin(int width, int height) {
    _active = true;
    _w = width;
    _h = height;
    _cols = (width + _tile - 1) / _tile;
    _rows = (height + _tile - 1) / _tile;
    _saved.assign(size_t(_cols) * size_t(_rows), 0);
    _patches.clear();
}

void TileRecorder::cover(const raster::Image& picture, int x0, int y0, int x1, int y1) {
    if (!_active || picture.width() != _w || picture.height() != _h) return;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(_w, x1);
    y1 = std::min(_h, y1);
    if (x1 <= x0 || y1 <= y0) return;
    for (int ty = y0 / _tile; ty <= (y1 - 1) / _tile; ++ty)
        for (int tx = x0 / _tile; tx <= (x1 - 1) / _tile; ++tx) {
            uint8_t& saved = _saved[size_t(ty) * _cols + tx];
            if (saved) continue;
            const int px = tx * _tile, py = ty * _tile;
            _patches.push_back({px, py, copy_box(picture, px, py, std::min(_w, px + _tile), std::min(_h, py + _tile))});
            saved = 1;
        }
}

std::vector<Patch> TileRecorder::take() {
    _active = false;
    _saved.clear();
    return std::move(_patches);
}

std::vector<Patch> box_patch(const raster::Image& picture, int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(picture.width(), x1);
    y1 = std::min(picture.height(), y1);
    if (x1 <= x0 || y1 <= y0) return {};
    return {{x0, y0, copy_box(picture, x0, y0, x1, y1)}};
}

}  // namespace features::studio
