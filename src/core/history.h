// The one undo history of the program's pages, over the copy-on-write image.
//
// A step stores only what reverting it needs: the whole earlier picture when
// the picture was replaced, or the earlier pixels of the rectangles an edit
// touched (a stroke's tiles, a shape's box, a pixelated area). A whole step
// keeps an image handle, which costs no copy: the image is copy-on-write, so
// nothing done to the working picture after the push can reach it. A patch
// owns its pixels.
//
// Every push empties redo. A history is bounded by its limits: at most
// `max_steps` undo steps, and at most `byte_budget` bytes across undo and redo
// together (the oldest steps go first; the newest step is always kept, so a
// very large picture still has one undo). Without `keeps_redo` an undone
// step is gone and nothing is recorded for redo.
#pragma once

#include "raster/image.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace core::history {

// Earlier pixels of one rectangle of the picture, top-left corner at (x, y).
struct Patch {
    int x = 0, y = 0;
    raster::Image pixels;
};

// One undo or redo step.
class Step {
public:
    static Step whole(const raster::Image& picture);
    static Step patches(std::vector<Patch> patches);

    bool is_whole() const { return _whole.has_value(); }
    const raster::Image* whole_image() const { return _whole ? &*_whole : nullptr; }
    const std::vector<Patch>& patch_list() const { return _patches; }
    int64_t bytes() const { return _bytes; }
    // The part of the picture reverting the step rewrites: the bounds of its
    // patches, or the whole earlier picture.
    cv::Rect area() const;

private:
    std::optional<raster::Image> _whole;
    std::vector<Patch> _patches;
    int64_t _bytes = 0;
    friend class History;
};

struct Limits {
    int max_steps = std::numeric_limits<int>::max();
    int64_t byte_budget = std::numeric_limits<int64_t>::max();
    bool keeps_redo = true;
};

class History {
public:
    explicit History(Limits limits = {}) : _limits(limits) {}

    // Records a step and empties redo. May throw on a shortage of memory;
    // the history and `step` are then as they were.
    void push(Step&& step);
    // Reverts the newest step on `picture` (and records its inverse for redo
    // when the history keeps redo); nothing when there is nothing to undo.
    // Returns the area rewritten. A whole step replaces the handle `picture`;
    // a patch step writes the earlier pixels back in place. May throw on a
    // shortage of memory; the picture and the history are then as they were.
    std::optional<cv::Rect> undo(raster::Image& picture);
    std::optional<cv::Rect> redo(raster::Image& picture);
    void clear();

    int undo_count() const { return int(_undo.size()); }
    int redo_count() const { return int(_redo.size()); }
    bool can_undo() const { return !_undo.empty(); }
    int64_t bytes() const { return _bytes; }
    // The newest undo step; there must be one.
    const Step& newest_undo() const { return _undo.back(); }

private:
    static Step inverse_of(const Step& s, const raster::Image& picture);
    static void revert(const Step& s, raster::Image& picture);
    std::optional<cv::Rect> step(std::deque<Step>& from, std::deque<Step>& to, raster::Image& picture, bool record);
    void trim();

    Limits _limits;
    std::deque<Step> _undo, _redo;
    int64_t _bytes = 0;
};

// Writes the earlier pixels of `patches` back into `picture`, newest first,
// so that where patches overlap the oldest pixels win. Parts outside the
// picture, and patches of another mode, are skipped.
void write_back(const std::vector<Patch>& patches, raster::Image& picture);

// An owned copy of the box [x0, x1) x [y0, y1) of `picture`, clamped to it;
// nothing when the box misses the picture.
std::optional<Patch> patch_of(const raster::Image& picture, int x0, int y0, int x1, int y1);

}  // namespace core::history
