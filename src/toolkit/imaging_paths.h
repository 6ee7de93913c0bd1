// File names of paths as the pages show them: the name is what follows the
// last "\" or "/" of the text (Windows paths may use either), whether or not
// the file exists. Extensions: core::paths::extension_of.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace toolkit::imaging {

// The part of `path` after its last "\" or "/" (and, on Windows, after a drive
// prefix such as "C:"); the whole text when it has neither.
std::string_view file_name(std::string_view path);
QString file_name(const QString& path);

}  // namespace toolkit::imaging
