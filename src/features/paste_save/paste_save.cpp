/*
 * Looks the paste folder up afresh on each call; nothing is cached.
 */
#include "features/paste_save/paste_save.h"

#include "save/savedir.h"

namespace features::paste_save {

std::filesystem::path detail::default_folder() { return save::savedir::folder("paste", false); }

}  // namespace features::paste_save
