/*
 * Implements the pixel store behind an image, how copies share it, and access to single pixels in
 * each mode. Copying an image shares its cv::Mat where that can be proved harmless: the use count
 * of _holders says how many holders are known, the Mat's own refcount how many headers exist, and
 * the two are compared before sharing. set_pixel detaches before it writes, so images that share
 * the store keep their values. The mode functions fix the channel count and OpenCV type that the
 * constructors enforce and the accessors rely on.
 */
#include "raster/image.h"

#include "raster/pixel_ops.h"
#include "raster/stores.h"

#include <algorithm>

namespace raster {

namespace {
// Every program that holds an image links this unit, so the large-store
// allocator is in place before the first picture is made.
const bool kLargeStores = (detail::use_large_stores(), true);
}  // namespace

std::string_view mode_name(Mode m) {
    switch (m) {
    case Mode::L: return "L";
    case Mode::LA: return "LA";
    case Mode::RGB: return "RGB";
    case Mode::RGBA: return "RGBA";
    case Mode::P: return "P";
    case Mode::One: return "1";
    case Mode::CMYK: return "CMYK";
    case Mode::I16: return "I;16";
    case Mode::I: return "I";
    case Mode::F: return "F";
    }
    return "?";
}

// Inverse of mode_name, and case-sensitive: "rgb" gives nothing. A mode left out of this list can
// be named but not found by its name.
std::optional<Mode> mode_from_name(std::string_view name) {
    for (Mode m : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::P, Mode::One, Mode::CMYK, Mode::I16,
                   Mode::I, Mode::F})
        if (mode_name(m) == name) return m;
    return std::nullopt;
}

int mode_channels(Mode m) {
    switch (m) {
    case Mode::LA: return 2;
    case Mode::RGB: return 3;
    case Mode::RGBA:
    case Mode::CMYK: return 4;
    default: return 1;
    }
}

// "1" and "P" fall to the default and take one full byte per pixel, as "L" does.
int mode_cv_type(Mode m) {
    switch (m) {
    case Mode::I16: return CV_16UC1;
    case Mode::I: return CV_32SC1;
    case Mode::F: return CV_32FC1;
    default: return CV_8UC(mode_channels(m));
    }
}

bool mode_has_alpha(Mode m) { return m == Mode::LA || m == Mode::RGBA; }

// Single-channel modes take the red value as their level, without weighing in green and blue. CMYK
// uses r, g, b, a as its four channels in order.
cv::Scalar color_scalar(Mode m, Color c) {
    switch (m) {
    case Mode::LA: return cv::Scalar(c.r, c.a);
    case Mode::RGB: return cv::Scalar(c.r, c.g, c.b);
    case Mode::RGBA:
    case Mode::CMYK: return cv::Scalar(c.r, c.g, c.b, c.a);
    default: return cv::Scalar(c.r);
    }
}

static void check_size(int width, int height) {
    if (width <= 0 || height <= 0) throw Error("image size must be positive");
}

namespace {
// The char is never read; only the pointer's use count matters. Each new store needs its own
// token, or holders of another store would be counted for it.
std::shared_ptr<const void> new_holders() { return std::make_shared<const char>(0); }
}  // namespace

Image::Image(int width, int height, Mode mode) : _mode(mode) {
    check_size(width, height);
    _mat = cv::Mat::zeros(height, width, mode_cv_type(mode));
    _holders = new_holders();
}

Image::Image(int width, int height, Mode mode, Color fill) : _mode(mode) {
    check_size(width, height);
    _mat = cv::Mat(height, width, mode_cv_type(mode), color_scalar(mode, fill));
    _holders = new_holders();
}

