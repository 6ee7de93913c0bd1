#include "toolkit/imaging_open.h"

#include "core/paths.h"
#include "platform/system.h"
#include "raster/codec.h"
#include "raster/geometry.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

namespace toolkit::imaging {

const core::image_kinds::ExtensionSet& RAW_EXT = core::image_kinds::extensions(core::image_kinds::Kind::CameraRaw);

bool is_raw(const std::filesystem::path& path) { return RAW_EXT.count(core::paths::extension_of(path)) > 0; }

namespace {

// A path as the system names files: bytes on Linux, wide characters on Windows.
using NativeChar = std::filesystem::path::value_type;

// LibRaw's C interface, looked up when the first RAW file is opened so that
// start-up and ordinary pictures never load the library.
struct LibRawApi {
    libraw_data_t* (*init)(unsigned int) = nullptr;
    // LibRaw reads the file itself, a piece at a time, from the path in the
    // system's own form (libraw_open_wfile where that is wide).
    int (*open_file)(libraw_data_t*, const NativeChar*) = nullptr;
    int (*unpack)(libraw_data_t*) = nullptr;
    int (*dcraw_process)(libraw_data_t*) = nullptr;
    libraw_processed_image_t* (*make_mem_image)(libraw_data_t*, int*) = nullptr;
    void (*clear_mem)(libraw_processed_image_t*) = nullptr;
    void (*recycle)(libraw_data_t*) = nullptr;
    void (*close)(libraw_data_t*) = nullptr;
    const char* (*strerror)(int) = nullptr;
    std::string failure;  // why the library could not be loaded
};

const LibRawApi& libraw() {
    static LibRawApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string reason;
        void* lib = platform::open_library(PINDO_LIBRAW_SONAME, "libraw.dll", reason);
        auto sym = [&](const char* name) { return platform::library_symbol(lib, name); };
        if (!lib) api.failure = "cannot load LibRaw: " + reason;
        bool ok = lib != nullptr;
        auto bind = [&](auto& fn, const char* name) {
            void* p = sym(name);
            if (!p) ok = false;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
        };
        bind(api.init, "libraw_init");
        bind(api.open_file, std::is_same_v<NativeChar, wchar_t> ? "libraw_open_wfile" : "libraw_open_file");
        bind(api.unpack, "libraw_unpack");
        bind(api.dcraw_process, "libraw_dcraw_process");
        bind(api.make_mem_image, "libraw_dcraw_make_mem_image");
        bind(api.clear_mem, "libraw_dcraw_clear_mem");
        bind(api.recycle, "libraw_recycle");
        bind(api.close, "libraw_close");
        bind(api.strerror, "libraw_strerror");
        if (!ok && api.failure.empty()) api.failure = "LibRaw lacks the functions this program needs";
    });
    if (!api.failure.empty()) throw raster::Error(api.failure);
    return api;
}

// What developing a RAW file holds at its peak, from the sizes LibRaw reads
// from its header: the raw samples (one a pixel for a colour filter array,
// four otherwise), the four 16-bit samples a pixel that development works in,
// and the 8-bit picture it hands over (our copy is made once LibRaw's stores
// are freed, so it never adds to this). The file itself is read from disk as
// LibRaw goes, never held whole.
int64_t raw_peak_bytes(const libraw_image_sizes_t& z, bool mosaic) {
    // Sensors whose pixels are not square are stretched to square ones.
    const double stretch = z.pixel_aspect > 0 ? std::max(z.pixel_aspect, 1.0 / z.pixel_aspect) : 1.0;
    const int64_t raw = int64_t(z.raw_width) * z.raw_height * (mosaic ? 2 : 8);
    const int64_t developed = int64_t(z.iwidth) * z.iheight * 8;
    const int64_t out = int64_t(double(int64_t(z.width) * z.height) * std::min(stretch, 4.0)) * 3;
    return raw + developed + out;
}

