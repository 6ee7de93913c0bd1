// Files of the promotions' caches (the catalogue copy, product pictures, the
// challenge picture) appear at their final names only when complete: each
// write goes to a part file of its own and is then renamed over the target,
// so two downloads of one address never share a part file and a reader sees
// the old file, the new one, or none.
#pragma once

#include <filesystem>
#include <string>

namespace promotions {

// Writes `data` to `dst` through a unique "<dst>.<random>.part"; false when
// anything failed (the part file is then removed and `dst` left as it was).
bool write_replacing(const std::filesystem::path& dst, const std::string& data);

// Whether `data` decodes as a picture (its format taken from the bytes).
bool decodes_as_picture(const std::string& data);

}  // namespace promotions
