// Saving a list of pictures as numbered files, shared by the pages that write
// one file per picture (paste-and-save, blog presets, batch): which files they
// take, the encoding of a finished picture and the writing of the numbered files.
#pragma once

#include "core/image_kinds.h"
#include "raster/image.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace save::numbered {

// Picture files the pages take from pasted, dropped and chosen file lists,
// lower case with the dot.
extern const core::image_kinds::ExtensionSet& IMG_EXT;

// Whether the extension of the file name in `path` (UTF-8), from its last dot
// and compared in lower case, is one of IMG_EXT. Only the name counts.
bool has_image_ext(std::string_view path);

// ".jpg" for the format "JPG", ".png" for anything else.
std::string extension_for(std::string_view format);

// The bytes of `img` as a file of `format`: "JPG" writes JPEG at `quality`,
// with any transparency flattened onto white when `onto_white`, else dropped
// (the colour stored under it shows); anything else writes PNG
// in the picture's own channel layout. `optimize` asks either encoder for its
// lossless size optimisation. Throws raster::Error.
std::string encode_output(const raster::Image& img, std::string_view format, int quality, bool optimize,
                          bool onto_white = false);

// Creates `folder` with its parents; an existing folder is fine.
// Throws std::filesystem::filesystem_error when the system refuses.
void make_folder(const std::filesystem::path& folder);

// Writes one file per picture, in order, into `folder`: `file_bytes` makes the
// bytes of picture n (1-based), which go to the first free name of keyword +
// n, keyword + n + "_2", ... + `ext`, claimed exclusively and written whole or
// not at all. A picture whose file cannot be written is skipped, and the
// numbers of the following ones stay. A failure of `file_bytes` ends the run
// and reaches the caller. Returns the number of files written.
int write_numbered(const std::vector<raster::Image>& images, const std::string& folder, const std::string& keyword,
                   const std::string& ext, const std::function<std::string(const raster::Image&)>& file_bytes);

}  // namespace save::numbered
