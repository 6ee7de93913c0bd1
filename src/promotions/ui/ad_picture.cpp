#include "promotions/ui/ad_picture.h"

#include "core/jobs.h"
#include "promotions/cache_file.h"
#include "raster/codec.h"
#include "raster/file_io.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <tuple>

namespace promotions {

namespace {

raster::Image fitted(const raster::Image& picture, QSize box, Fit fit) {
    if (fit == Fit::Cover) return toolkit::imaging::cover_crop(picture, box.width(), box.height());
    const double scale = std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, box.width());
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, box.height());
    return raster::resize(picture, w, h);
}

// One picture of one box, as it was made.
using Key = std::tuple<std::string, int, int, int>;

// The pictures made so far, at their boxes' sizes (a few kilobytes each), for
// the GUI thread only; the oldest go first past a few dozen. A picture that
// was cached but does not make one is kept as a null image, so that no
// rotation decodes it again.
class Made {
public:
    const QImage* find(const Key& key) const {
        const auto it = _images.find(key);
        return it == _images.end() ? nullptr : &it->second;
    }
    void keep(const Key& key, const QImage& image) {
        if (_images.insert_or_assign(key, image).second) _order.push_back(key);
        while (_order.size() > kKept) {
            _images.erase(_order.front());
            _order.pop_front();
        }
    }

private:
    static constexpr size_t kKept = 48;
    std::map<Key, QImage> _images;
    std::deque<Key> _order;
};

QPixmap shown(const QImage& image) { return image.isNull() ? QPixmap() : QPixmap::fromImage(image); }

Made& made() {
    static Made m;
    return m;
}

}  // namespace

QImage cached_ad_picture(const promotions::affiliate::Ad& ad, QSize box, Fit fit) {
    if (!ad.image || ad.image->empty() || box.width() < 1 || box.height() < 1) return {};
    const auto path = promotions::affiliate::image_path(ad.image);
    if (!path) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return {};
    // Read as it was admitted, whatever else may have put a file there: its
    // size from the header before the file is read, then the caches' own rule.
    if (!within_picture_size(raster::read_header_size(*path))) return {};
    try {
        const std::optional<raster::Image> picture = cache_picture(raster::read_file(*path));
        if (!picture) return {};
        return toolkit::imaging::pil_to_qimage(fitted(*picture, box, fit));
    } catch (const raster::Error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

AdPictures::AdPictures(QSize box, Fit fit, QObject* surface) : QObject(surface), _box(box), _fit(fit) {}

void AdPictures::show(const promotions::affiliate::Ad& ad, Show show) {
    const int ticket = ++_ticket;
    const auto path = promotions::affiliate::image_path(ad.image);
    if (!path) {
        show({});
        return;
    }
    const Key key{path->string(), _box.width(), _box.height(), int(_fit)};
    if (const QImage* image = made().find(key)) {
        show(shown(*image));
        return;
    }
    show({});
    struct Result {
        QImage image;
        bool settled = false;  // the file was there: what it made is final
    };
    auto result = std::make_shared<Result>();
    core::jobs::run(
        this,
        [result, ad, box = _box, fit = _fit, file = *path](const core::jobs::StopToken&) {
            std::error_code ec;
            result->settled = std::filesystem::is_regular_file(file, ec);
            result->image = cached_ad_picture(ad, box, fit);
        },
        [this, ticket, key, result, show = std::move(show)](std::exception_ptr) {
            if (!result->image.isNull() || result->settled) made().keep(key, result->image);
            if (ticket == _ticket) show(shown(result->image));
        });
}

}  // namespace promotions
