#include "save/formats.h"

namespace save::formats {

const std::map<std::string, std::string, std::less<>> FMT_EXT = {{"PNG", ".png"}, {"JPG", ".jpg"}, {"WEBP", ".webp"}};

std::string output_format(const std::string& out_format, const std::string& ext) {
    if (out_format != KEEP_FORMAT) return out_format;
    if (ext == ".jpg" || ext == ".jpeg") return "JPG";
    if (ext == ".webp") return "WEBP";
    return "PNG";
}

}  // namespace save::formats
