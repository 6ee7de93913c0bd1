#include "promotions/ui/ad_picture.h"

#include "core/paths.h"

#include <QFileInfo>
#include <QString>

namespace ui::promotions {

QPixmap cached_ad_picture(const features::affiliate::Ad& ad) {
    if (!ad.image || ad.image->empty()) return {};
    const auto path = features::affiliate::image_path(ad.image);
    if (!path) return {};
    const QString file = utils::paths::to_qstring(*path);
    if (!QFileInfo(file).isFile()) return {};
    return QPixmap(file);
}

}  // namespace ui::promotions
