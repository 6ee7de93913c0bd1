/*
 * Parsing and walking JSON with explicit stacks, so that nesting uses heap memory and not the call
 * stack. The parser reports events to a builder, which checks the limits as each value arrives and
 * refuses by returning false; that ends the parse, and the caller gets an empty optional. Finished
 * values move into the innermost open container, or become the result when none is open. Measuring
 * a value and writing the start of its text walk a finished tree with their own stacks in the same
 * way.
 */
#include "core/json_bounds.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace core::json_bounds {

namespace {

// Builds the document from the parser's events, one frame per open array or
// object. An object's keys are indexed while it is open, so a member lands in
// constant time whatever the object type.
template <class J>
class Builder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    explicit Builder(const Limits& limits) : _limits(limits) {}

    bool null() { return add(J(nullptr)); }
    bool boolean(bool v) { return add(J(v)); }
    bool number_integer(number_integer_t v) { return add(J(v)); }
    bool number_unsigned(number_unsigned_t v) { return add(J(v)); }
    bool number_float(number_float_t v, const string_t&) { return add(J(v)); }
    bool string(string_t& v) { return add(J(std::move(v))); }
    bool binary(binary_t&) { return false; }  // not in JSON text
    bool start_object(std::size_t) { return open(J::object()); }
    bool start_array(std::size_t) { return open(J::array()); }
    bool key(string_t& k) {
        _frames.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Answering false makes sax_parse return false, so malformed text takes the same way out as a
    // broken limit.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Empty until the outermost value is complete. The result is moved out, so call this once,
    // after the parse.
    std::optional<J> take() {
        if (!_done) return std::nullopt;
        return std::move(_result);
    }

private:
    // An open container: `key` holds the name of the member whose value comes next, and `index` is
    // filled for the ordered object type only.
    struct Frame {
        J value;
        string_t key;
        std::unordered_map<string_t, std::size_t> index;  // objects: key -> position
    };

    // Counts before comparing, so with max_values 3 the third value passes and the fourth is
    // refused.
    bool count() { return ++_values <= _limits.max_values; }

    // The container is counted here, when it opens, which is why close() goes to place() and not
    // add(). The frames already open are its ancestors: with max_depth 2, "[[" opens at sizes 0
    // and 1, and a third "[" finds 2 and is refused.
    bool open(J value) {
        if (!count() || int(_frames.size()) >= _limits.max_depth) return false;
        _frames.push_back(Frame{std::move(value), {}, {}});
        return true;
    }

    bool close() {
        // Move the value out before the pop destroys its frame; place() must then see the parent
        // on top.
        J value = std::move(_frames.back().value);
        _frames.pop_back();
        return place(std::move(value));
    }

    bool add(J value) { return count() && place(std::move(value)); }

    bool place(J value) {
        if (_frames.empty()) {
            _result = std::move(value);
            _done = true;
            return true;
        }
        Frame& f = _frames.back();
        if (f.value.is_array()) {
            f.value.template get_ref<typename J::array_t&>().push_back(std::move(value));
            return true;
        }
        auto& members = f.value.template get_ref<typename J::object_t&>();
        if constexpr (requires { typename J::object_t::Container; }) {
            // The ordered object is a vector underneath: append, or replace in place.
            auto& list = static_cast<typename J::object_t::Container&>(members);
            // The index keeps its own copy of the key, so f.key can still be moved into the list.
            // For {"a":1,"b":2,"a":3} the second "a" finds position 0, giving {"a":3,"b":2}.
            const auto [it, fresh] = f.index.try_emplace(f.key, list.size());
            if (fresh)
                list.emplace_back(std::move(f.key), std::move(value));
            else
                list[it->second].second = std::move(value);
        } else {
            members[std::move(f.key)] = std::move(value);
        }
        return true;
    }

    // Held by reference: the limits must outlive the builder.
    const Limits& _limits;
    std::vector<Frame> _frames;
    std::size_t _values = 0;
    J _result;
    bool _done = false;
};

template <class J>
std::optional<J> parse_as(std::string_view text, const Limits& limits) {
    if (text.size() > limits.max_bytes) return std::nullopt;
    // The parser would skip a byte-order mark without a word.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    Builder<J> builder(limits);
    try {
        // The last argument makes the parse strict: anything but whitespace after the document
        // fails it.
        if (!J::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

// Only arrays and objects add depth: a lone scalar gives depth 0 and one value, [[1]] gives depth
// 2 and three values.
template <class J>
Shape shape_as(const J& root) {
    Shape s;
    std::vector<std::pair<const J*, int>> todo{{&root, 1}};
    while (!todo.empty()) {
        // A copy, since the pop and the pushes below would invalidate a reference into the vector.
        const auto [v, depth] = todo.back();
        todo.pop_back();
        ++s.values;
        if (!v->is_structured()) continue;
        if (depth > s.depth) s.depth = depth;
        for (const J& child : *v) todo.emplace_back(&child, depth + 1);
    }
    return s;
}

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text, const Limits& limits) {
    return parse_as<nlohmann::json>(text, limits);
}

std::optional<nlohmann::ordered_json> parse_ordered(std::string_view text, const Limits& limits) {
    return parse_as<nlohmann::ordered_json>(text, limits);
}

Shape shape_of(const nlohmann::json& value) { return shape_as(value); }
Shape shape_of(const nlohmann::ordered_json& value) { return shape_as(value); }

std::string head_text(const nlohmann::json& value, std::size_t max_bytes) {
    using J = nlohmann::json;
    struct Frame {
        const J* v;
        J::const_iterator it;
        bool first;
    };
    std::string out;
    // Invalid UTF-8 in a string is replaced, where dump's default handler would throw.
    auto scalar = [&](const J& v) { out += v.dump(-1, ' ', false, J::error_handler_t::replace); };
    std::vector<Frame> frames;
    auto enter = [&](const J& v) {
        if (!v.is_structured()) return scalar(v);
        out += v.is_object() ? '{' : '[';
        frames.push_back(Frame{&v, v.cbegin(), true});
    };
    enter(value);
    while (!frames.empty() && out.size() < max_bytes) {
        Frame& f = frames.back();
        if (f.it == f.v->cend()) {
            out += f.v->is_object() ? '}' : ']';
            frames.pop_back();
            continue;
        }
        if (!f.first) out += ',';
        f.first = false;
        // Step past the child before entering it, so the parent resumes at the next sibling.
        const auto it = f.it++;
        if (f.v->is_object()) {
            // Wrapping the key as a JSON value gets it quoted and escaped.
            scalar(J(it.key()));
            out += ':';
        }
        enter(*it);  // may grow `frames`: `f` is not used after this
    }
    // The loop checks the size only between steps and a scalar is written whole: "hello" with
    // max_bytes 4 makes seven bytes with its quotes, cut here to the quote and hel.
    if (out.size() > max_bytes) out.resize(max_bytes);
    return out;
}

}  // namespace core::json_bounds
