// The program's one image type.
//
// An Image is a value with copy-on-write pixels: copying it is cheap (the copy
// shares the pixel buffer), and the first write through either copy gives that
// copy its own buffer first, so a copy never changes when another is edited.
// Reading never copies: use a `const` image (or `std::as_const`) to read the
// pixels of an image that may be shared. Every operation of the raster layer
// returns a new image with its own pixels, except where a function says it may
// hand back its argument (the "unchanged, same object" rule of some toolkit
// functions); `same_pixels` tells whether two handles still share one buffer.
// Functions that change an image in place take `Image&` and say so.
//
// A Mat, pointer or row taken through a writing accessor writes into this
// image's own buffer until the image is next copied; do not keep it across a
// copy (the copy would see later writes), and do not keep a copy of a Mat
// header (`cv::Mat m = img.mat()`) across a writing accessor (the image may
// move to a buffer of its own and leave `m` behind). Writing accessors may
// detach, so threads that write rows of one image in parallel need it
// detached first (`detach()`); a freshly made image always is.
//
// Pixels are 8-bit, interleaved, rows from the top, colour in R, G, B order,
// straight (not premultiplied) alpha. The rarer modes files can yield keep
// their own sample type: "I;16" is 16-bit, "I" 32-bit signed, "F" 32-bit float.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace raster {

// What kind of failure an Error is, so that the program can tell the user in
// their words: bad or unsupported input, a file that could not be read or
// written, a shortage of memory, a network failure, work the user cancelled,
// or a fault of the program itself.
enum class ErrorKind { Input, IO, Memory, Network, Cancelled, Internal };

// Raised by every raster function on bad input or a failed library call.
// The message is for logs and developers; the kind is what the user is told.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, ErrorKind kind = ErrorKind::Input)
        : std::runtime_error(what), _kind(kind) {}
    explicit Error(const char* what, ErrorKind kind = ErrorKind::Input) : std::runtime_error(what), _kind(kind) {}
    ErrorKind kind() const noexcept { return _kind; }

private:
    ErrorKind _kind;
};

enum class Mode {
    L,     // 8-bit grey
    LA,    // grey + alpha
    RGB,   // 8-bit colour
    RGBA,  // colour + straight alpha
    P,     // 8-bit palette indices (palette + optional transparency)
    One,   // bilevel "1", stored as 0 / 255 bytes
    CMYK,  // 4 x 8-bit ink
    I16,   // "I;16", 16-bit unsigned grey
    I,     // 32-bit signed grey
    F,     // 32-bit float grey
};

std::string_view mode_name(Mode m);            // "L", "LA", "RGB", "RGBA", "P", "1", "CMYK", "I;16", "I", "F"
std::optional<Mode> mode_from_name(std::string_view name);
int mode_channels(Mode m);                      // bands per pixel
int mode_cv_type(Mode m);                       // cv type of the pixel store
bool mode_has_alpha(Mode m);                    // LA, RGBA

// A colour given to drawing and fill functions. For one-band images ("L", "P",
// "1", "I"...) the value used is `r`; for "LA" it is `r` and `a`.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr Color() = default;
    constexpr Color(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color grey(uint8_t v, uint8_t a = 255) { return Color(v, v, v, a); }
    bool operator==(const Color&) const = default;
};

// The sample values `c` stands for in an image of mode `m` (see Color), one per band.
cv::Scalar color_scalar(Mode m, Color c);

// Transparency carried by images without an alpha band.
struct Transparency {
    std::optional<int> index;               // "P": one fully transparent palette index
    std::vector<uint8_t> palette_alpha;     // "P": alpha per palette entry (missing entries are 255)
    std::optional<std::array<int, 3>> key;  // "L" (key[0]) / "RGB": the colour that is transparent
};

