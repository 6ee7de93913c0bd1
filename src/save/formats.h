// The output formats of the pages that write files of a chosen type (the
// optimiser and the batch): the format table and how "keep the source's type"
// resolves.
#pragma once

#include <map>
#include <string>

namespace save::formats {

// The extension of the output file per output format ("PNG", "JPG", "WEBP").
extern const std::map<std::string, std::string, std::less<>> FMT_EXT;

// The choice that keeps the source's type.
inline constexpr const char* KEEP_FORMAT = "원본유지";

// The output format for `out_format` and the source's extension `ext`
// (lower case, with the dot): KEEP_FORMAT maps ".jpg"/".jpeg" to "JPG",
// ".webp" to "WEBP" and anything else to "PNG"; other choices stay.
std::string output_format(const std::string& out_format, const std::string& ext);

}  // namespace save::formats
