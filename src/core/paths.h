// Paths as the program passes them around. File names reach us as QString
// (widgets, Qt's dialogs), as UTF-8 (records, settings) and as
// std::filesystem::path (file access); the conversions between them live here
// only, so that Korean names survive on every system.
#pragma once

#include <string>

namespace utils::paths {

// The last component of a path (UTF-8): what follows its last separator.
std::string file_name_of(const std::string& path);

// The extension of a path's last component, lower-cased, from its last dot
// ("" when there is no dot or the only dot is the name's first character).
std::string extension_of(const std::string& path);

// The folder part of a path: what precedes its last separator ("." when there
// is none, the separator itself for a file in the root).
std::string folder_of(const std::string& path);

}  // namespace utils::paths
