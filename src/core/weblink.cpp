#include "core/weblink.h"

#include <QDesktopServices>

namespace core::weblink {

bool is_web_url(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool open_url(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!is_web_url(u)) return false;
    QDesktopServices::openUrl(u);
    return true;
}

}  // namespace core::weblink
