// The paste-and-save page below its widgets: its default folder, and the
// numbered save it shares with the other pages that write one file per picture.
#pragma once

#include "save/numbered.h"

#include <string>

namespace features::paste_save {

using features::numbered::encode_output;
using features::numbered::extension_for;
using features::numbered::has_image_ext;
using features::numbered::IMG_EXT;
using features::numbered::make_folder;
using features::numbered::write_numbered;

// The paste folder of the save root ("사진/붙여넣기"), computed, not created.
std::string _default_folder();

}  // namespace features::paste_save
