/*
 * Screens web addresses and passes the accepted ones to the desktop's URL opener.
 */
#include "core/weblink.h"

#include <QDesktopServices>

namespace core::weblink {

bool has_control_character(std::string_view address) {
    for (std::size_t i = 0; i < address.size(); ++i) {
        // char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
        // count as below 0x20.
        const auto c = static_cast<unsigned char>(address[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // C1 controls are U+0080..U+009F, in UTF-8 the pairs C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < address.size() && static_cast<unsigned char>(address[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(address[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

bool is_web_url(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool open_url(const QString& url) {
    // Strict parsing leaves a malformed address invalid instead of repairing it, so is_web_url
    // refuses it.
    const QUrl u(url, QUrl::StrictMode);
    if (!is_web_url(u)) return false;
    QDesktopServices::openUrl(u);
    return true;
}

}  // namespace core::weblink
