// The studio's undo history. A step stores only what reverting it needs: the
// whole earlier picture when the picture was replaced (applied results), or
// the earlier pixels of the tiles a stroke or a shape touched. Every entry
// owns its pixels outright, so nothing done to the working picture after a
// push can reach it.
//
// Bounded twice: at most `max_steps` undo steps, and at most `byte_budget`
// bytes across undo and redo together, so a very large picture cannot exhaust
// memory; the newest step is always kept, whatever its size.
#pragma once

#include "raster/image.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace features::studio {

// Earlier pixels of one rectangle of the picture, top-left corner at (x, y).
struct Patch {
    int x = 0, y = 0;
    raster::Image pixels;
};

// One undo or redo step.
class HistoryEntry {
public:
    static HistoryEntry whole(const raster::Image& picture);
    static HistoryEntry patches(std::vector<Patch> patches);

    bool is_whole() const { return _whole.has_value(); }
    const raster::Image* whole_image() const { return _whole ? &*_whole : nullptr; }
    const std::vector<Patch>& patch_list() const { return _patches; }
    int64_t bytes() const { return _bytes; }

private:
    std::optional<raster::Image> _whole;
    std::vector<Patch> _patches;
    int64_t _bytes = 0;
    friend class History;
};

inline constexpr int HISTORY_STEPS = 24;
inline constexpr int64_t HISTORY_BYTES = int64_t(1536) << 20;  // 1.5 GB

class History {
public:
    explicit History(int max_steps = HISTORY_STEPS, int64_t byte_budget = HISTORY_BYTES)
        : _max_steps(max_steps), _budget(byte_budget) {}

    // Records a step and empties redo. May throw on a shortage of memory;
    // the history is then as it was.
    void push(HistoryEntry entry);
    // Reverts the newest step on `picture` and records its inverse for redo;
    // false when there is nothing to undo. A whole step replaces the handle
    // `picture` (the old one moves into the history: keep no other handle to
    // it); a patch step writes the earlier pixels back in place.
    bool undo(raster::Image& picture);
    bool redo(raster::Image& picture);

    int undo_count() const { return int(_undo.size()); }
    int redo_count() const { return int(_redo.size()); }
    int64_t bytes() const { return _bytes; }
    const HistoryEntry& newest_undo() const { return _undo.back(); }

private:
    static HistoryEntry inverse_of(const HistoryEntry& e, const raster::Image& picture);
    static void revert(const HistoryEntry& e, raster::Image& picture);
    bool step(std::deque<HistoryEntry>& from, std::deque<HistoryEntry>& to, raster::Image& picture);
    void trim();

    int _max_steps;
    int64_t _budget;
    std::deque<HistoryEntry> _undo, _redo;
    int64_t _bytes = 0;
};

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
