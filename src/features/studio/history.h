// The studio's undo steps: the whole earlier picture when the picture was
// replaced (applied results), or the earlier pixels of the tiles a stroke or a
// shape touched, kept by the program's one undo history (core/history.h)
// within the studio's limits.
#pragma once

#include "core/history.h"
#include "raster/image.h"

#include <cstdint>
#include <vector>

namespace features::studio {

using core::history::History;
using core::history::Patch;
using HistoryEntry = core::history::Step;

// At most 24 undo steps and 1.5 GB across undo and redo.
inline constexpr core::history::Limits HISTORY_LIMITS{.max_steps = 24, .byte_budget = int64_t(1536) << 20};

// Keeps the earlier pixels of whatever a stroke is about to change, tile by
// tile, the first time a dab reaches a tile; the stroke's history step is then
// those tiles alone instead of a copy of the whole picture.
class TileRecorder {
public:
    explicit TileRecorder(int tile = 128) : _tile(tile) {}

    void begin(int width, int height);
    bool active() const { return _active; }
    // Saves the tiles of `picture` that the box [x0, x1) x [y0, y1) touches
    // and that were not saved yet. Parts of the box outside the picture are ignored.
    void cover(const raster::Image& picture, int x0, int y0, int x1, int y1);
    // The saved tiles; the recorder stops.
    std::vector<Patch> take();

private:
    int _tile;
    bool _active = false;
    int _w = 0, _h = 0, _cols = 0, _rows = 0;
    std::vector<uint8_t> _saved;
    std::vector<Patch> _patches;
};

// The earlier pixels of one box of `picture` (clamped to it), for steps whose
// reach is known before they run (shapes).
std::vector<Patch> box_patch(const raster::Image& picture, int x0, int y0, int x1, int y1);

}  // namespace features::studio
