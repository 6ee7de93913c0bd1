// The editor's undo list: the committed picture as it was before each step,
// oldest first. There is no redo and no limit on the number of steps, but the
// pictures kept together stay under a byte budget: when a push goes over it
// the oldest steps are dropped first, and the newest one is always kept, so a
// very large picture still has one undo.
//
// Entries are image handles. raster::Image is copy-on-write, so an entry is an
// independent copy of the picture at the moment of the push: nothing done to
// the committed picture afterwards can reach it.
#pragma once

#include "raster/image.h"

#include <cstdint>
#include <deque>

namespace features::editor {

inline constexpr int64_t UNDO_BYTES = int64_t(1536) << 20;  // 1.5 GB

class UndoHistory {
public:
    explicit UndoHistory(int64_t byte_budget = UNDO_BYTES) : _budget(byte_budget) {}

    // Records `before` as the newest step. Throws std::bad_alloc when the list
    // cannot grow; the history is then as it was.
    void push(const raster::Image& before);
    bool empty() const { return _steps.empty(); }
    int size() const { return int(_steps.size()); }
    // The newest step; the history must not be empty.
    const raster::Image& newest() const { return _steps.back(); }
    // Removes the newest step and returns it; the history must not be empty.
    raster::Image pop();
    void clear();
    // Bytes of pixels the steps hold.
    int64_t bytes() const { return _bytes; }

private:
    static int64_t bytes_of(const raster::Image& img);

    int64_t _budget;
    std::deque<raster::Image> _steps;
    int64_t _bytes = 0;
};

}  // namespace features::editor
