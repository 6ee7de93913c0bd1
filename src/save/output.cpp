#include "save/output.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/enhance.h"

namespace save::output {

namespace {

using formats::Format;
using raster::Mode;

// libwebp reads the quality of a lossless picture as its compression effort;
// the pages' quality is a lossy setting and leaves lossless output alone.
constexpr int LOSSLESS_EFFORT = 75;

raster::Image without_alpha(const raster::Image& img, UnderAlpha rule) {
    if (rule == UnderAlpha::White) return raster::flatten(img, raster::Color(255, 255, 255));
    // The colour stored under a colour key shows, as the colour under an alpha does.
    raster::Image out = raster::convert(img, Mode::RGB);
    out.info().transparency.reset();
    return out;
}

// Whether `img` in colour needs an alpha band: a colour key carries over to
// "RGB" (a grey key k as the colour (k, k, k)), a palette's transparency does not.
bool has_alpha(const raster::Image& img) {
    return img.mode() == Mode::RGBA || img.mode() == Mode::LA || (img.mode() == Mode::P && img.has_transparency());
}

// An opaque picture without its alpha band: the same pixels in a smaller
// file, with a quarter (grey: half) fewer bytes to deflate.
raster::Image without_opaque_alpha(const raster::Image& img) {
    if ((img.mode() == Mode::RGBA || img.mode() == Mode::LA) && raster::fully_opaque(img))
        return raster::convert(img, img.mode() == Mode::RGBA ? Mode::RGB : Mode::L);
    return img;
}

}  // namespace

std::string kept_exif(const std::string& exif, std::array<int, 2> size, raster::ExifChanges changes) {
    // A block that cannot be read cannot be shown to hold no location: none is kept.
    if (exif.empty() || !raster::exif_readable(exif)) return {};
    changes.size = size;
    changes.drop_gps = true;
    return raster::exif_changed(exif, changes);
}

std::string encode(const raster::Image& picture, Format format, const Options& options) {
    raster::Image img = picture;  // shares the pixels; only its metadata may differ
    if (options.keep_exif) img.info().exif = kept_exif(img.info().exif, {img.width(), img.height()});
    raster::EncodeOptions opts{
        .format = std::string(formats::row(format).codec), .quality = options.quality, .write_exif = options.keep_exif};
    if (options.dpi > 0 && format != Format::Webp)
        opts.dpi = std::array<double, 2>{double(options.dpi), double(options.dpi)};
    switch (format) {
    case Format::Jpeg:
        opts.optimize = options.optimize;
        return raster::encode(without_alpha(img, options.under_alpha), opts);
    case Format::Png: {
        opts.optimize = options.optimize;
        const raster::Image stored = without_opaque_alpha(img);
        if (!options.png_colour) return raster::encode(stored, opts);
        return raster::encode(raster::convert(stored, has_alpha(stored) ? Mode::RGBA : Mode::RGB), opts);
    }
    case Format::Webp:
        opts.lossless = options.webp_lossless;
        if (options.webp_lossless) opts.quality = LOSSLESS_EFFORT;
        opts.method = options.webp_method;
        if (options.webp_lossless || options.webp_alpha) return raster::encode(img, opts);
        return raster::encode(without_alpha(img, options.under_alpha), opts);
    case Format::Gif:
    case Format::Bmp:
    case Format::Tiff: break;  // read, never written by a page
    }
    throw raster::Error("unknown output format");
}

}  // namespace save::output
