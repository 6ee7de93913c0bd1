/*
 * Applies single brush dabs in place to an RGBA image. Most tools only supply a patch function and
 * a hardness; paste_through cuts out the dab box, calls the function, weakens the patch by the
 * strength and composites it through a feathered mask. The OpenCV branch of heal and the whole of
 * erase do their own crop, pixel loop and paste, because they must leave alpha or colour alone.
 * The mask cache is the only state shared between calls and has its own lock; the image has none,
 * so dabs on one image must not overlap in time.
 */
#include "engines/brush/brushes.h"

#include "toolkit/cv_switch.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/geometry.h"
#include "raster/resample.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace engines::brush {

using raster::Mode;

namespace {

// A coordinate or size made whole by truncation toward zero, kept far from the int limits so that
// corner + size never overflows.
int whole(double v) {
    // Converting NaN or an out-of-range double to int is undefined, so the check and the clamp
    // both come before the cast.
    if (!std::isfinite(v)) throw raster::Error("brush position and radius must be finite");
    constexpr double kLimit = double(1 << 29);
    return int(std::clamp(std::trunc(v), -kLimit, kLimit));
}

// The diameter is truncated, not the radius: r = 2.7 gives 5, not 4. A radius of 1 or less still
// gives a box of 2.
int dab_size(double r) { return std::max(2, whole(2 * r)); }

void require_rgba(const Image& img) {
    raster::require_nonempty(img, "brush");
    if (img.mode() != Mode::RGBA) throw raster::Error("brush dabs need an RGBA image");
}

bool outside(const Image& img, int x0, int y0, int size) {
    // The right and bottom edges are exclusive, so a box that ends exactly at 0 covers no pixel of
    // the image.
    return x0 + size <= 0 || y0 + size <= 0 || x0 >= img.width() || y0 >= img.height();
}

std::mutex g_cache_lock;
std::map<std::pair<int, int>, Image> g_cache;
constexpr size_t kCacheLimit = 64;

}  // namespace

Image detail::soft_mask(int size, double hardness) {
    if (size < 1) throw raster::Error("mask size must be positive");
    Image m(size, size, Mode::L);
    const double r = size / 2.0;
    // The cap of 0.98 keeps r - inner above zero for the division below. The argument order
    // matters too: std::min(0.98, NaN) returns 0.98, so NaN never reaches the ramp.
    const double inner = r * std::max(0.0, std::min(0.98, hardness));
    for (int y = 0; y < size; ++y) {
        uint8_t* row = m.row(y);
        const double dy = y + 0.5 - r;
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - r;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Distances run from pixel centres. With size 10 and hardness 0.5, r is 5 and inner
            // 2.5; the pixel at (8, 5) lies 3.54 from the centre and gets 149.
            if (d >= r) row[x] = 0;
            else if (d <= inner) row[x] = 255;
            else row[x] = uint8_t(255.0 * (1.0 - (d - inner) / (r - inner)));
        }
    }
    return m;
}

