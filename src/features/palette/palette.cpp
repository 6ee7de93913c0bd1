#include "features/palette/palette.h"

#include "raster/convert.h"

#include <algorithm>

namespace features::palette {

QString detail::hex(const Rgb& rgb) { return QString::asprintf("#%02X%02X%02X", rgb[0], rgb[1], rgb[2]); }

std::vector<Rgb> extract_palette(const raster::Image& image, int count) {
    // The extractor reads any mode itself: no PNG round trip is needed to
    // hand it the same pixels.
    const raster::DominantColors colors(image);
    std::vector<Rgb> list;
    try {
        list = colors.palette(std::max(2, count + 1), 5);
    } catch (const std::exception&) {
        list = {colors.dominant(5)};
    }
    if (int(list.size()) > count) list.resize(size_t(std::max(0, count)));
    return list;
}

}  // namespace features::palette
