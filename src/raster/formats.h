// The picture file formats: one table row each, read by the codec (which
// encoder a name or an extension stands for), by the save (what a page
// writes, under which extension) and by the file dialogs (which names a
// filter matches).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace raster::formats {

enum class Format { Png, Jpeg, Webp, Gif, Bmp, Tiff };

struct FormatRow {
    Format id;
    std::string_view key;    // stable, lower case
    std::string_view label;  // what the format pickers show
    std::string_view codec;  // the encoder's name for it (raster::EncodeOptions::format)
    // The extensions the pages offer for it, lower case with the dot; the
    // first is the one written. A dialog filter matches each in both cases.
    std::array<std::string_view, 2> extensions;
    // More extensions the codec knows it by, never offered in a dialog.
    std::array<std::string_view, 2> also_known_as{};
    // One more name that settings and file names hold for it.
    std::string_view alias{};
};

inline constexpr std::array<FormatRow, 6> FORMATS = {{
    {Format::Png, "png", "PNG", "PNG", {".png"}},
    {Format::Jpeg, "jpeg", "JPG", "JPEG", {".jpg", ".jpeg"}, {".jpe", ".jfif"}, "jpg"},
    {Format::Webp, "webp", "WEBP", "WEBP", {".webp"}},
    {Format::Gif, "gif", "GIF", "GIF", {".gif"}},
    {Format::Bmp, "bmp", "BMP", "BMP", {".bmp"}, {".dib"}},
    {Format::Tiff, "tiff", "TIFF", "TIFF", {".tif", ".tiff"}, {}, "tif"},
}};

constexpr const FormatRow& row(Format format) {
    for (const FormatRow& r : FORMATS)
        if (r.id == format) return r;
    return FORMATS.front();
}

// The encoder's name of `format`, as raster::EncodeOptions::format takes it.
inline std::string codec(Format format) { return std::string(row(format).codec); }

// The format a name stands for, in any case: its key, its encoder's name or
// its alias ("png", "JPEG", "jpg", "WebP", ...); never its label, which is
// only what a picker shows. Nothing for any other text.
std::optional<Format> named(std::string_view text);

// The format of a file extension, in any case, with or without its dot
// (".jpg", "JPG", ".jfif"); nothing for one no row knows.
std::optional<Format> of_extension(std::string_view ext);

}  // namespace raster::formats
