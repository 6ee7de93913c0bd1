// Reading JSON that came from outside (files, servers) within bounds that are
// checked while it is read: its size, how deep it nests, and how many values
// it holds. The reader keeps its own stack, so a document nested far deeper
// than allowed is refused without recursion, and it builds objects in linear
// time (the ordered object type otherwise searches its keys on every insert).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::json_bounds {

struct Limits {
    std::size_t max_bytes = 1 << 20;
    // Arrays and objects inside one another; the outermost is level 1.
    int max_depth = 32;
    // Every value counts once: scalars, arrays and objects alike.
    std::size_t max_values = 100000;
};

// The document in `text`, or nothing when it breaks a limit, starts with a
// byte-order mark, is not UTF-8 or is not JSON. A key given twice keeps its
// first place and its last value.
std::optional<nlohmann::json> parse(std::string_view text, const Limits& limits);
std::optional<nlohmann::ordered_json> parse_ordered(std::string_view text, const Limits& limits);

// How deep `value` nests and how many values it holds, found without recursion.
struct Shape {
    int depth = 0;
    std::size_t values = 0;
};
Shape shape_of(const nlohmann::json& value);
Shape shape_of(const nlohmann::ordered_json& value);

// The start of the compact text of `value`, at most `max_bytes` bytes (a cut
// may split a character), made without recursion and without writing the rest.
std::string head_text(const nlohmann::json& value, std::size_t max_bytes);

}  // namespace core::json_bounds
