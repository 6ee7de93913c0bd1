// Conversions between raster images and Qt's QImage / QPixmap, for the pages
// (clipboard, drops, screen grabs in; previews and icons out). The QImage
// functions run on any thread; the pixmap functions must run on the GUI
// thread, as Qt requires for QPixmap.
#pragma once

#include "raster/image.h"

#include <QImage>
#include <QPixmap>
#include <QSize>

#include <string>
#include <vector>

namespace toolkit::imaging {

// Any non-null QImage to a new "RGBA" image (premultiplied sources are un-premultiplied),
// carrying its colour space as the profile when that is not sRGB.
raster::Image qimage_to_pil(const QImage& qimg);

// Any image as a straight-alpha RGBA8888 QImage of its own pixels: later
// changes to `pil` never reach it. The pictures made for the screen here (this,
// the pixmaps and the icons) are in sRGB: a picture with another embedded
// colour profile is converted to it.
QImage pil_to_qimage(const raster::Image& pil);

// The picture's pixels in sRGB as "RGBA", carrying the sRGB profile, which
// says so; a picture without a profile is taken to be sRGB already.
raster::Image to_srgb(const raster::Image& pil);

// Pictures to be combined into one, in one colour space, and the profile the
// combined picture is to carry: the pictures as they are and their profile
// when they all carry the same one (or none); otherwise each converted to
// sRGB as "RGBA", and the sRGB profile, which says so.
struct OneColourSpace {
    std::vector<raster::Image> pictures;
    std::string icc;
};
OneColourSpace in_one_colour_space(const std::vector<raster::Image>& pictures);

// Any image to a pixmap with an alpha channel, fully opaque pictures included.
QPixmap pil_to_qpixmap(const raster::Image& pil);

// The same pixels as pil_to_qpixmap; kept for the live canvases that name it.
QPixmap pil_to_qpixmap_fast(const raster::Image& pil);

// What an icon of `box` device pixels shows of `pil`: the picture fitted
// inside the box with its aspect kept and scaled smoothly, exactly as QIcon
// scales a full-size pixmap when it paints; a picture that fits is kept as it
// is. Holding this in place of the full pixmap looks the same on screen.
QImage icon_image(const raster::Image& pil, QSize box);

// icon_image as a pixmap with an alpha channel, like pil_to_qpixmap's.
QPixmap icon_pixmap(const raster::Image& pil, QSize box);

}  // namespace toolkit::imaging
