// TIFF through libtiff. Common layouts are read sample for sample into the
// matching mode; everything else (tiles, JPEG-in-TIFF, odd depths) through
// libtiff's RGBA reader. Written as uncompressed strips with straight alpha.
#include "raster/codec_internal.h"
#include "raster/convert.h"
#include "raster/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include <tiffio.h>

namespace raster::codec_detail {

namespace {

// One memory stream for reading (`in`) or writing (`out`).
struct Stream {
    const std::string* in = nullptr;
    std::string* out = nullptr;
    toff_t pos = 0;
    std::string error;
    size_t size() const { return in ? in->size() : out->size(); }
};

tsize_t stream_read(thandle_t h, tdata_t buf, tsize_t size) {
    auto* s = static_cast<Stream*>(h);
    if (!s->in || s->pos >= s->in->size()) return 0;
    const size_t n = std::min(size_t(size), s->in->size() - size_t(s->pos));
    std::memcpy(buf, s->in->data() + s->pos, n);
    s->pos += n;
    return tsize_t(n);
}
tsize_t stream_write(thandle_t h, tdata_t buf, tsize_t size) {
    auto* s = static_cast<Stream*>(h);
    if (!s->out) return -1;
    if (s->pos + toff_t(size) > s->out->size()) s->out->resize(size_t(s->pos) + size_t(size));
    std::memcpy(s->out->data() + s->pos, buf, size_t(size));
    s->pos += toff_t(size);
    return size;
}
toff_t stream_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Stream*>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : toff_t(s->size());
    s->pos = base + off;
    return s->pos;
}
int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t h) { return toff_t(static_cast<Stream*>(h)->size()); }
int stream_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void stream_unmap(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* s = static_cast<Stream*>(user);
    if (s->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        s->error = std::string(module ? module : "") + ": " + buf;
    }
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_stream(Stream& s, const char* mode) {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o, on_error, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(o, on_warning, &s);
    // No buffer libtiff sizes from the file (strips, tiles, tag arrays) may
    // take more than half of the decode budget; the checks below keep the
    // usual ones far smaller.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(MAX_DECODE_BYTES / 2));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &s, stream_read, stream_write, stream_seek, stream_close,
                                  stream_size, stream_map, stream_unmap, o);
    TIFFOpenOptionsFree(o);
    return tif;
}

struct TiffFile {
    TIFF* tif = nullptr;
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
};

}  // namespace

namespace {

template <class T>
T field(TIFF* tif, ttag_t tag, T fallback) {
    T v = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &v) ? v : fallback;
}

// Reads through libtiff's RGBA interface, with the orientation tag neutralised
// so that the picture's own orientation is applied once, by the caller.
Image read_rgba(TIFF* tif, uint32_t w, uint32_t h, bool alpha, Stream& s) {
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    cv::Mat abgr(int(h), int(w), CV_8UC4);
    // Stopping at the first damaged strip or tile: a picture with holes is not the picture.
    if (!TIFFReadRGBAImageOriented(tif, w, h, abgr.ptr<uint32_t>(0), ORIENTATION_TOPLEFT, 1))
        throw Error("damaged TIFF file: " + s.error);
    // Packed as ABGR words: in memory on a little-endian machine R, G, B, A.
    Image rgba(std::move(abgr), Mode::RGBA);
    if (!alpha) return convert(rgba, Mode::RGB);
    // The RGBA reader premultiplies; take the alpha back out.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* p = rgba.row(int(y));
        for (uint32_t x = 0; x < w; ++x, p += 4)
            if (p[3] != 0 && p[3] != 255)
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min(255, (p[k] * 255 + p[3] / 2) / p[3]));
    }
    return rgba;
}

}  // namespace

