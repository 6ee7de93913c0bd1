/*
 * Builds a one-channel, 8-bit TIFF with libtiff, setting its tags first and then filling and
 * writing one row buffer after another.
 */
#include "support/grey_tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace testutil {

void write_grey_tiff(const std::filesystem::path& path, uint32_t w, uint32_t h, int orientation, int compression,
                     const std::function<uint8_t(uint32_t, uint32_t)>& fn, bool big) {
    TIFF* t = TIFFOpen(path.c_str(), big ? "w8" : "w");
    // ASSERT_NE returns from this void function, so the calls below get a valid handle, but the
    // caller itself runs on.
    ASSERT_NE(t, nullptr) << path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    // TIFFDefaultStripSize works from the row size, so width, depth and samples must be set before
    // it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) row[x] = fn(x, y);
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

}  // namespace testutil
