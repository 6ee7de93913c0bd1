/*
 * Lists the PNG stickers in a folder, loads one scaled to a wanted height, and composites a tile
 * onto a picture. The listing yields paths that a caller can hand to the loader, whose RGBA result
 * fits the paste step as its tile. Nothing is kept between calls, so each listing reads the folder
 * again.
 */
#include "toolkit/imaging_stickers.h"

#include "core/paths.h"
#include "core/resources.h"
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "raster/resample.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace toolkit::imaging {

using core::paths::to_path;
using core::paths::to_utf8;

namespace {

bool png_name(const std::string& name) {
    // A leading dot rules out hidden files and a bare ".png", which would leave a sticker with an
    // empty name.
    if (name.empty() || name[0] == '.' || name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png";
}

}  // namespace

std::vector<Sticker> detail::stickers_in(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return {};
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = to_utf8(entry.path().filename());
        if (png_name(name)) paths.push_back(to_utf8(entry.path()));
    }
    // directory_iterator promises no order, so without the sort the list could differ between
    // systems.
    std::sort(paths.begin(), paths.end());  // UTF-8 bytes sort in code-point order
    std::vector<Sticker> out;
    for (const std::string& p : paths) {
        const size_t slash = p.find_last_of("/\\");
        const std::string file = p.substr(slash == std::string::npos ? 0 : slash + 1);
        // Cutting at the last dot keeps earlier ones: "star.big.png" is named "star.big".
        out.push_back({file.substr(0, file.rfind('.')), p});
    }
    return out;
}

std::vector<Sticker> available_stickers() {
    const QString folder = core::resources::resource_path(QStringLiteral("assets") + QDir::separator() + "stickers");
    return detail::stickers_in(to_path(folder));
}

raster::Image sticker_tile(const std::filesystem::path& path, int px) {
    const raster::Image img = raster::convert(raster::decode_file(path), raster::Mode::RGBA);
    const double r = double(px) / std::max(1, img.height());
    // A very narrow picture would truncate to no width: 30x400 at px 10 gives 0.75, raised to 1.
    const int w = std::max(1, int(img.width() * r));
    const int h = std::max(1, int(img.height() * r));
    return raster::resize(img, w, h, raster::Filter::Lanczos);
}

raster::Image paste_tile(const raster::Image& base, const raster::Image& tile, double cx, double cy, double angle) {
    raster::Image img = raster::convert(base, raster::Mode::RGBA);
    const raster::Image t = angle != 0 ? raster::rotate(tile, angle, raster::Filter::Bicubic, true) : tile;
    // The corner comes from the turned tile's size, since rotation can change it. Truncation goes
    // towards zero: cx 10 with a 25 pixel wide tile gives -2.5, so x is -2.
    const int x = int(std::trunc(cx - t.width() / 2.0));
    const int y = int(std::trunc(cy - t.height() / 2.0));
    // One straight-alpha "over": a half-transparent edge keeps its own colour and opacity.
    raster::alpha_composite_at(img, t, x, y);
    return img;
}

}  // namespace toolkit::imaging
