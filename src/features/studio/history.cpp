/*
 * Records the pixels a stroke is about to overwrite, as square tiles, so an undo step holds only
 * the touched parts. A stroke calls begin, then cover before each change, then take, which hands
 * over the patches and stops recording. box_patch serves changes whose box is known beforehand.
 */
#include "features/studio/history.h"

#include <algorithm>

namespace features::studio {

void TileRecorder::begin(int width, int height) {
    _active = true;
    _w = width;
    _h = height;
    // Rounds up so a partial edge tile counts: width 300 with tile 128 gives 3 columns.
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
    // The box ends are exclusive, hence the - 1: x1 = 128 stays in tile 0.
    for (int ty = y0 / _tile; ty <= (y1 - 1) / _tile; ++ty)
        for (int tx = x0 / _tile; tx <= (x1 - 1) / _tile; ++tx) {
            uint8_t& saved = _saved[size_t(ty) * _cols + tx];
            if (saved) continue;
            const int px = tx * _tile, py = ty * _tile;
            _patches.push_back(*core::history::patch_of(picture, px, py, px + _tile, py + _tile));
            saved = 1;
        }
}

std::vector<Patch> TileRecorder::take() {
    _active = false;
    _saved.clear();
    return std::move(_patches);
}

std::vector<Patch> box_patch(const raster::Image& picture, int x0, int y0, int x1, int y1) {
    if (auto p = core::history::patch_of(picture, x0, y0, x1, y1)) return {std::move(*p)};
    return {};
}

}  // namespace features::studio
