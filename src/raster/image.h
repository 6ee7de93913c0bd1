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
// Reading and writing are two kinds of access. A `const` image gives read-only
// access only: `mat() const` returns a ConstMat, a view that OpenCV takes as
// input but never as output, and `row() const` a `const uint8_t*`; neither
// copies. Writing goes through the non-const `mat()`, `row()` and
// `set_pixel()`, which give the image a buffer of its own first (detach).
//
// A Mat, pointer or row taken through a writing accessor writes into this
// image's own buffer; no such handle ever reaches a copy. Once a writing
// handle was handed out, copying the image gives the copy pixels of its own
// (the handle may still be in use), so a kept `cv::Mat&` or row pointer can
// never write into a picture made later, whether copied, made from a view or
// made from a Mat; assigning or moving an image ends the
// handles taken from it (they must not be used afterwards). Do not keep a Mat
// header copied from a writing accessor (`cv::Mat m = img.mat()`): it shares
// the buffer outside the image's control. Writing accessors may detach, so
// threads that write rows of one image in parallel need it detached first
// (`detach()`); a freshly made image always is.
//
// Pixels are 8-bit, interleaved, rows from the top, colour in R, G, B order,
// straight (not premultiplied) alpha. The rarer modes files can yield keep
// their own sample type: "I;16" is 16-bit, "I" 32-bit signed, "F" 32-bit float.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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

// A read-only view of an image's pixel store. It converts to OpenCV's input
// arrays (so every OpenCV function can read it) but to no output array, and
// its element access is const, so nothing written through it can reach the
// image or its copies. It holds the buffer while it lives (like a Mat
// header), so a later write through the image detaches and leaves the view
// showing the pixels it was made from. `clone()` is an owned, writable copy.
// OpenCV's `_InputArray::getMat()` still yields a Mat header over the
// buffer; such a header counts as an outside holder (see Image), so no
// picture made after it shares the pixels it could write.
class Image;
namespace detail {
struct PixelAccess;
}

class ConstMat {
public:
    struct Step {
        size_t bytes[2] = {0, 0};
        size_t operator[](int i) const { return bytes[i]; }
        operator size_t() const { return bytes[0]; }
    };

    ConstMat() = default;
    explicit ConstMat(const cv::Mat& m)
        : rows(m.rows), cols(m.cols), data(m.data), step{{m.step[0], m.step[1]}}, _m(m) {}

    // Mirrors of the Mat fields, for reading.
    int rows = 0, cols = 0;
    const uchar* data = nullptr;
    Step step;

    operator cv::_InputArray() const { return cv::_InputArray(_m); }

    cv::Size size() const { return _m.size(); }
    int type() const { return _m.type(); }
    int depth() const { return _m.depth(); }
    int channels() const { return _m.channels(); }
    size_t total() const { return _m.total(); }
    size_t elemSize() const { return _m.elemSize(); }
    size_t elemSize1() const { return _m.elemSize1(); }
    bool isContinuous() const { return _m.isContinuous(); }
    bool empty() const { return _m.empty(); }

    template <typename T = uchar> const T* ptr(int y) const { return _m.ptr<T>(y); }
    template <typename T> const T& at(int y, int x) const { return _m.at<T>(y, x); }
    template <typename T> const T& at(cv::Point p) const { return _m.at<T>(p); }

    ConstMat operator()(const cv::Rect& r) const { return part(_m(r)); }
    ConstMat operator()(const cv::Range& rs, const cv::Range& cs) const { return part(_m(rs, cs)); }
    ConstMat row(int y) const { return part(_m.row(y)); }
    ConstMat col(int x) const { return part(_m.col(x)); }
    ConstMat rowRange(int a, int b) const { return part(_m.rowRange(a, b)); }
    ConstMat colRange(int a, int b) const { return part(_m.colRange(a, b)); }
    ConstMat reshape(int cn, int new_rows = 0) const { return part(_m.reshape(cn, new_rows)); }

