#include "toolkit/imaging_open.h"

#include "core/paths.h"
#include "platform/system.h"
#include "raster/codec.h"
#include "raster/geometry.h"

#include <libraw/libraw.h>

#include <cstring>
#include <mutex>

namespace toolkit::imaging {

const core::image_kinds::ExtensionSet& RAW_EXT = core::image_kinds::extensions(core::image_kinds::Kind::CameraRaw);

bool is_raw(const std::filesystem::path& path) { return RAW_EXT.count(core::paths::extension_of(path)) > 0; }

namespace {

// LibRaw's C interface, looked up when the first RAW file is opened so that
// start-up and ordinary pictures never load the library.
struct LibRawApi {
    libraw_data_t* (*init)(unsigned int) = nullptr;
    int (*open_buffer)(libraw_data_t*, void*, size_t) = nullptr;
    int (*unpack)(libraw_data_t*) = nullptr;
    int (*dcraw_process)(libraw_data_t*) = nullptr;
    libraw_processed_image_t* (*make_mem_image)(libraw_data_t*, int*) = nullptr;
    void (*clear_mem)(libraw_processed_image_t*) = nullptr;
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
        bind(api.open_buffer, "libraw_open_buffer");
        bind(api.unpack, "libraw_unpack");
        bind(api.dcraw_process, "libraw_dcraw_process");
        bind(api.make_mem_image, "libraw_dcraw_make_mem_image");
        bind(api.clear_mem, "libraw_dcraw_clear_mem");
        bind(api.close, "libraw_close");
        bind(api.strerror, "libraw_strerror");
        if (!ok && api.failure.empty()) api.failure = "LibRaw lacks the functions this program needs";
    });
    if (!api.failure.empty()) throw raster::Error(api.failure);
    return api;
}

raster::Image open_raw(const std::filesystem::path& path) {
    const LibRawApi& api = libraw();
    raster::require_regular_file(path);
    std::string bytes = raster::read_file(path);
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
    check(api.open_buffer(s.data, bytes.data(), bytes.size()));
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

}  // namespace

raster::Image open_image(const std::filesystem::path& path) {
    if (is_raw(path)) return open_raw(path);
    return open_upright(path);
}

raster::Image open_upright(const std::filesystem::path& path) { return open_upright(path, raster::LeastSize{}); }

namespace {

// The decoded picture turned as its EXIF orientation says, the orientation
// then gone from its EXIF and XMP.
raster::Image turned_upright(raster::Image img) {
    const int orientation = img.info().exif.empty() ? 1 : raster::exif_orientation(img.info().exif).value_or(1);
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
    return turned_upright(raster::decode_file(path, least));
}

raster::Image decode_upright(const std::string& bytes) { return turned_upright(raster::decode(bytes)); }

}  // namespace toolkit::imaging
