// Pictures inserted into the studio that float above the working picture
// until they are merged: their records in stacking order (first drawn first),
// the active one, the hit test, and the merged copy. Geometry in working-image
// pixels; `angle` turns clockwise on screen.
#pragma once

#include "raster/image.h"

#include <QPixmap>

#include <optional>
#include <string_view>
#include <vector>

namespace features::studio {

struct InsertedObject {
    raster::Image img;  // "RGBA" at its own size; never changed
    QPixmap pix;        // the display copy drawn by the canvas
    double cx = 0, cy = 0;
    double scale = 1.0;
    double opacity = 1.0;
    int angle = 0;
};

class ObjectStack {
public:
    // Adds `img` on top, centred on a W x H picture, its longer side 40 % of
    // the picture's shorter one (never below a scale of 0.05); it is active.
    void insert(const raster::Image& img, int W, int H);
    InsertedObject* active();
    const InsertedObject* active() const;
    std::optional<size_t> active_index() const { return _active; }
    void set_active(std::optional<size_t> i) { _active = i && *i < _objects.size() ? i : std::nullopt; }
    // "scale", "opacity" or "angle" of the active object; false without one.
    bool set_active_prop(std::string_view key, double val);
    // Swaps the active object with its neighbour toward the top (+1) or the
    // bottom (-1); false when there is none there.
    bool order(int delta);
    // Removes the active object; the top one becomes active. False without one.
    bool remove_active();
    // The topmost object whose unrotated scaled box (edges included) holds the point.
    std::optional<size_t> at(double ix, double iy) const;
    // `base` with every object merged in, bottom first.
    raster::Image flatten_copy(const raster::Image& base) const;
    void clear();

    bool empty() const { return _objects.empty(); }
    size_t size() const { return _objects.size(); }
    const std::vector<InsertedObject>& objects() const { return _objects; }

private:
    std::vector<InsertedObject> _objects;
    std::optional<size_t> _active;
};

}  // namespace features::studio