// Metadata a file carried. EXIF is the raw TIFF-structured block (starting with
// "II" or "MM", without the "Exif\0\0" prefix); XMP is the packet text; ICC the
// profile bytes.
struct Info {
    std::string exif;
    std::string xmp;
    std::string icc;
    std::optional<Transparency> transparency;
    std::optional<std::array<double, 2>> dpi;
    std::string format;  // the file format it was read from ("JPEG", "PNG", ...), empty when made here
    int frames = 1;      // frames in the source file (first one decoded)
};

class Image {
public:
    Image() = default;
    // A new image filled with zero (black, transparent, index 0).
    Image(int width, int height, Mode mode);
    // A new image filled with `fill`.
    Image(int width, int height, Mode mode, Color fill);
    // Adopts a pixel store without copying it. The Mat's type must match the
    // mode. While the caller (or another image) still holds that Mat, or when it
    // wraps memory OpenCV does not own, the first write through the image copies
    // the pixels, so those writes never reach the caller's Mat.
    Image(cv::Mat pixels, Mode mode);

    int width() const { return _mat.cols; }
    int height() const { return _mat.rows; }
    cv::Size size() const { return _mat.size(); }
    Mode mode() const { return _mode; }
    std::string_view mode_name() const { return raster::mode_name(_mode); }
    int channels() const { return raster::mode_channels(_mode); }
    bool empty() const { return _mat.empty(); }
    int64_t pixel_count() const { return int64_t(_mat.cols) * _mat.rows; }

    // The pixel store: rows of interleaved samples. The non-const forms are for
    // writing: they detach first (see above); on an image that shares nothing
    // they cost one check.
    cv::Mat& mat() {
        detach();
        return _mat;
    }
    const cv::Mat& mat() const { return _mat; }
    uint8_t* row(int y) {
        detach();
        return _mat.ptr<uint8_t>(y);
    }
    const uint8_t* row(int y) const { return _mat.ptr<uint8_t>(y); }

    // True when no other image or Mat holds this image's pixels, so a write
    // changes nothing else (always true for an empty image).
    bool is_detached() const {
        if (!_mat.data) return true;
        // Memory OpenCV does not own (a Mat over a caller's buffer) has no count
        // to tell who else holds it, so it counts as shared.
        if (!_mat.u) return false;
        // Every Mat header on the buffer (other images, views, a Mat the caller
        // kept) holds one count; other threads may change it while we look.
        return std::atomic_ref<int>(_mat.u->refcount).load(std::memory_order_acquire) == 1;
    }
    // Gives this image a buffer of its own if it shares one; no-op otherwise.
    void detach() {
        if (!is_detached()) detach_now();
    }

    // Palette and metadata are held by value: copies never share them.
    // "P" only: 3 bytes (R, G, B) per entry, up to 256 entries.
    std::vector<uint8_t>& palette() { return _palette; }
    const std::vector<uint8_t>& palette() const { return _palette; }
    int palette_size() const { return int(_palette.size() / 3); }

    Info& info() { return _info; }
    const Info& info() const { return _info; }
    bool has_transparency() const { return _info.transparency.has_value(); }

    // An independent copy of pixels, palette and metadata.
    Image clone() const;
    // True when both handles share one pixel buffer (the "same object" test).
    bool same_pixels(const Image& other) const;

    // Pixel access for tests and small tools; bounds are checked.
    // For one-band modes the value is in r (and g, b mirror it); alpha is 255 unless the mode has alpha.
    Color pixel(int x, int y) const;
    void set_pixel(int x, int y, Color c);
    // The raw sample values of one pixel (index for "P"), as doubles, one per band.
    std::vector<double> samples(int x, int y) const;

private:
    void detach_now();

    cv::Mat _mat;
    Mode _mode = Mode::RGBA;
    std::vector<uint8_t> _palette;
    Info _info;
};

// Pixels and mode equal (palette compared for "P"); metadata is ignored.
bool pixels_equal(const Image& a, const Image& b);

// Throws Error("empty image") for an image without pixels.
void require_nonempty(const Image& img, const char* what);

}  // namespace raster
