// One way to turn a finished picture into the bytes of a file: the page, the
// batch or the optimiser names the format and states how its output differs
// in the options; this is the only place that turns them into an encoder call.
#pragma once

#include "raster/codec.h"
#include "raster/image.h"
#include "save/formats.h"

#include <array>
#include <string>

namespace save::output {

// What shows where a picture is transparent and its output holds no alpha.
enum class UnderAlpha {
    White,        // composited onto white, as the picture looks on a page
    StoredColour  // the alpha is dropped and the colour stored under it shows
};

struct Options {
    int quality = 92;                            // JPEG and lossy WebP, 0..100
    UnderAlpha under_alpha = UnderAlpha::White;  // JPEG, and lossy WebP without alpha
    bool optimize = true;                        // JPEG: optimised Huffman tables; PNG: greatest compression effort
    bool png_colour = false;                     // PNG as RGBA when the picture has alpha, else RGB (a colour key
                                                 // kept), not its own layout
    bool webp_lossless = false;                  // at the encoder's middle effort, whatever the quality
    bool webp_alpha = true;                      // lossy WebP keeps the alpha channel (lossless always does)
    int webp_method = 4;                         // WebP effort 0..6
    bool keep_exif = false;                      // the EXIF kept_exif keeps; an ICC profile is always kept
    int dpi = 0;                                 // above 0: recorded in JPEG and PNG files
};

// Which EXIF an output keeps, for every page that keeps EXIF at all: the
// source's entries, except that no output ever says where the picture was
// taken (every GPS tag goes) and the size entries present state the size of
// the pixels written, `size`. `changes` are what the page's pixels need on top
// (an orientation made, a preview that no longer shows them). The block itself
// when nothing changes; nothing for a block that cannot be read.
std::string kept_exif(const std::string& exif, std::array<int, 2> size, raster::ExifChanges changes = {});

// The bytes of `img` as a file of `format` with `options`. Throws raster::Error.
std::string encode(const raster::Image& img, formats::Format format, const Options& options);

}  // namespace save::output