Image decode_tiff(const std::string& bytes) {
    Stream s;
    s.in = &bytes;
    TiffFile f;
    f.tif = open_stream(s, "rm");
    if (!f.tif) throw Error("damaged TIFF file: " + s.error);
    TIFF* tif = f.tif;
    const uint32_t w = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0), h = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    check_size(w, h);
    const uint16_t bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t spp = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t photometric = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint16_t planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const bool has_alpha = extra_count > 0;
    const bool associated = has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;

    // The layouts read sample for sample: contiguous strips, whatever their
    // orientation. The rows come as they are stored, as the RGBA reader below
    // hands them over too, and the caller turns them once by the orientation
    // the file's EXIF states; the picture keeps its own mode.
    std::optional<Mode> mode;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (!TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && !associated) {
        if (grey && spp == 1 && bits == 1) mode = Mode::One;
        else if (grey && spp == 1 && bits == 8) mode = Mode::L;
        else if (photometric == PHOTOMETRIC_MINISBLACK && spp == 1 && bits == 16) mode = Mode::I16;
        else if (grey && spp == 2 && bits == 8 && has_alpha) mode = Mode::LA;
        else if (photometric == PHOTOMETRIC_RGB && spp == 3 && bits == 8) mode = Mode::RGB;
        else if (photometric == PHOTOMETRIC_RGB && spp == 4 && bits == 8 && has_alpha) mode = Mode::RGBA;
        else if (photometric == PHOTOMETRIC_PALETTE && spp == 1 && bits == 8) mode = Mode::P;
        else if (photometric == PHOTOMETRIC_SEPARATED && spp == 4 && bits == 8 &&
                 field<uint16_t>(tif, TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK)
            mode = Mode::CMYK;
    }

    // A strip or tile is read whole into a buffer of its own. One far larger
    // than the picture it belongs to is a hostile file, not a layout.
    const int64_t rgba_bytes = int64_t(w) * h * 4;
    const int64_t block = TIFFIsTiled(tif) ? int64_t(TIFFTileSize64(tif)) : int64_t(TIFFStripSize64(tif));
    if (block <= 0 && !mode) throw Error("damaged TIFF file: " + s.error);
    if (block > std::max<int64_t>(4 * rgba_bytes, int64_t(16) << 20))
        throw Error("damaged TIFF file: strips or tiles larger than the picture");

    Image out;
    if (!mode) {
        char why[1024] = {};
        if (!TIFFRGBAImageOK(tif, why)) throw Error(std::string("unsupported TIFF layout: ") + why);
        // The RGBA store, the buffer of one block and the copy without alpha.
        check_budget(rgba_bytes + block + (has_alpha ? 0 : int64_t(w) * h * 3));
        out = read_rgba(tif, w, h, has_alpha, s);
    } else {
        const int64_t pixel = CV_ELEM_SIZE(mode_cv_type(*mode));
        check_budget(int64_t(w) * h * pixel + int64_t(TIFFScanlineSize64(tif)) + block);
        out = Image(int(w), int(h), *mode);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
        const size_t row_bytes = out.mat().step[0];
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* dst = out.row(int(y));
            if (*mode == Mode::One) {
                if (TIFFReadScanline(tif, line.data(), y, 0) < 0) throw Error("damaged TIFF file: " + s.error);
                const bool white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
                for (uint32_t x = 0; x < w; ++x) {
                    const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
                    dst[x] = set != white_is_zero ? 255 : 0;
                }
                continue;
            }
            if (line.size() < row_bytes) throw Error("damaged TIFF file");
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) throw Error("damaged TIFF file: " + s.error);
            std::memcpy(dst, line.data(), row_bytes);
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (size_t i = 0; i < row_bytes; i += size_t(out.channels())) dst[i] = uint8_t(255 - dst[i]);
        }
        if (*mode == Mode::P) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) throw Error("damaged TIFF file: no colour map");
            for (int i = 0; i < 256; ++i)
                out.palette().insert(out.palette().end(), {uint8_t(r[i] >> 8), uint8_t(g[i] >> 8), uint8_t(b[i] >> 8)});
        }
    }

    Info& info = out.info();
    uint32_t icc_len = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc && icc_len)
        info.icc.assign(static_cast<const char*>(icc), icc_len);
    float xres = 0, yres = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && xres > 0 &&
        yres > 0) {
        const uint16_t unit = field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        if (unit != RESUNIT_NONE) info.dpi = std::array<double, 2>{xres * k, yres * k};
    }
    info.frames = std::max<int>(1, TIFFNumberOfDirectories(tif));
    info.format = formats::codec(formats::Format::Tiff);
    read_metadata_exiv2(bytes, info);
    return out;
}

std::string encode_tiff(const Image& src, const EncodeOptions& opts) {
    Image img = src;
    switch (src.mode()) {
    case Mode::L:
    case Mode::LA:
    case Mode::RGB:
    case Mode::RGBA:
    case Mode::P:
    case Mode::One:
    case Mode::I16:
    case Mode::CMYK: break;
    default: img = convert(src, Mode::L); break;
    }
    const Mode mode = img.mode();
    std::string out;
    Stream sink;
    sink.out = &out;
    TiffFile f;
    f.tif = open_stream(sink, "w");
    if (!f.tif) throw Error("cannot write TIFF: " + sink.error);
    TIFF* tif = f.tif;
    const int channels = img.channels();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(mode == Mode::One ? 1 : mode == Mode::I16 ? 16 : 8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (mode == Mode::RGB || mode == Mode::RGBA) photometric = PHOTOMETRIC_RGB;
    else if (mode == Mode::P) photometric = PHOTOMETRIC_PALETTE;
    else if (mode == Mode::CMYK) photometric = PHOTOMETRIC_SEPARATED;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (mode_has_alpha(mode)) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    if (mode == Mode::P) {
        for (int i = 0; i < std::min(256, img.palette_size()); ++i) {
            const uint8_t* p = img.palette().data() + 3 * i;
            red[size_t(i)] = uint16_t(p[0] * 257), green[size_t(i)] = uint16_t(p[1] * 257), blue[size_t(i)] = uint16_t(p[2] * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (opts.dpi) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float((*opts.dpi)[0]));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float((*opts.dpi)[1]));
    }
    if (opts.write_icc && !img.info().icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(img.info().icc.size()), img.info().icc.data());
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    // libtiff may change the row it is given (the predictor differences it in
    // place), and the image's rows may be shared with other images: every row
    // goes through a scratch buffer of our own.
    const size_t row_bytes = size_t(img.width()) * img.view().elemSize();
    std::vector<uint8_t> scratch(mode == Mode::One ? size_t(img.width() + 7) / 8 : row_bytes);
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t* p = std::as_const(img).row(y);
        if (mode == Mode::One) {
            std::fill(scratch.begin(), scratch.end(), uint8_t(0));
            for (int x = 0; x < img.width(); ++x)
                if (p[x] > 127) scratch[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        } else {
            std::copy(p, p + row_bytes, scratch.begin());
        }
        if (TIFFWriteScanline(tif, scratch.data(), uint32_t(y), 0) < 0)
            throw Error("cannot write TIFF: " + sink.error);
    }
    TIFF* done = f.tif;
    f.tif = nullptr;
    TIFFClose(done);
    return out;
}

}  // namespace raster::codec_detail
