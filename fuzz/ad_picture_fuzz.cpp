// A product picture as a download could bring it: the check that admits a
// body into the picture cache, then what the surfaces do with a cached file
// (loaded as a pixmap, rounded into the banner chip and the home card,
// scaled into the after-save card).
#include "fuzz_util.h"

#include "promotions/affiliate.h"
#include "promotions/cache_file.h"
#include "promotions/ui/ad_picture.h"
#include "widgets/qt_helpers.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (int64_t(body.size()) > promotions::affiliate::MAX_IMG_BYTES) return 0;  // never downloaded
    if (!promotions::decodes_as_picture(body)) return 0;
    const promotions::affiliate::Ad ad{.image = "https://i.example/p.png", .url = "https://s.example/p"};
    const auto file = promotions::affiliate::image_path(ad.image);
    if (!file || !promotions::write_replacing(*file, body)) __builtin_trap();
    const QPixmap pm = promotions::cached_ad_picture(ad);
    if (!pm.isNull()) {
        if (widgets::qt_helpers::rounded_pixmap(pm, 50, 10).isNull()) __builtin_trap();
        (void)widgets::qt_helpers::rounded_pixmap(pm, 96, 12);
        (void)pm.scaled(370, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return 0;
}
