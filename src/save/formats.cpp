/*
 * Lookups by name or extension go to the shared format table, then through `written`, which drops
 * formats outside FORMATS; a miss becomes nothing, an exception or Png.
 */
#include "save/formats.h"

#include "raster/image.h"

#include <algorithm>
#include <string>

namespace save::formats {

namespace {

bool written(Format format) { return std::ranges::find(FORMATS, format) != FORMATS.end(); }

}  // namespace

std::optional<Format> parse(std::string_view text) {
    const std::optional<Format> f = raster::formats::named(text);
    // The && order matters: `*f` is read only once `f` holds a value.
    return f && written(*f) ? f : std::nullopt;
}

Format require(std::string_view text) {
    if (const std::optional<Format> f = parse(text)) return *f;
    throw raster::Error("unknown output format '" + std::string(text) + "'");
}

Format of_extension(std::string_view ext) {
    const std::optional<Format> f = raster::formats::of_extension(ext);
    return f && written(*f) ? *f : Format::Png;
}

Format resolve(Output output, std::string_view source_ext) {
    // Only Keep has no format, so `source_ext` is otherwise ignored: Jpeg with ".webp" gives Jpeg,
    // Keep gives Webp.
    const std::optional<Format> format = row(output).format;
    return format ? *format : of_extension(source_ext);
}

}  // namespace save::formats
