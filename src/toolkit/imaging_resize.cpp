#include "toolkit/imaging_resize.h"

#include "core/paths.h"
#include "raster/geometry.h"
#include "raster/memory.h"
#include "raster/resample.h"
#include "raster/truetype.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <system_error>

namespace toolkit::imaging {

using core::paths::to_path_utf8;

// One or more of the characters Windows forbids in file names. Every byte of a
// multi-byte UTF-8 character is >= 0x80, so matching bytes is safe.
const std::regex INVALID(R"([\\/:*?"<>|]+)");

namespace {

// A computed side, rounded half to even (the default floating-point rounding
// mode) like every size here, checked with the other side
// against the output budget before it is narrowed to int: an extreme shape
// scaled to an ordinary height asks for more than an int holds.
int64_t round_side(double v) {
    if (!(v < 9.0e15)) return int64_t(9.0e15);
    return std::max<int64_t>(1, int64_t(std::nearbyint(v)));
}

void require_fits(const raster::Image& pil, int64_t w, int64_t h) {
    raster::require_output_size(w, h, int64_t(pil.mat().elemSize()));
}

int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

using raster::is_space;

// Decodes the UTF-8 character starting at s[i]; its length goes to len (0 when malformed).
char32_t decode_at(const std::string& s, size_t i, size_t& len) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 0;
        return 0;
    }
    char32_t c = n == 1 ? b0 : char32_t(b0 & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            len = 0;
            return 0;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    len = n;
    return c;
}

std::string trim_spaces(const std::string& s) {
    size_t begin = 0, end = s.size(), len = 0;
    while (begin < end) {
        const char32_t c = decode_at(s, begin, len);
        if (len == 0 || !is_space(c)) break;
        begin += len;
    }
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const char32_t c = decode_at(s, start, len);
        if (len == 0 || start + len != end || !is_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// True when something (a file, a folder, even a dangling link) is at the path.
// When that cannot be found out the path counts as free.
bool taken(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(path, ec);
    return st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none;
}

}  // namespace

raster::Image resize_to_height(const raster::Image& pil, int target_height) {
    raster::require_nonempty(pil, "resize_to_height");
    if (target_height <= 0 || pil.height() == target_height) return pil;
    const int64_t new_width = round_side(pil.width() * (double(target_height) / pil.height()));
    require_fits(pil, new_width, target_height);
    return raster::resize(pil, int(new_width), target_height, raster::Filter::Lanczos);
}

int width_at_height(int width, int height, int target_height) {
    const int64_t new_width = round_side(width * (double(target_height) / height));
    raster::require_output_size(new_width, target_height, 4);
    return int(new_width);
}

raster::Image resize_to_width(const raster::Image& pil, int target_width, bool allow_upscale) {
    raster::require_nonempty(pil, "resize_to_width");
    if (target_width <= 0) return pil;
    if (pil.width() <= target_width && !allow_upscale) return pil;
    const int64_t new_height = round_side(pil.height() * (double(target_width) / pil.width()));
    require_fits(pil, target_width, new_height);
    return raster::resize(pil, target_width, int(new_height), raster::Filter::Lanczos);
}

raster::Image resize_window(const raster::Image& pil, int nw, int nh, int left, int top, int w, int h) {
    raster::require_nonempty(pil, "resize_window");
    if (w <= 0 || h <= 0 || nw <= 0 || nh <= 0 || left < 0 || top < 0 || left + int64_t(w) > nw ||
        top + int64_t(h) > nh)
        throw raster::Error("resize_window: the window must lie inside the scaled size");
    require_fits(pil, w, h);
    // Source coordinates of the window: the same scale, the same sample
    // centres and the same filter support (clamped to the whole picture, not
    // the window) as scaling the whole picture and cutting it would have.
    const double sx = double(pil.width()) / nw, sy = double(pil.height()) / nh;
    return raster::resize_box(pil, w, h, left * sx, top * sy, std::min<double>(pil.width(), (left + w) * sx),
                              std::min<double>(pil.height(), (top + h) * sy), raster::Filter::Lanczos);
}

raster::Image cover_crop(const raster::Image& pil, int tw, int th) {
    raster::require_nonempty(pil, "cover_crop");
    if (tw <= 0 || th <= 0) throw raster::Error("cover_crop: the target size must be positive");
    const CoverFit fit = cover_fit(pil.width(), pil.height(), tw, th);
    return resize_window(pil, fit.nw, fit.nh, fit.left, fit.top, tw, th);
}

CoverFit cover_fit(int w, int h, int tw, int th) {
    const double ratio = std::max(double(tw) / w, double(th) / h);
    CoverFit fit;
    // The scaled sides of an extreme shape may pass an int; the box cut from
    // them never does, so they are held at the largest int (the window stays
    // centred within a pixel).
    const auto side = [](double v) { return int(std::min<int64_t>(round_side(v), std::numeric_limits<int>::max() - 1)); };
    fit.nw = side(w * ratio);
    fit.nh = side(h * ratio);
    fit.left = floor_half(fit.nw - tw), fit.top = floor_half(fit.nh - th);
    return fit;
}

raster::Image square_crop(const raster::Image& pil, int size) {
    raster::require_nonempty(pil, "square_crop");
    if (size <= 0) throw raster::Error("square_crop: the size must be positive");
    const int m = std::min(pil.width(), pil.height());
    const int left = floor_half(pil.width() - m), top = floor_half(pil.height() - m);
    const raster::Image square = raster::crop(pil, left, top, left + m, top + m);
    return raster::resize(square, size, size, raster::Filter::Lanczos);
}

std::string sanitize(const std::string& name) {
    const std::string cleaned = trim_spaces(std::regex_replace(name, INVALID, "_"));
    return cleaned.empty() ? std::string("이미지") : cleaned;
}

std::filesystem::path available_path(const std::filesystem::path& folder, std::string_view base, std::string_view ext,
                                     std::string_view mark) {
    // Each suffixed name is cut to fit on its own: a long stem gives way to the counter.
    const auto named = [&](const std::string& suffix) {
        return folder / to_path_utf8(core::paths::name_within_limit(base, std::string(mark) + suffix + std::string(ext)));
    };
    for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
        const std::filesystem::path candidate = named(n == 1 ? "" : "_" + std::to_string(n));
        if (!taken(candidate)) return candidate;
    }
    // A folder where every name reads as taken (a path the system cuts short,
    // so that each candidate names the same thing) would otherwise hold the
    // save for ever.
    throw raster::Error("no free file name in the folder", raster::ErrorKind::IO);
}

}  // namespace toolkit::imaging
