/*
 * Works out new row orders for a picture list and carries them out on the list itself. Row numbers
 * from the caller first pass through distinct_in_range, which drops repeats and outsiders and
 * sorts the rest. The order functions only compute: they return a permutation, or nothing when
 * there is no change, and the caller hands it to ThumbList::apply. The list keeps pictures and
 * tokens in two parallel vectors, so a change to one has to be made to the other at the same
 * index.
 */
#include "toolkit/thumbgrid_model.h"

#include "raster/geometry.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

namespace toolkit::thumbgrid_model {

namespace {

std::vector<int> distinct_in_range(int n, const std::vector<int>& rows) {
    // The set both removes repeats and sorts; the callers rely on the ascending result.
    std::set<int> s;
    for (int r : rows)
        if (r >= 0 && r < n) s.insert(r);
    return {s.begin(), s.end()};
}

bool is_identity(const Order& o) {
    for (int i = 0; i < int(o.size()); ++i)
        if (o[i] != i) return false;
    return true;
}

}  // namespace

std::optional<Order> move_order(int n, const std::vector<int>& marked, int delta) {
    if (delta == 0) return std::nullopt;
    const int step = delta < 0 ? -1 : 1;
    const std::vector<int> moving = distinct_in_range(n, marked);
    if (moving.empty()) return std::nullopt;

    Order cells(n);
    std::iota(cells.begin(), cells.end(), 0);
    std::vector<char> is_moving(n, 0);
    for (int r : moving) is_moving[r] = 1;

    // The marked row nearest the destination edge goes first, so that a row
    // that cannot move holds back the marked rows behind it.
    bool moved = false;
    // Swaps one marked row with its unmarked neighbour. For n = 5, rows 1 and 2 marked and step
    // -1, the cells go 1,0,2,3,4 and then 1,2,0,3,4. With rows 0 and 1 marked, row 0 is stopped by
    // the edge and row 1 by row 0, so nothing moves.
    auto visit = [&](int pos) {
        const int npos = pos + step;
        if (npos < 0 || npos >= n || is_moving[cells[npos]]) return;
        std::swap(cells[pos], cells[npos]);
        moved = true;
    };
    if (step < 0)
        for (int r : moving) visit(r);
    else
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) visit(*it);
    if (!moved) return std::nullopt;
    return cells;
}

std::optional<Order> reorder_order(int n, const std::vector<int>& rows, int target) {
    const std::vector<int> moving = distinct_in_range(n, rows);
    if (moving.empty()) return std::nullopt;
    std::vector<char> is_moving(n, 0);
    for (int r : moving) is_moving[r] = 1;
    Order rest;
    for (int i = 0; i < n; ++i)
        if (!is_moving[i]) rest.push_back(i);

    // The target counts rows of the old order, but the insertion point counts only the rows left
    // over, so moved rows above the target are subtracted. For n = 5, rows 1 and 3 and target 4,
    // the rest is 0,2,4 and at is 4 - 2 = 2, which gives 0,2,1,3,4.
    const int before = int(std::count_if(moving.begin(), moving.end(), [&](int r) { return r < target; }));
    const int at = std::clamp(target - before, 0, int(rest.size()));
    Order merged(rest.begin(), rest.begin() + at);
    merged.insert(merged.end(), moving.begin(), moving.end());
    merged.insert(merged.end(), rest.begin() + at, rest.end());
    if (is_identity(merged)) return std::nullopt;
    return merged;
}

std::string caption(int row, const raster::Image& img) {
    return "#" + std::to_string(row + 1) + "  " + std::to_string(img.width()) + "\u00D7" + std::to_string(img.height());
}

int ThumbList::add(raster::Image img) {
    ++_next_token;
    _images.push_back(std::move(img));
    _tokens.push_back(_next_token);
    return _next_token;
}

int ThumbList::remove_rows(const std::vector<int>& rows) {
    const std::vector<int> gone = distinct_in_range(size(), rows);
    // Erasing from the highest row down keeps the smaller row numbers still to come valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        _images.erase(_images.begin() + *it);
        _tokens.erase(_tokens.begin() + *it);
    }
    return int(gone.size());
}

bool ThumbList::rotate_row(int row, bool clockwise) {
    if (row < 0 || row >= size()) return false;
    _images[row] = clockwise ? raster::rotate270(_images[row]) : raster::rotate90(_images[row]);
    return true;
}

void ThumbList::apply(const Order& order) {
    std::vector<char> seen(_images.size(), 0);
    for (int r : order) {
        if (int(order.size()) != size() || r < 0 || r >= size() || seen[r])
            throw std::invalid_argument("ThumbList::apply: not a permutation of the rows");
        seen[r] = 1;
    }
    // Both new vectors are complete before either member is replaced, so an exception while
    // copying leaves the list as it was.
    std::vector<raster::Image> imgs;
    std::vector<int> toks;
    imgs.reserve(order.size());
    toks.reserve(order.size());
    for (int r : order) {
        imgs.push_back(_images[r]);
        toks.push_back(_tokens[r]);
    }
    _images = std::move(imgs);
    _tokens = std::move(toks);
}

void ThumbList::clear() {
    _images.clear();
    _tokens.clear();
}

}  // namespace toolkit::thumbgrid_model
