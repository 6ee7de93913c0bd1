/*
 * Looks formats up by text: both lookups scan FORMATS in order, compare without regard to case and
 * return the first matching row's id.
 */
#include "raster/formats.h"

#include <algorithm>
#include <cctype>

namespace raster::formats {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values.
bool same_text(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::optional<Format> named(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const FormatRow& r : FORMATS)
        if (same_text(text, r.key) || same_text(text, r.codec) || (!r.alias.empty() && same_text(text, r.alias)))
            return r.id;
    return std::nullopt;
}

std::optional<Format> of_extension(std::string_view ext) {
    if (ext.starts_with('.')) ext.remove_prefix(1);
    if (ext.empty()) return std::nullopt;
    // Unused array slots are empty views, on which substr(1) would throw.
    for (const FormatRow& r : FORMATS)
        for (const auto& list : {r.extensions, r.also_known_as})
            for (std::string_view e : list)
                if (!e.empty() && same_text(ext, e.substr(1))) return r.id;
    return std::nullopt;
}

}  // namespace raster::formats
