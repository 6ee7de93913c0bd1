#include "promotions/cache_file.h"

#include "platform/system.h"

#include "raster/codec.h"

#include <new>
#include <optional>

#include <atomic>
#include <cstdint>
#include <random>
#include <system_error>

namespace promotions {

namespace {

std::string unique_suffix() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    }();
    const uint64_t n = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) s += hex[(n >> (i * 4)) & 15];
    return s;
}

}  // namespace

bool write_replacing(const std::filesystem::path& dst, const std::string& data) {
    std::filesystem::path tmp = dst;
    tmp += "." + unique_suffix() + ".part";
    if (platform::create_file(tmp, data)) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    if (platform::replace_file(tmp, dst)) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool within_picture_size(const std::optional<raster::HeaderSize>& header) {
    return header && header->width <= MAX_PICTURE_PIXELS / header->height;
}

std::optional<raster::Image> cache_picture(const std::string& data) {
    if (data.empty()) return std::nullopt;
    // The size its header states first: a small file of a huge picture is
    // refused before anything of it is decoded.
    if (!within_picture_size(raster::header_size(data))) return std::nullopt;
    // Then the program's own bounded decoder, which hands a body to the one
    // reader of its format only: a file that announces gigabytes in a chunk
    // is refused before it is taken at its word.
    try {
        raster::Image picture = raster::decode(data);
        if (int64_t(picture.width()) * picture.height() > MAX_PICTURE_PIXELS) return std::nullopt;
        return picture;
    } catch (const raster::Error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool decodes_as_picture(const std::string& data) { return cache_picture(data).has_value(); }

}  // namespace promotions