Image::Image(cv::Mat pixels, Mode mode) : _mode(mode) {
    if (!pixels.empty() && pixels.type() != mode_cv_type(mode))
        throw Error("pixel store does not match mode " + std::string(raster::mode_name(mode)));
    // A Mat someone else still holds (or memory OpenCV does not own) can be
    // written behind the image's back: the image takes its own copy. A Mat
    // handed over (moved, or a temporary) is adopted as it is.
    const bool outside = pixels.data && (!pixels.u || pixels.u->refcount > 1);
    // The by-value parameter accounts for one reference itself, so a refcount of 1 means that
    // nobody else holds the store. A view with gaps between its rows is cloned too, which packs
    // the rows.
    _mat = outside || !pixels.isContinuous() ? pixels.clone() : std::move(pixels);
    _holders = new_holders();
}

Image::Image(const ConstMat& pixels, Mode mode) : _mode(mode) {
    const cv::Mat& m = detail::PixelAccess::of(pixels);
    if (!m.empty() && m.type() != mode_cv_type(mode))
        throw Error("pixel store does not match mode " + std::string(raster::mode_name(mode)));
    take_pixels(m, pixels._holders, pixels._lent);
    // A shared store may be a view with row gaps; cloning it keeps the rule that an image's rows
    // are contiguous.
    if (!_mat.isContinuous()) detach_now();
}

// Shares m only if every header on its store is accounted for by a holder. Two images on one store
// give refcount 2 and use count 2, so a third may join; an extra plain cv::Mat header makes it 3
// against 2, and the pixels are cloned, since that header could write to them unseen. Lent stores
// and memory without an OpenCV refcount are cloned as well.
void Image::take_pixels(const cv::Mat& m, const std::shared_ptr<const void>& holders, bool lent) {
    bool share = !lent && holders && m.data && m.u;
    if (share) {
        const int count = std::atomic_ref<int>(m.u->refcount).load(std::memory_order_acquire);
        share = count <= holders.use_count();
    }
    if (share) {
        // Both counts must rise together. Taking the header first means that a copy made between
        // the two lines sees too many headers and clones, rather than sharing wrongly.
        _mat = m;
        _holders = holders;
    } else {
        _mat = m.clone();
        _holders = new_holders();
    }
}

Image::Image(const Image& other) : _mode(other._mode), _palette(other._palette), _info(other._info) {
    take_pixels(other._mat, other._holders, other._lent.load(std::memory_order_relaxed));
}

Image& Image::operator=(const Image& other) {
    if (this == &other) return *this;
    take_pixels(other._mat, other._holders, other._lent.load(std::memory_order_relaxed));
    _mode = other._mode;
    _palette = other._palette;
    _info = other._info;
    _lent.store(false, std::memory_order_relaxed);
    return *this;
}

Image::Image(Image&& other) noexcept
    : _mat(std::move(other._mat)),
      _holders(std::move(other._holders)),
      _mode(other._mode),
      _palette(std::move(other._palette)),
      _info(std::move(other._info)) {
    other._mat = cv::Mat();
    other._lent.store(false, std::memory_order_relaxed);
}

// Moving the header and its token together leaves both counts unchanged. The lent mark is cleared
// on both sides, but a plain cv::Mat header still out there shows in the refcount at the next
// copy.
Image& Image::operator=(Image&& other) noexcept {
    if (this == &other) return *this;
    _mat = std::move(other._mat);
    _holders = std::move(other._holders);
    _mode = other._mode;
    _palette = std::move(other._palette);
    _info = std::move(other._info);
    _lent.store(false, std::memory_order_relaxed);
    other._mat = cv::Mat();
    other._lent.store(false, std::memory_order_relaxed);
    return *this;
}

// Other holders keep the old store and its token; this image leaves both and starts again with a
// count of one.
void Image::detach_now() {
    _mat = _mat.clone();
    _holders = new_holders();
}

// Unlike the copy constructor, this copies the pixels even when the store could be shared.
Image Image::clone() const {
    Image out;
    out._mat = _mat.clone();
    out._holders = new_holders();
    out._mode = _mode;
    out._palette = _palette;
    out._info = _info;
    return out;
}

// Tests for the same memory, not equal values: an untouched clone() gives false, and so do two
// empty images.
bool Image::same_pixels(const Image& other) const {
    return !_mat.empty() && _mat.data == other._mat.data && _mat.size() == other._mat.size();
}