raster::Image open_raw(const std::filesystem::path& path) {
    const LibRawApi& api = libraw();
    raster::require_regular_file(path);
    struct Session {
        const LibRawApi& api;
        libraw_data_t* data = nullptr;
        libraw_processed_image_t* image = nullptr;
        ~Session() {
            if (image) api.clear_mem(image);
            if (data) api.close(data);
        }
    } s{api};
    s.data = api.init(0);
    if (!s.data) throw raster::Error("LibRaw could not start");
    auto check = [&](int rc) {
        if (rc != LIBRAW_SUCCESS)
            throw raster::Error("cannot decode RAW file '" + path.string() + "': " + api.strerror(rc));
    };
    // LibRaw sizes its raw buffers from the file; they share the decode budget.
    s.data->params.max_raw_memory_mb = unsigned(raster::MAX_DECODE_BYTES >> 20);
    // Opening reads the header alone: a file refused below costs no more than that.
    const int opened = api.open_file(s.data, path.c_str());
    // A file that cannot be read at all is the disk's failure, as for every other picture.
    if (opened == LIBRAW_IO_ERROR)
        throw raster::Error("cannot open '" + path.string() + "': " + api.strerror(opened), raster::ErrorKind::IO);
    check(opened);
    try {
        // Held to the limits every other format meets from its header, before
        // unpacking allocates for the samples.
        raster::require_decodable(s.data->sizes.width, s.data->sizes.height,
                                  raw_peak_bytes(s.data->sizes, s.data->idata.filters != 0));
    } catch (const raster::Error& e) {
        throw raster::Error(std::string(e.what()) + " '" + path.string() + "'", e.kind());
    }
    s.data->params.use_camera_wb = 1;
    s.data->params.output_bps = 8;
    s.data->params.no_auto_bright = 0;
    check(api.unpack(s.data));
    check(api.dcraw_process(s.data));
    int rc = LIBRAW_SUCCESS;
    s.image = api.make_mem_image(s.data, &rc);
    check(s.image ? rc : (rc != LIBRAW_SUCCESS ? rc : LIBRAW_UNSPECIFIED_ERROR));
    const libraw_processed_image_t& img = *s.image;
    if (img.type != LIBRAW_IMAGE_BITMAP || img.bits != 8 || (img.colors != 3 && img.colors != 1))
        throw raster::Error("cannot decode RAW file '" + path.string() + "': unexpected output layout");
    // The developed picture is all that is left to copy: LibRaw's stores go
    // before the picture's own store is made.
    api.recycle(s.data);
    raster::Image out(int(img.width), int(img.height), raster::Mode::RGB);
    const size_t pixels = size_t(img.width) * img.height;
    uint8_t* dst = out.row(0);
    if (img.colors == 3)
        std::memcpy(dst, img.data, pixels * 3);
    else
        for (size_t i = 0; i < pixels; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = img.data[i];
    out.info().format = "RAW";
    return out;
}

// Where the full picture lies in a decode of `decoded` pixels, as stored: a
// reducing decode at n/8 rounds each side up (as libjpeg does), so the full
// size times n/8 covers all but part of the last column and row.
cv::Rect2d stored_content(cv::Size decoded, const std::optional<raster::HeaderSize>& asked) {
    const cv::Rect2d whole(0, 0, decoded.width, decoded.height);
    if (!asked) return whole;
    const int64_t w = asked->turned ? asked->height : asked->width, h = asked->turned ? asked->width : asked->height;
    for (int n = 1; n < 8; ++n)
        if ((w * n + 7) / 8 == decoded.width && (h * n + 7) / 8 == decoded.height)
            return {0, 0, double(w) * n / 8, double(h) * n / 8};
    return whole;
}

// The stored `content` of a `stored`-sized picture, once turned upright by its EXIF orientation.
cv::Rect2d turned_content(const cv::Rect2d& c, cv::Size stored, int orientation) {
    const double rest_x = stored.width - c.width, rest_y = stored.height - c.height;
    switch (orientation) {
    case 2: return {rest_x, 0, c.width, c.height};                 // mirrored
    case 3: return {rest_x, rest_y, c.width, c.height};            // half a turn
    case 4: return {0, rest_y, c.width, c.height};                 // flipped
    case 5: return {0, 0, c.height, c.width};                      // transposed
    case 6: return {rest_y, 0, c.height, c.width};                 // a quarter clockwise: the bottom comes left
    case 7: return {rest_y, rest_x, c.height, c.width};            // transversed
    case 8: return {0, rest_x, c.height, c.width};                 // a quarter back: the right comes down
    default: return c;
    }
}

}  // namespace

raster::Image open_image(const std::filesystem::path& path) {
    if (is_raw(path)) return open_raw(path);
    return open_upright(path);
}

raster::Image open_upright(const std::filesystem::path& path) { return open_upright(path, raster::LeastSize{}); }

namespace {

// The EXIF orientation of a decoded picture (1 when it has none).
int orientation_of(const raster::Image& img) {
    return img.info().exif.empty() ? 1 : raster::exif_orientation(img.info().exif).value_or(1);
}

// The decoded picture turned as its EXIF orientation says, the orientation
// then gone from its EXIF and XMP.
raster::Image turned_upright(raster::Image img) {
    const int orientation = orientation_of(img);
    raster::Image out;
    switch (orientation) {
    case 2: out = raster::flip_left_right(img); break;
    case 3: out = raster::rotate180(img); break;
    case 4: out = raster::flip_top_bottom(img); break;
    case 5: out = raster::transpose(img); break;
    case 6: out = raster::rotate270(img); break;
    case 7: out = raster::transverse(img); break;
    case 8: out = raster::rotate90(img); break;
    default:
        // The decoder's pixels are already a private, fully decoded copy that no
        // file or other image shares, so they are handed over as they are.
        return img;
    }
    out.palette() = img.palette();
    out.info() = img.info();
    // The block now describes upright pixels: no turn left to make, their own
    // width and height, and no preview that still shows them turned.
    out.info().exif = raster::exif_changed(
        img.info().exif,
        {.drop_orientation = true, .size = std::array<int, 2>{out.width(), out.height()}, .drop_thumbnail = true});
    out.info().xmp = raster::xmp_without_orientation(img.info().xmp);
    return out;
}

}  // namespace

raster::Image open_upright(const std::filesystem::path& path, const raster::LeastSize& least) {
    cv::Rect2d content;
    return open_upright(path, least, content);
}

raster::Image open_upright(const std::filesystem::path& path, const raster::LeastSize& least, cv::Rect2d& content) {
    std::optional<raster::HeaderSize> asked;
    raster::LeastSize noted;
    if (least)
        noted = [&](const raster::HeaderSize& full) {
            asked = full;
            return least(full);
        };
    raster::Image img = raster::decode_file(path, noted);
    content = turned_content(stored_content(img.size(), asked), img.size(), orientation_of(img));
    return turned_upright(std::move(img));
}

raster::Image decode_upright(const std::string& bytes) { return turned_upright(raster::decode(bytes)); }

}  // namespace toolkit::imaging
