// The advertisement catalogue on any document the server or the cache copy
// could hold: the text reader, the normaliser, and the one-line cache form,
// which must read back to the same document and the same ads.
#include "fuzz_util.h"

#include "promotions/affiliate.h"

#include <string>

using namespace promotions::affiliate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json doc;
    try {
        doc = promotions::affiliate::detail::parse_document(text);
    } catch (const std::exception&) {
        return 0;
    }
    const std::vector<Ad> ads = promotions::affiliate::detail::parse_inventory(doc);
    for (const Ad& ad : ads) {
        if (!promotions::affiliate::detail::valid_web_url(ad.url)) __builtin_trap();
        if (ad.image && ad.image->empty()) __builtin_trap();
        // What the surfaces show of an ad never fails.
        (void)price_caption(ad);
        (void)rating_caption(ad);
        (void)cta_text(ad);
    }
    if (ads.empty()) return 0;
    // Only documents with an ad are cached, and only copies within the bound;
    // such a copy must read back whole.
    const std::string copy = promotions::affiliate::detail::dump_document(doc);
    if (int64_t(copy.size()) > MAX_CATALOGUE_BYTES) return 0;
    Json again;
    try {
        again = promotions::affiliate::detail::parse_document(copy);
    } catch (const std::exception&) {
        __builtin_trap();
    }
    if (promotions::affiliate::detail::parse_inventory(again) != ads) __builtin_trap();
    return 0;
}