    cv::Mat clone() const { return _m.clone(); }
    void copyTo(cv::OutputArray dst) const { _m.copyTo(dst); }
    void copyTo(cv::OutputArray dst, cv::InputArray mask) const { _m.copyTo(dst, mask); }
    void convertTo(cv::OutputArray dst, int rtype, double alpha = 1, double beta = 0) const {
        _m.convertTo(dst, rtype, alpha, beta);
    }

private:
    friend struct detail::PixelAccess;
    friend class Image;
    // A view of an image: it carries the image's holder count and whether a
    // writing handle of that image is out.
    ConstMat(const cv::Mat& m, std::shared_ptr<const void> holders, bool lent)
        : ConstMat(m) {
        _holders = std::move(holders);
        _lent = lent;
    }
    ConstMat part(const cv::Mat& m) const { return ConstMat(m, _holders, _lent); }

    cv::Mat _m;
    std::shared_ptr<const void> _holders;
    bool _lent = false;
};

class Image {
public:
    Image() = default;
    // A new image filled with zero (black, transparent, index 0).
    Image(int width, int height, Mode mode);
    // A new image filled with `fill`.
    Image(int width, int height, Mode mode, Color fill);
    // Adopts a pixel store handed over (moved in, or a temporary) without
    // copying it. The Mat's type must match the mode. A Mat the caller still
    // holds, or one over memory OpenCV does not own, could write into the
    // image behind its back, so the image takes a copy of its own instead.
    Image(cv::Mat pixels, Mode mode);
    // Shares the pixels of a view without copying them; the first write
    // through the image copies them, so the write reaches nothing else. When a
    // writing handle of the viewed image is out, or something else holds the
    // buffer (a header OpenCV's getMat() gave out), the image copies them.
    Image(const ConstMat& pixels, Mode mode);

    // A copy shares the pixels, unless a writing handle was handed out on the
    // source: then it gets its own (see above). Assigning or moving ends the
    // handles of the image assigned to or moved from.
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    int width() const { return _mat.cols; }
    int height() const { return _mat.rows; }
    cv::Size size() const { return _mat.size(); }
    Mode mode() const { return _mode; }
    std::string_view mode_name() const { return raster::mode_name(_mode); }
    int channels() const { return raster::mode_channels(_mode); }
    bool empty() const { return _mat.empty(); }
    int64_t pixel_count() const { return int64_t(_mat.cols) * _mat.rows; }

    // The pixel store: rows of interleaved samples. The const forms read (see
    // ConstMat) and never copy; the non-const forms are for writing: they
    // detach first (see above); on an image that shares nothing they cost one
    // check.
    cv::Mat& mat() {
        lend();
        return _mat;
    }
    ConstMat mat() const { return view(); }
    // The same read-only view on an image that is not const.
    ConstMat view() const { return ConstMat(_mat, _holders, _lent.load(std::memory_order_relaxed)); }
    uint8_t* row(int y) {
        lend();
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
    friend struct detail::PixelAccess;
    void detach_now();
    // Detaches and records that a writing handle is out.
    void lend() {
        detach();
        if (!_lent.load(std::memory_order_relaxed)) _lent.store(true, std::memory_order_relaxed);
    }

    // The store for a new picture made from `m`: shared when nothing but
    // images and views of `holders` holds it and no writing handle is out
    // (`lent`), else an own copy.
    void take_pixels(const cv::Mat& m, const std::shared_ptr<const void>& holders, bool lent);

    cv::Mat _mat;
    // One token per pixel buffer, held by every image and view that shares
    // it: the buffer's reference count beyond the token's is an outside holder.
    std::shared_ptr<const void> _holders;
    // A writing handle was handed out since the image was last assigned.
    std::atomic<bool> _lent{false};
    Mode _mode = Mode::RGBA;
    std::vector<uint8_t> _palette;
    Info _info;
};

// Pixels and mode equal (palette compared for "P"); metadata is ignored.
bool pixels_equal(const Image& a, const Image& b);

// Throws Error("empty image") for an image without pixels.
void require_nonempty(const Image& img, const char* what);

}  // namespace raster
