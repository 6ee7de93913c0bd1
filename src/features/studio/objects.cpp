/*
 * Keeps a stack of floating pictures and draws them into a copy of the working picture on request.
 * The position in the vector is the stacking order, and one optional index marks the active entry,
 * so code that reorders or removes entries must move that index too. The hit test and the merge
 * read the same centre and scale, but only the merge applies angle and opacity.
 */
#include "features/studio/objects.h"

#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "toolkit/imaging_qt.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace features::studio {

void ObjectStack::insert(const raster::Image& img, int W, int H) {
    InsertedObject o;
    o.img = raster::convert(img, raster::Mode::RGBA);
    o.pix = toolkit::imaging::pil_to_qpixmap_fast(img);
    o.cx = W / 2.0;
    o.cy = H / 2.0;
    // A 640 x 400 insert on a 1000 x 800 picture gets 800 * 0.4 / 640 = 0.5 and so shows 320 wide.
    const double fit = std::min(W, H) * 0.4 / std::max(img.width(), img.height());
    o.scale = std::max(0.05, fit);
    _objects.push_back(std::move(o));
    _active = _objects.size() - 1;
}

InsertedObject* ObjectStack::active() { return _active && *_active < _objects.size() ? &_objects[*_active] : nullptr; }

const InsertedObject* ObjectStack::active() const {
    return _active && *_active < _objects.size() ? &_objects[*_active] : nullptr;
}

bool ObjectStack::set_active_prop(std::string_view key, double val) {
    InsertedObject* o = active();
    if (!o) return false;
    if (key == "scale")
        o->scale = val;
    else if (key == "opacity")
        o->opacity = val;
    else if (key == "angle")
        o->angle = int(val);
    else
        return false;
    return true;
}

bool ObjectStack::order(int delta) {
    if (!_active) return false;
    const long j = long(*_active) + delta;
    if (j < 0 || j >= long(_objects.size())) return false;
    std::swap(_objects[*_active], _objects[size_t(j)]);
    // The index follows the object to its new slot, so repeated calls keep moving the same one.
    _active = size_t(j);
    return true;
}

bool ObjectStack::remove_active() {
    if (!_active || *_active >= _objects.size()) return false;
    _objects.erase(_objects.begin() + long(*_active));
    // The old index may now point past the end or at another object, so it is set afresh, or
    // cleared when nothing is left.
    _active = _objects.empty() ? std::nullopt : std::optional<size_t>(_objects.size() - 1);
    return true;
}

std::optional<size_t> ObjectStack::at(double ix, double iy) const {
    // Walks down from the last entry, which is drawn last and lies on top. The test k-- > 0 ends
    // the unsigned countdown before it wraps.
    for (size_t k = _objects.size(); k-- > 0;) {
        const InsertedObject& o = _objects[k];
        const double hw = o.img.width() * o.scale / 2, hh = o.img.height() * o.scale / 2;
        if (std::abs(ix - o.cx) <= hw && std::abs(iy - o.cy) <= hh) return k;
    }
    return std::nullopt;
}

raster::Image ObjectStack::flatten_copy(const raster::Image& picture) const {
    raster::Image base = raster::convert(picture, raster::Mode::RGBA);
    for (const InsertedObject& o : _objects) {
        const int w = std::max(1, int(o.img.width() * o.scale)), h = std::max(1, int(o.img.height() * o.scale));
        raster::Image ob = raster::resize(o.img, w, h, raster::Filter::Lanczos);
        // Clockwise on screen is a negative turn for the raster layer.
        if (o.angle != 0) ob = raster::rotate(ob, -o.angle, raster::Filter::Bicubic, true);
        // Only alpha is scaled, through a table built once per object; at opacity 0.5 an alpha of
        // 255 becomes 127.
        if (o.opacity < 1.0) {
            uint8_t table[256];
            for (int a = 0; a < 256; ++a) table[a] = uint8_t(int(a * o.opacity));
            for (int y = 0; y < ob.height(); ++y) {
                uint8_t* p = ob.row(y);
                for (int x = 0; x < ob.width(); ++x) p[4 * x + 3] = table[p[4 * x + 3]];
            }
        }
        // The corner is truncated toward zero (-25.7 gives -25); composited
        // straight onto the picture, which equals a cleared layer over it.
        const int x = int(o.cx - ob.width() / 2.0), y = int(o.cy - ob.height() / 2.0);
        raster::alpha_composite_at(base, ob, x, y);
    }
    return base;
}

void ObjectStack::clear() {
    _objects.clear();
    _active.reset();
}

}  // namespace features::studio
