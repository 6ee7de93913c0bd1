// Conversions between raster images and Qt's QImage / QPixmap, for the pages
// (clipboard, drops, screen grabs in; previews out). The pixmap functions must
// run on the GUI thread, as Qt requires for QPixmap.
#pragma once

#include "raster/image.h"

#include <QImage>
#include <QPixmap>

namespace features::imaging {

// Any non-null QImage to a new "RGBA" image (premultiplied sources are un-premultiplied).
raster::Image qimage_to_pil(const QImage& qimg);

// Any image to a pixmap with an alpha channel, through an in-memory PNG.
QPixmap pil_to_qpixmap(const raster::Image& pil);

// The same pixels as pil_to_qpixmap without encoding, for live canvases.
QPixmap pil_to_qpixmap_fast(const raster::Image& pil);

}  // namespace features::imaging
