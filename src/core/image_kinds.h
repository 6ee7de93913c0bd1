// The kinds of files the pages take in (pictures, the videos of the GIF page
// and the colour tables of the filter dialog): which file-name extensions each
// accepts and the filter its file dialog shows. A picture kind lists formats
// of the one format table (raster/formats.h), which holds their extensions.
// The pages differ on
// purpose (the optimiser skips GIF, a watermark is a flat picture, the viewer
// also browses TIFF and camera RAW), so each difference is a row of the one
// table in image_kinds.cpp rather than a list of its own in every page.
#pragma once

#include <QString>

#include <set>
#include <string>
#include <string_view>

namespace core::image_kinds {

// Lower-case extensions with their dot, as file-name rules yield them.
using ExtensionSet = std::set<std::string, std::less<>>;

enum class Kind {
    // The pictures most pages open, list and save as numbered files.
    Picture,
    // The one picture the AI cut-out and palette pages work on (the same
    // files as Picture, their dialog lists PNG first).
    OnePicture,
    // What the PNG/JPEG optimiser rewrites (no GIF).
    Optimizable,
    // The portraits the ID-photo page opens and takes from a drop (no GIF).
    Portrait,
    // A watermark picture where only PNG and JPEG are offered.
    Watermark,
    // A watermark picture where BMP and GIF are offered as well.
    WatermarkPicture,
    // The collage's watermark logo: PNG, JPEG and WebP.
    Logo,
    // Camera RAW files, opened through LibRaw.
    CameraRaw,
    // What the viewer browses: the usual formats, TIFF and camera RAW.
    Viewable,
    // The videos the GIF page converts.
    Video,
    // The 3D colour tables (.cube) the filter dialog loads.
    CubeLut,
};

// The extensions a kind accepts.
const ExtensionSet& extensions(Kind kind);

// Whether `ext` (lower case, with its dot) is one the kind accepts.
bool accepts(Kind kind, std::string_view ext);

// The exact filter the kind's file dialog shows: the lower-case patterns, then
// the same in upper case, so that a dialog matching case-sensitively still
// shows "IMG_0001.JPG", e.g. "이미지 (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)";
// empty for a kind no dialog offers.
const QString& dialog_filter(Kind kind);

}  // namespace core::image_kinds
