// One row of an id/label table: code dispatches on the id, the pickers show
// the label, so a label can be reworded without changing behaviour. Tables
// whose rows carry more than this declare their own row type with the same
// two first members, and `row_of` and the combo helpers serve them all.
#pragma once

#include <string_view>

namespace core::labels {

template <class Id>
struct Labelled {
    Id id;
    std::string_view label;
};

// The row of `table` whose id is `id`; the first row when none is.
template <class Table, class Id>
constexpr const auto& row_of(const Table& table, Id id) {
    for (const auto& r : table)
        if (r.id == id) return r;
    return *table.begin();
}

}  // namespace core::labels
