/*
 * Keeps whole pictures as undo steps, newest at the back, with a running byte total that push, pop
 * and clear keep in step with the list.
 */
#include "features/editor/history.h"

namespace features::editor {

int64_t UndoHistory::bytes_of(const raster::Image& img) {
    return int64_t(img.mat().total()) * int64_t(img.mat().elemSize());
}

void UndoHistory::push(const raster::Image& before) {
    _steps.push_back(before);
    _bytes += bytes_of(before);
    while (_steps.size() > 1 && _bytes > _budget) {
        _bytes -= bytes_of(_steps.front());
        _steps.pop_front();
    }
}

raster::Image UndoHistory::pop() {
    // Callers must make sure a step exists; back() on an empty list is undefined.
    raster::Image img = std::move(_steps.back());
    _steps.pop_back();
    _bytes -= bytes_of(img);
    return img;
}

void UndoHistory::clear() {
    _steps.clear();
    _bytes = 0;
}

}  // namespace features::editor
