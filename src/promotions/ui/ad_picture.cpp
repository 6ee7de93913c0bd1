#include "promotions/ui/ad_picture.h"

#include "core/paths.h"

#include <QFileInfo>
#include <QString>

namespace promotions {

QPixmap cached_ad_picture(const promotions::affiliate::Ad& ad) {
    if (!ad.image || ad.image->empty()) return {};
    const auto path = promotions::affiliate::image_path(ad.image);
    if (!path) return {};
    const QString file = core::paths::to_qstring(*path);
    if (!QFileInfo(file).isFile()) return {};
    return QPixmap(file);
}

}  // namespace promotions