Image detail::mask(int size, double hardness) {
    // Every hardness outside -1..2 gives the mask of its nearest end, so clamping the key changes nothing;
    // NaN builds the hardest mask and shares its key.
    const double h = std::isnan(hardness) ? 0.98 : std::clamp(hardness, -1.0, 2.0);
    // Hardness 0.351 and 0.354 share the key 35, so both receive whichever mask was stored first.
    const std::pair key{size, int(std::lround(h * 100.0))};
    {
        std::lock_guard guard(g_cache_lock);
        if (const auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    }
    const Image built = detail::soft_mask(size, hardness);  // built outside the lock; the first one stored wins
    std::lock_guard guard(g_cache_lock);
    // try_emplace keeps an entry that another thread stored in the meantime. The result is copied
    // out because the clear below would destroy a referenced entry.
    const Image stored = g_cache.try_emplace(key, built).first->second;
    // The 65th mask empties the cache and is put back alone, so no record of use has to be kept.
    if (g_cache.size() > kCacheLimit) {
        g_cache.clear();
        g_cache.emplace(key, stored);
    }
    return stored;
}

Box detail::box(double cx, double cy, double r) {
    const int size = dab_size(r);
    // The far edge comes from the size, not from cx + r: for cx = 10.4 and r = 2.7 the box runs
    // from 7 to 12, whereas truncating 13.1 would make it 6 wide.
    const int x0 = whole(cx - r), y0 = whole(cy - r);
    return {x0, y0, x0 + size, y0 + size};
}

void detail::paste_through(Image& img, double cx, double cy, double r, const PatchFn& patch_fn, double hardness,
                           double strength) {
    require_rgba(img);
    const Box b = detail::box(cx, cy, r);
    // Leaves before patch_fn is called or a mask is built, so a stroke beyond the edge costs
    // little.
    if (outside(img, b.x0, b.y0, b.size())) return;
    const Image crop = raster::crop(img, b.x0, b.y0, b.x1, b.y1);
    Image patched = patch_fn(crop);
    // Mode and size are settled here because the blend and the composite combine the patch with
    // the crop pixel by pixel.
    if (patched.mode() != Mode::RGBA) patched = raster::convert(patched, Mode::RGBA);
    if (patched.size() != crop.size()) throw raster::Error("brush patch must keep the size of its crop");
    // Strength acts before the mask, so the two multiply: at 0.5, a pixel with a half-strength
    // mask value takes about a quarter of the patch. Values of 1 or more use the patch unweakened.
    if (strength < 1.0) patched = raster::blend(crop, patched, strength);
    const Image m = detail::mask(b.size(), hardness);
    const Image region = raster::composite(patched, raster::crop(img, b.x0, b.y0, b.x1, b.y1), m);
    raster::paste(img, region, b.x0, b.y0);
}

// ---- Dabs -------------------------------------------------------------------------------

void heal(Image& img, double cx, double cy, double r, double strength) {
    const int rr = std::max(2, whole(r));
    if (!toolkit::opencv_enabled()) {
        // The median window is odd so that it has a centre pixel, and stays within 3 to 9: rr = 20
        // gives 3 * 2 + 1 = 7.
        const int k = std::min(9, std::max(3, (rr / 6) * 2 + 1));
        const double sigma = std::max(1.0, rr / 4.0);
        detail::paste_through(
            img, cx, cy, rr, [&](const Image& c) { return raster::gaussian_blur(raster::median_filter(c, k), sigma); },
            0.35, strength);
        return;
    }
    require_rgba(img);
    // The disc of radius rr is inpainted from a ring of the same width around it.
    const int ctx = rr, size = 2 * (rr + ctx);
    // For rr = 10 the block is 40 pixels wide, with the disc in the middle and 10 pixels of
    // context on each side.
    const int x0 = whole(cx - rr - ctx), y0 = whole(cy - rr - ctx);
    if (outside(img, x0, y0, size)) return;
    const Image block = raster::crop(img, x0, y0, x0 + size, y0 + size);
    cv::Mat bgr, inp, soft;
    // cv::inpaint does not accept four channels, so alpha is left out here and kept in the copy
    // that is written back.
    cv::cvtColor(block.mat(), bgr, cv::COLOR_RGBA2BGR);
    cv::Mat disc = cv::Mat::zeros(size, size, CV_8UC1);
    cv::circle(disc, cv::Point(size / 2, size / 2), rr, cv::Scalar(255), -1);
    cv::inpaint(bgr, disc, inp, 3, cv::INPAINT_TELEA);
    disc.convertTo(soft, CV_32F, 1.0 / 255.0);
    // The blur turns the hard disc into a weight that falls off gradually at the rim, hiding the
    // seam. An empty kernel size lets OpenCV derive it from sigma, here 1.8 for rr = 10.
    cv::GaussianBlur(soft, soft, cv::Size(0, 0), std::max(1.0, 0.18 * rr));
    soft *= strength;

    Image out = block.clone();
    for (int y = 0; y < size; ++y) {
        uint8_t* p = out.row(y);
        const uint8_t* q = inp.ptr<uint8_t>(y);  // B, G, R
        const float* s = soft.ptr<float>(y);
        for (int x = 0; x < size; ++x, p += 4, q += 3) {
            const float w = s[x];
            // The index 2 - c pairs RGBA with BGR. With w = 0.25, an old value of 100 and a fill
            // of 200 give 125; p[3] is never written.
            for (int c = 0; c < 3; ++c) p[c] = raster::clip_trunc(float(p[c]) * (1.0f - w) + float(q[2 - c]) * w);
        }
    }
    raster::paste(img, out, x0, y0);
}

void clone(Image& img, double cx, double cy, double sx, double sy, double r, double strength) {
    require_rgba(img);
    const int size = dab_size(r);
    const int sx0 = whole(sx - r), sy0 = whole(sy - r);
    // Cropped with the same dab_size as the target box, so the size check in paste_through holds
    // for any fractional positions. Source pixels beyond the image are transparent black and are
    // stamped as such.
    const Image src = raster::crop(img, sx0, sy0, sx0 + size, sy0 + size);
    detail::paste_through(
        img, cx, cy, r, [&](const Image&) { return src; }, 0.5, strength);
}

void dodge(Image& img, double cx, double cy, double r, double strength) {
    // Strength is already in the factor (0.5 gives 1.3), so paste_through gets 1.0; passing it
    // there as well would apply it twice. The same holds for burn, blur and sharpen.
    const double f = 1.0 + 0.6 * strength;
    detail::paste_through(
        img, cx, cy, r, [&](const Image& c) { return raster::brightness(c, f); }, 0.3, 1.0);
}

void burn(Image& img, double cx, double cy, double r, double strength) {
    const double f = 1.0 - 0.5 * strength;
    detail::paste_through(
        img, cx, cy, r, [&](const Image& c) { return raster::brightness(c, f); }, 0.3, 1.0);
}

void blur(Image& img, double cx, double cy, double r, double strength) {
    // Strength widens the blur instead of fading it: r = 30 at 0.6 gives sigma 6, and small
    // brushes stay at 1.
    const double sigma = std::max(1.0, r / 3.0 * strength);
    detail::paste_through(
        img, cx, cy, r, [&](const Image& c) { return raster::gaussian_blur(c, sigma); }, 0.3, 1.0);
}

void sharpen(Image& img, double cx, double cy, double r, double strength) {
    const double radius = std::max(1.0, r / 3.0);
    const int percent = int(std::trunc(120.0 * strength));
    detail::paste_through(
        img, cx, cy, r, [&](const Image& c) { return raster::unsharp_mask(c, radius, percent, 1); }, 0.3, 1.0);
}

void mosaic(Image& img, double cx, double cy, double r, double block) {
    const int b = std::max(2, whole(block));
    detail::paste_through(
        img, cx, cy, r,
        [&](const Image& c) {
            // Whole cells are counted and then stretched over the box: 50 pixels with b = 12 make
            // 4 cells of 12 or 13 pixels, and a box smaller than b becomes one cell.
            const int sw = std::max(1, c.width() / b), sh = std::max(1, c.height() / b);
            const Image small = raster::resize(c, sw, sh, raster::Filter::Nearest);
            return raster::resize(small, c.width(), c.height(), raster::Filter::Nearest);
        },
        0.85, 1.0);
}

void red_eye(Image& img, double cx, double cy, double r, double strength) {
    detail::paste_through(
        img, cx, cy, r,
        [](const Image& c) {
            Image out = raster::convert(c, Mode::RGBA);
            for (int y = 0; y < out.height(); ++y) {
                uint8_t* p = out.row(y);
                for (int x = 0; x < out.width(); ++x, p += 4) {
                    // Red is lowered to the mean of green and blue, never raised: 200, 60, 40
                    // becomes 50, 60, 40. The sum is capped at 255 before halving, so red ends at
                    // 127 or less.
                    const int grey = std::min(255, p[1] + p[2]) / 2;
                    p[0] = uint8_t(std::min<int>(p[0], grey));
                }
            }
            return out;
        },
        0.5, strength);
}

void paint(Image& img, double cx, double cy, double r, raster::Color color, double strength) {
    detail::paste_through(
        img, cx, cy, r, [&](const Image& c) { return Image(c.width(), c.height(), Mode::RGBA, color); }, 0.5, strength);
}

void erase(Image& img, double cx, double cy, double r, double strength) {
    require_rgba(img);
    const Box b = detail::box(cx, cy, r);
    if (outside(img, b.x0, b.y0, b.size())) return;
    Image m = detail::mask(b.size(), 0.4);
    // Scales the mask instead of blending a patch: at strength 0.5 the full value 255 becomes 127,
    // the most that one dab then takes off alpha.
    if (strength < 1.0)
        m = raster::point(m, raster::make_table([&](int v) { return raster::clip_trunc(v * strength); }));
    Image region = raster::crop(img, b.x0, b.y0, b.x1, b.y1);
    for (int y = 0; y < region.height(); ++y) {
        uint8_t* p = region.row(y);
        const uint8_t* q = std::as_const(m).row(y);  // m may be the cached mask: read it, do not copy it
        // Subtraction makes repeated dabs add up: alpha 200 less 127 leaves 73, and the next dab
        // stops at 0 instead of wrapping round.
        for (int x = 0; x < region.width(); ++x, p += 4) p[3] = uint8_t(std::max(0, p[3] - q[x]));
    }
    raster::paste(img, region, b.x0, b.y0);
}

}  // namespace engines::brush
