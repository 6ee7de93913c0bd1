#include "save/formats.h"

#include "raster/image.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace save::formats {

namespace {

bool same_text(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::optional<Format> parse(std::string_view text) {
    for (const FormatRow& r : FORMATS)
        if (same_text(text, r.id) || same_text(text, r.label) || same_text(text, r.codec)) return r.format;
    return std::nullopt;
}

Format require(std::string_view text) {
    if (const std::optional<Format> f = parse(text)) return *f;
    throw raster::Error("unknown output format '" + std::string(text) + "'");
}

Format of_extension(std::string_view ext) {
    if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
    if (ext == ".webp") return Format::Webp;
    return Format::Png;
}

Format resolve(Output output, std::string_view source_ext) {
    const std::optional<Format> format = row(output).format;
    return format ? *format : of_extension(source_ext);
}

}  // namespace save::formats
