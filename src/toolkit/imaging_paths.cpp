/*
 * Cuts the name off a path by its text alone; the QString form converts to UTF-8 and calls the
 * view form.
 */
#include "toolkit/imaging_paths.h"

#include "platform/platform.h"

namespace toolkit::imaging {

std::string_view file_name(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Where a slash was found, the drive went with it.
    if (slash == std::string_view::npos) name.remove_prefix(platform::drive_prefix_length(name));
    return name;
}

QString file_name(const QString& path) {
    const std::string utf8 = path.toStdString();
    return QString::fromStdString(std::string(file_name(std::string_view(utf8))));
}

}  // namespace toolkit::imaging
