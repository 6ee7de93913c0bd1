#include "promotions/ui/ad_picture.h"

#include "promotions/cache_file.h"
#include "raster/codec.h"
#include "toolkit/imaging_qt.h"

#include <new>
#include <system_error>

namespace promotions {

QPixmap cached_ad_picture(const promotions::affiliate::Ad& ad) {
    if (!ad.image || ad.image->empty()) return {};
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
        return QPixmap::fromImage(toolkit::imaging::pil_to_qimage(picture));
    } catch (const raster::Error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace promotions
