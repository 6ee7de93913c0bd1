// Saving a list of pictures as numbered files, shared by the pages that write
// one file per picture (paste-and-save, blog presets): which files they
// take and the writing of the numbered files.
#pragma once

#include "core/image_kinds.h"
#include "raster/image.h"
#include "save/formats.h"
#include "save/output.h"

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

// Whether the extension of the file name in `path`, from its last dot
// and compared in lower case, is one of IMG_EXT. Only the name counts.
bool has_image_ext(const std::filesystem::path& path);

// Creates `folder` with its parents; an existing folder is fine.
// Throws std::filesystem::filesystem_error when the system refuses.
void make_folder(const std::filesystem::path& folder);

// Writes one file per picture, in order, into `folder`: picture n (1-based)
// goes through `finish`, is encoded as `format` with `options`
// (save::output::encode) and goes to the first free name of keyword + n,
// keyword + n + "_2", ... + the format's extension, claimed exclusively and
// written whole or not at all. A picture whose file cannot be written is
// skipped, and the numbers of the following ones stay. A failure of `finish`
// or of the encoding ends the run and reaches the caller. Returns the number
// of files written. Several pictures are finished and encoded side by side
// on the jobs pool (a few more than the cores at a time), each on its own
// thread; the files are still claimed in the pictures' order.
int write_numbered(const std::vector<raster::Image>& images, const std::filesystem::path& folder,
                   const std::string& keyword,
                   formats::Format format, const output::Options& options,
                   const std::function<raster::Image(const raster::Image&)>& finish);

}  // namespace save::numbered
