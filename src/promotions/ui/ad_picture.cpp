#include "promotions/ui/ad_picture.h"

#include "promotions/cache_file.h"
#include "raster/codec.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

namespace promotions {

namespace {

raster::Image fitted(const raster::Image& picture, QSize box, Fit fit) {
    if (fit == Fit::Cover) return toolkit::imaging::cover_crop(picture, box.width(), box.height());
    const double scale = std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, box.width());
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, box.height());
    return raster::resize(picture, w, h);
}

}  // namespace

QPixmap cached_ad_picture(const promotions::affiliate::Ad& ad, QSize box, Fit fit) {
    if (!ad.image || ad.image->empty() || box.width() < 1 || box.height() < 1) return {};
    const auto path = promotions::affiliate::image_path(ad.image);
    if (!path) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return {};
    // Read as it was admitted: by the program's own decoder, within the
    // caches' size, whatever else may have put a file there.
    const auto header = raster::read_header_size(*path);
    if (header && header->width * header->height > MAX_PICTURE_PIXELS) return {};
    try {
        const raster::Image picture = raster::decode_file(*path);
        if (int64_t(picture.width()) * picture.height() > MAX_PICTURE_PIXELS) return {};
        return QPixmap::fromImage(toolkit::imaging::pil_to_qimage(fitted(picture, box, fit)));
    } catch (const raster::Error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace promotions
