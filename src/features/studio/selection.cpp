/*
 * Builds the grey masks that limit where a result shows, and blends a result through one. A mask
 * comes from a drawn outline, from colour likeness to a clicked pixel, or from a mask supplied by
 * the caller, and each is blurred last so its edge fades.
 */
#include "features/studio/selection.h"

#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/parallel.h"
#include "raster/resample.h"

#include <cmath>

namespace features::studio {

raster::Image lasso_mask(const std::vector<PointF>& pts, int w, int h) {
    raster::Image mask(w, h, raster::Mode::L);
    std::vector<raster::Point> poly;
    poly.reserve(pts.size());
    for (const PointF& p : pts) poly.push_back({p.x, p.y});
    raster::Draw(mask).polygon(poly, raster::Color::grey(255));
    return raster::gaussian_blur(mask, 1.5);
}

raster::Image wand_mask(const raster::Image& rgba, int ix, int iy, double tol) {
    // The loops below step four bytes per pixel, so other modes are converted first.
    const raster::Image rgb = rgba.mode() == raster::Mode::RGBA ? rgba : raster::convert(rgba, raster::Mode::RGBA);
    const int w = rgb.width(), h = rgb.height();
    const uint8_t* c = rgb.row(iy) + 4 * ix;
    const int cr = c[0], cg = c[1], cb = c[2];
    // sqrt(d2) < tol exactly: the smallest squared distance that is not below tol.
    int64_t limit = std::max<int64_t>(0, int64_t(std::floor(tol * tol)) - 2);
    while (std::sqrt(double(limit)) < tol) ++limit;
    raster::Image mask(w, h, raster::Mode::L);
    // Each worker writes only the mask rows of its own range and just reads the picture, so no
    // locking is needed.
    raster::parallel_for(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* s = rgb.row(y);
            uint8_t* m = mask.row(y);
            for (int x = 0; x < w; ++x, s += 4) {
                const int dr = s[0] - cr, dg = s[1] - cg, db = s[2] - cb;
                // Comparing integers avoids a root per pixel. With tol 25 the limit settles at
                // 625: a squared distance of 624 is selected, 625 is not.
                m[x] = int64_t(dr * dr + dg * dg + db * db) < limit ? 255 : 0;
            }
        }
    });
    return raster::gaussian_blur(mask, 1.0);
}

raster::Image fit_mask(const raster::Image& mask, int w, int h) {
    raster::Image m = mask.mode() == raster::Mode::L ? mask : raster::convert(mask, raster::Mode::L);
    // Resizing comes before the blur, so the blur radius is measured in pixels of the target size.
    if (m.width() != w || m.height() != h) m = raster::resize(m, w, h, raster::Filter::Bicubic);
    return raster::gaussian_blur(m, 1.0);
}

raster::Image blend_through_mask(const raster::Image& result, const raster::Image& current, const raster::Image& mask) {
    return raster::composite(result, current, mask);
}

}  // namespace features::studio
