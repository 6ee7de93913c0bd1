// File names and extensions of paths as the pages show and test them: the
// name is what follows the last "\" or "/" of the text (Windows paths may use
// either), whether or not the file exists.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace features::imaging {

// The part of `path` after its last "\" or "/" (and, on Windows, after a drive
// prefix such as "C:"); the whole text when it has neither.
std::string_view file_name(std::string_view path);
QString file_name(const QString& path);

// The extension of the file name of `path`, lower-cased, dot included: it runs
// from the name's last "." provided some character other than a dot stands
// before it, so ".mp4" and "..jpg" have none. Empty when there is none.
std::string file_extension(std::string_view path);

}  // namespace features::imaging
