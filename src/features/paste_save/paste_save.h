// The paste-and-save page below its widgets: its default folder, and the
// numbered save it shares with the other pages that write one file per picture.
#pragma once

#include "save/numbered.h"

#include <filesystem>
#include <string>

namespace features::paste_save {

using save::numbered::has_image_ext;
using save::numbered::IMG_EXT;
using save::numbered::make_folder;
using save::numbered::write_numbered;

// Internals of this folder, for its own code and its tests.
namespace detail {

// The paste folder of the save root ("사진/붙여넣기"), computed, not created.
std::filesystem::path default_folder();

}  // namespace detail

}  // namespace features::paste_save
