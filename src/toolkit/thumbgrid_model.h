// The thumbnail grid's picture list without the widget: pictures in display
// order with a parallel list of identity tokens, and the new orders that moving
// and dragging produce. The grid (ui/thumbgrid.h) shows this list; keeping the
// order here means the pages always read pictures in the order the user sees.
#pragma once

#include "raster/image.h"

#include <optional>
#include <string>
#include <vector>

namespace toolkit::thumbgrid_model {

// A new order of n rows: entry i is the old row that goes to row i.
using Order = std::vector<int>;

// Moves the `marked` rows (any order, duplicates and rows outside 0..n-1 are
// ignored) one cell towards the start (delta < 0) or the end (delta > 0); only
// the sign of delta counts. A marked row blocked by the edge, or by a marked
// row that cannot move, stays, so marked rows never pass each other. Nothing
// when delta is 0, nothing is marked or nothing could move.
std::optional<Order> move_order(int n, const std::vector<int>& marked, int delta);

// Puts the pictures of `rows` together, in ascending old order, in front of the
// picture that stood at `target` (n or more: behind the last). Rows outside
// 0..n-1 and repeats are ignored. Nothing when no row is left or the order
// would not change.
std::optional<Order> reorder_order(int n, const std::vector<int>& rows, int target);

// "#" + the 1-based row, two blanks, then width "×" height.
std::string caption(int row, const raster::Image& img);

// Pictures and their identity tokens, always of one length. Every picture that
// enters gets a fresh token (1 for the first); tokens are never handed out
// twice, not even after clear(), and a picture keeps its token when it is
// turned or moved. The pictures are held as given, not copied.
class ThumbList {
public:
    const std::vector<raster::Image>& images() const { return _images; }
    const std::vector<int>& tokens() const { return _tokens; }
    int size() const { return int(_images.size()); }
    int last_token() const { return _next_token; }

    // Appends `img` and returns its token.
    int add(raster::Image img);
    // Removes the given rows (outside ones ignored). Returns how many went.
    int remove_rows(const std::vector<int>& rows);
    // Turns the picture at `row` a quarter turn in place of the old one,
    // exactly (no resampling). False for a row outside the list.
    bool rotate_row(int row, bool clockwise);
    // Reorders pictures and tokens together; `order` must be a permutation of 0..size-1.
    void apply(const Order& order);
    // Drops every picture; the token counter keeps counting.
    void clear();

private:
    std::vector<raster::Image> _images;
    std::vector<int> _tokens;
    int _next_token = 0;
};

}  // namespace toolkit::thumbgrid_model
