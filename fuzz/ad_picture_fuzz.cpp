// A product picture as a download could bring it: the check that admits a
// body into the picture cache (its header's size, then the bounded decoder),
// then what the surfaces do with a cached file
// (made to the box of the banner chip, the home card and the after-save
// card, and rounded as the chips are).
#include "fuzz_util.h"

#include "promotions/affiliate.h"
#include "promotions/cache_file.h"
#include "promotions/ui/ad_picture.h"
#include "widgets/qt_helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSize>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::private_folders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// The cache admits pictures of up to 64 Mi pixels, but each surface decodes
// the file again and shrinks it to its box: instrumented, a quarter of a
// million pixels take under a second and a half of the processor, a million
// ten. Larger admitted pictures are only slower.
constexpr int64_t kMostPixels = int64_t(1) << 18;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (int64_t(body.size()) > promotions::affiliate::MAX_IMG_BYTES) return 0;  // never downloaded
    if (fuzz::beyond_run(data, size, kMostPixels)) return 0;
    if (!promotions::decodes_as_picture(body)) return 0;
    const promotions::affiliate::Ad ad{.image = "https://i.example/p.png", .url = "https://s.example/p"};
    const auto file = promotions::affiliate::image_path(ad.image);
    if (!file || !promotions::write_replacing(*file, body)) __builtin_trap();
    // Each surface's box: the banner chip, the home card, the after-save card.
    const struct {
        QSize box;
        promotions::Fit fit;
    } surfaces[] = {{{50, 50}, promotions::Fit::Cover},
                    {{96, 96}, promotions::Fit::Cover},
                    {{370, 300}, promotions::Fit::Contain}};
    for (const auto& s : surfaces) {
        const QImage made = promotions::cached_ad_picture(ad, s.box, s.fit);
        if (made.isNull()) continue;
        const QPixmap pm = QPixmap::fromImage(made);
        if (pm.width() > s.box.width() || pm.height() > s.box.height()) __builtin_trap();
        if (s.fit == promotions::Fit::Cover && pm.size() != s.box) __builtin_trap();
        (void)widgets::qt_helpers::rounded_pixmap(pm, s.box.width(), 10);
    }
    return 0;
}
