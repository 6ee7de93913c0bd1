// The output formats the program writes: the rows of the one format table
// (raster/formats.h) that the pages offer, with their labels and extensions;
// how a text (what a setting or a file name holds) names one of them; and the
// choice of the pages that write many files at once, where "keep each
// source's type" is one more entry.
#pragma once

#include "core/labels.h"
#include "raster/formats.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace save::formats {

using raster::formats::Format;
using raster::formats::FormatRow;
using raster::formats::row;

// The formats the pages write, in the order the single-picture pickers offer them.
inline constexpr std::array<Format, 3> FORMATS = {Format::Png, Format::Jpeg, Format::Webp};

inline std::string_view label(Format format) { return row(format).label; }
// The extension of the files written, lower case with the dot.
inline std::string_view extension(Format format) { return row(format).extensions.front(); }

// One entry of a page's format picker: the format and the label it shows
// (widgets::qt_helpers::fill_combo puts the format in as the item's id).
using FormatChoice = core::labels::Labelled<Format>;
constexpr FormatChoice choice(Format format) { return {format, row(format).label}; }
// A page's format picker: the formats it offers, in its order, each under its
// label from the format table.
template <size_t N>
constexpr std::array<FormatChoice, N> choices(const std::array<Format, N>& formats) {
    std::array<FormatChoice, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = choice(formats[i]);
    return out;
}

// The written format a name stands for, in any case (raster::formats::named:
// "png", "JPG", "jpeg", "WebP", ...). Nothing for any other text, a label
// among them, and for a format the pages do not write.
std::optional<Format> parse(std::string_view text);
// As parse; throws raster::Error "unknown output format" for any other text.
Format require(std::string_view text);

// The format that keeps the type of a source with the extension `ext` (lower
// case, with the dot): ".jpg"/".jpeg" stay JPEG, ".webp" stays WebP, anything
// else becomes PNG. Only the name counts, never the content.
Format of_extension(std::string_view ext);

// What the pages that write many files (the batch, the optimiser) offer: one
// format for every file, or Keep, each file in its own type (of_extension).
// Code dispatches on the id; the label is only what the pickers show.
enum class Output { Keep, Jpeg, Png, Webp };
struct OutputRow {
    Output id;
    std::string_view label;
    std::optional<Format> format;  // nothing for Keep
};
// In the order the batch offers them (the optimiser's picker puts WEBP first).
inline constexpr std::array<OutputRow, 4> OUTPUTS = {{
    {Output::Keep, "원본유지", std::nullopt},
    {Output::Jpeg, row(Format::Jpeg).label, Format::Jpeg},
    {Output::Png, row(Format::Png).label, Format::Png},
    {Output::Webp, row(Format::Webp).label, Format::Webp},
}};
constexpr const OutputRow& row(Output output) { return core::labels::row_of(OUTPUTS, output); }

// The format `output` writes for a source with the extension `source_ext`.
Format resolve(Output output, std::string_view source_ext);

}  // namespace save::formats
