// Portrait retouch: skin smoothed and toned, over the detected faces or the
// whole picture, with eyes and mouth optionally kept sharp and eyes brightened.
//
// Two engines: frequency separation on OpenCV (bilateral low-pass evened out,
// high-frequency detail kept), and a fallback from the raster layer's filters
// steered by a detail mask. The result is a new "RGBA" image carrying the
// input's alpha unchanged (or fully opaque).
#pragma once

#include "toolkit/detect.h"
#include "raster/image.h"

#include <optional>
#include <vector>

namespace toolkit::imaging {

// `strength` is clamped to 0..1. With `face_only`, only the faces receive the
// retouch (the whole picture when none is found); `precise` keeps eyes and mouth
// out of the smoothing and brightens the eyes.
raster::Image portrait_retouch(const raster::Image& image, double strength = 0.5, bool face_only = true,
                               bool precise = false);
// The same, finding faces with `detector`; `by_fallback`, when given, is set to
// whether the fallback detector looked for them.
raster::Image portrait_retouch(const raster::Image& image, double strength, bool face_only, bool precise,
                               toolkit::detect::DetectorCache& detector, bool* by_fallback = nullptr);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The whole RGB picture smoothed and toned: the OpenCV engine, else the fallback.
raster::Image retouch_core(const raster::Image& rgb, double strength);
// The OpenCV engine; nothing when OpenCV is switched off.
std::optional<raster::Image> retouch_cv(const raster::Image& rgb, double strength);
// "L" band: 255 on detail (edges, eyes, hair), 0 on flat skin.
raster::Image detail_mask(const raster::Image& rgb);
// The eyes of `faces` brightened through soft ellipses.
raster::Image eye_brighten(const raster::Image& rgb, const std::vector<toolkit::detect::FaceRecord>& faces);
// The feathered "L" mask of where the retouch shows, for a width x height picture.
// With `precise` the eyes and the lips are held out of it through soft
// ellipses placed and sized from each face's landmarks (the lips from their
// marked corners, else from the mouth point and the eye distance), which the
// face's feather does not fill.
raster::Image face_mask(int width, int height, const std::vector<toolkit::detect::FaceRecord>& faces, bool precise);
// Blur radii of the face mask and of the eye mask for a width x height picture.
int face_feather(int width, int height);
int eye_mask_blur(int width, int height);

}  // namespace detail

}  // namespace toolkit::imaging