static void check_xy(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) throw Error("pixel outside the image");
}

// Clamps to 0..255 and drops fractions: 1000 in "I;16" reads as 255, 12.7 in "F" as 12.
static uint8_t sample8(const cv::Mat& m, int x, int y) {
    switch (m.depth()) {
    case CV_16U: return uint8_t(std::min<int>(255, m.at<uint16_t>(y, x)));
    case CV_32S: return uint8_t(std::clamp<int>(m.at<int32_t>(y, x), 0, 255));
    case CV_32F: return uint8_t(std::clamp<float>(m.at<float>(y, x), 0.f, 255.f));
    default: return m.at<uint8_t>(y, x);
    }
}

Color Image::pixel(int x, int y) const {
    check_xy(*this, x, y);
    const uint8_t* p = row(y);
    switch (_mode) {
    case Mode::RGB: p += x * 3; return Color(p[0], p[1], p[2]);
    case Mode::RGBA:
    case Mode::CMYK: p += x * 4; return Color(p[0], p[1], p[2], p[3]);
    case Mode::LA: p += x * 2; return Color(p[0], p[0], p[0], p[1]);
    // For "P" the value is the palette index itself; the palette is not consulted.
    default: {
        uint8_t v = sample8(_mat, x, y);
        return Color::grey(v);
    }
    }
}

void Image::set_pixel(int x, int y, Color c) {
    check_xy(*this, x, y);
    detach();  // before _mat is written below; no handle leaves this call
    // Taken after the detach, which can replace the store and would leave an earlier pointer on
    // the old one.
    uint8_t* p = _mat.ptr<uint8_t>(y);
    switch (_mode) {
    case Mode::RGB: p += x * 3; p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
    case Mode::RGBA:
    case Mode::CMYK: p += x * 4; p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
    case Mode::LA: p += x * 2; p[0] = c.r; p[1] = c.a; break;
    case Mode::I16: _mat.at<uint16_t>(y, x) = c.r; break;
    case Mode::I: _mat.at<int32_t>(y, x) = c.r; break;
    case Mode::F: _mat.at<float>(y, x) = c.r; break;
    // Any nonzero red is stored as 255, so "1" pixels written here are either 0 or 255.
    case Mode::One: p[x] = c.r ? 255 : 0; break;
    default: p[x] = c.r; break;
    }
}

// Gives the stored values unclamped, so 1000 in "I;16" stays 1000 where pixel() reports 255. A
// double holds every 32-bit integer exactly.
std::vector<double> Image::samples(int x, int y) const {
    check_xy(*this, x, y);
    std::vector<double> out;
    switch (_mat.depth()) {
    case CV_16U: out.push_back(_mat.at<uint16_t>(y, x)); break;
    case CV_32S: out.push_back(_mat.at<int32_t>(y, x)); break;
    case CV_32F: out.push_back(_mat.at<float>(y, x)); break;
    default: {
        const uint8_t* p = row(y) + x * channels();
        for (int c = 0; c < channels(); ++c) out.push_back(p[c]);
    }
    }
    return out;
}

// Palettes count only for "P", where equal indices may mean different colours; metadata is not
// compared.
bool pixels_equal(const Image& a, const Image& b) {
    if (a.mode() != b.mode() || a.size() != b.size()) return false;
    if (a.mode() == Mode::P && a.palette() != b.palette()) return false;
    if (a.empty()) return true;
    cv::Mat diff;
    // Reshaped to one channel because countNonZero accepts no more than that.
    cv::compare(a.mat().reshape(1), b.mat().reshape(1), diff, cv::CMP_NE);
    return cv::countNonZero(diff) == 0;
}

// `what` names the operation in the message, as in "crop: empty image".
void require_nonempty(const Image& img, const char* what) {
    if (img.empty()) throw Error(std::string(what) + ": empty image");
}

}  // namespace raster
