// The output formats the program writes: one table of stable id, label shown
// on the pages, file extension and encoder name, and how a page's choice
// (a label, what the settings or a file name hold, or "keep the source's
// type") becomes one of them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace save::formats {

enum class Format { Png, Jpeg, Webp };

struct FormatRow {
    Format format;
    std::string_view id;     // stable, lower case
    std::string_view label;  // what the format pickers show
    std::string_view ext;    // of the files written, lower case with the dot
    std::string_view codec;  // the encoder's name for it
};

// In the order the single-picture pickers offer them.
inline constexpr std::array<FormatRow, 3> FORMATS = {{
    {Format::Png, "png", "PNG", ".png", "PNG"},
    {Format::Jpeg, "jpeg", "JPG", ".jpg", "JPEG"},
    {Format::Webp, "webp", "WEBP", ".webp", "WEBP"},
}};

const FormatRow& row(Format format);
inline std::string_view label(Format format) { return row(format).label; }
inline std::string_view extension(Format format) { return row(format).ext; }

// The format a text names, in any case: its id, its label or its encoder's
// name ("png", "JPG", "jpeg", "WebP", ...). Nothing for any other text.
std::optional<Format> parse(std::string_view text);
// As parse; throws raster::Error "unknown output format" for any other text.
Format require(std::string_view text);

// The choice that keeps the source's type.
inline constexpr const char* KEEP_FORMAT = "원본유지";

// The format that keeps the type of a source with the extension `ext` (lower
// case, with the dot): ".jpg"/".jpeg" stay JPEG, ".webp" stays WebP, anything
// else becomes PNG. Only the name counts, never the content.
Format of_extension(std::string_view ext);

// The format of a page's choice `choice` for a source with the extension
// `source_ext`: KEEP_FORMAT follows of_extension, anything else is required
// to name a format (raster::Error otherwise).
Format resolve(std::string_view choice, std::string_view source_ext);

}  // namespace save::formats
