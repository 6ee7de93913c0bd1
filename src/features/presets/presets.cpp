/*
 * Brings a picture to a preset's size by picking one of three toolkit operations from the kind
 * text, once the value is known to have the shape that kind needs.
 */
#include "features/presets/presets.h"

#include "toolkit/imaging_resize.h"
#include "save/savedir.h"

#include <stdexcept>

namespace features::presets {

namespace {

int single(const PresetValue& value, std::string_view kind) {
    // The pointer form of std::get_if gives null for a pair instead of throwing, so the error
    // raised below can name the kind.
    if (const int* v = std::get_if<int>(&value)) return *v;
    throw std::invalid_argument("apply_preset: \"" + std::string(kind) + "\" takes one number");
}

}  // namespace

raster::Image apply_preset(const raster::Image& img, std::string_view kind, const PresetValue& value) {
    if (kind == "square") return toolkit::imaging::square_crop(img, single(value, kind));
    if (kind == "cover") {
        const auto* wh = std::get_if<std::pair<int, int>>(&value);
        if (!wh) throw std::invalid_argument("apply_preset: \"cover\" takes a width and a height");
        return toolkit::imaging::cover_crop(img, wh->first, wh->second);
    }
    // Any kind not matched above ends here, even a misspelt one.
    return toolkit::imaging::resize_to_width(img, single(value, kind), false);
}

std::filesystem::path detail::default_folder() { return save::savedir::folder("preset", false); }

}  // namespace features::presets
