/*
 * Turns pointer moves into dabs and sends each dab to the engine call of the chosen tool.
 * stroke_dabs places the centres and records the motion between them, apply_dab picks the call and
 * scales its arguments, and dab_reach gives the box a dab may change. The engine is passed in
 * through an interface, so the dispatch does not depend on the real brushes. Nothing here keeps
 * state between calls; the caller holds the last point and the clone source.
 */
#include "features/studio/strokes.h"

#include "engines/brush/brushes.h"
#include "engines/geometry/liquify.h"

#include <cmath>

namespace features::studio {

namespace {

namespace B = engines::brush;

// Plain forwarding to the brush and liquify functions. It holds no data, so one shared instance
// serves all callers.
class RealEngine final : public DabEngine {
public:
    void heal(raster::Image& img, double x, double y, double r, double s) override { B::heal(img, x, y, r, s); }
    void clone(raster::Image& img, double x, double y, double sx, double sy, double r, double s) override {
        B::clone(img, x, y, sx, sy, r, s);
    }
    void dodge(raster::Image& img, double x, double y, double r, double s) override { B::dodge(img, x, y, r, s); }
    void burn(raster::Image& img, double x, double y, double r, double s) override { B::burn(img, x, y, r, s); }
    void blur(raster::Image& img, double x, double y, double r, double s) override { B::blur(img, x, y, r, s); }
    void sharpen(raster::Image& img, double x, double y, double r, double s) override { B::sharpen(img, x, y, r, s); }
    void mosaic(raster::Image& img, double x, double y, double r, int block) override {
        B::mosaic(img, x, y, r, block);
    }
    void red_eye(raster::Image& img, double x, double y, double r, double s) override { B::red_eye(img, x, y, r, s); }
    void paint(raster::Image& img, double x, double y, double r, raster::Color color, double s) override {
        B::paint(img, x, y, r, color, s);
    }
    void erase(raster::Image& img, double x, double y, double r, double s) override { B::erase(img, x, y, r, s); }
    void push(raster::Image& img, double x, double y, double dx, double dy, double r, double s) override {
        engines::geometry::liquify::push(img, x, y, dx, dy, r, s);
    }
    void bloat(raster::Image& img, double x, double y, double r, double s) override { engines::geometry::liquify::bloat(img, x, y, r, s); }
    void pucker(raster::Image& img, double x, double y, double r, double s) override {
        engines::geometry::liquify::pucker(img, x, y, r, s);
    }
    void twirl(raster::Image& img, double x, double y, double r, double s) override { engines::geometry::liquify::twirl(img, x, y, r, s); }
};

}  // namespace

DabEngine& real_engine() {
    static RealEngine engine;
    return engine;
}

std::vector<Dab> stroke_dabs(std::optional<PointF> last, PointF to, double r) {
    if (!last) return {{to.x, to.y, 0.0, 0.0}};
    const double lx = last->x, ly = last->y;
    const double dist = std::hypot(to.x - lx, to.y - ly);
    // The floor of one pixel keeps tiny brushes from laying several dabs within a pixel.
    const double step = std::max(1.0, 0.4 * r);
    const int n = static_cast<int>(dist / step);
    // Also covers a pointer that did not move, which would otherwise divide by zero below.
    if (n == 0) return {{to.x, to.y, to.x - lx, to.y - ly}};
    // With r = 20 the step is 8, so a 30 pixel move gives n = 3 and dabs at 10, 20 and 30, each
    // carrying a motion of 10. Truncating n makes the spacing equal to the step or wider.
    const double ddx = (to.x - lx) / n, ddy = (to.y - ly) / n;
    std::vector<Dab> dabs;
    dabs.reserve(size_t(n));
    for (int k = 1; k <= n; ++k) {
        const double t = double(k) / n;
        dabs.push_back({lx + (to.x - lx) * t, ly + (to.y - ly) * t, ddx, ddy});
    }
    return dabs;
}

void apply_dab(DabEngine& e, raster::Image& img, const BrushSettings& st, const CloneState& clone, const Dab& d) {
    const double r = brush_radius(st.size), s = st.strength;
    switch (st.tool) {
    case Tool::Heal:
        return e.heal(img, d.x, d.y, r, s);
    case Tool::Clone:
        // Both points are needed: the source for where to read, the anchor for how far the brush
        // has gone since the stroke began.
        if (!clone.src || !clone.anchor) return;
        // With the source at (100, 50) and the anchor at (200, 80), a dab at (210, 80) reads from
        // (110, 50).
        return e.clone(img, d.x, d.y, clone.src->x + (d.x - clone.anchor->x), clone.src->y + (d.y - clone.anchor->y),
                       r, s);
    case Tool::Dodge:
        return e.dodge(img, d.x, d.y, r, s);
    case Tool::Burn:
        return e.burn(img, d.x, d.y, r, s);
    case Tool::Blur:
        return e.blur(img, d.x, d.y, r, s);
    case Tool::Sharpen:
        return e.sharpen(img, d.x, d.y, r, s);
    case Tool::Mosaic:
        return e.mosaic(img, d.x, d.y, r, st.block);
    case Tool::RedEye:
        return e.red_eye(img, d.x, d.y, r, s);
    case Tool::Paint:
        return e.paint(img, d.x, d.y, r, st.color, s);
    case Tool::Erase:
        return e.erase(img, d.x, d.y, r, s);
    case Tool::Push:
        return e.push(img, d.x, d.y, d.dx, d.dy, r, s);
    case Tool::Bloat:
        // Bloat, pucker and twirl get half the slider's strength: 0.6 arrives as 0.3.
        return e.bloat(img, d.x, d.y, r, s * 0.5);
    case Tool::Pucker:
        return e.pucker(img, d.x, d.y, r, s * 0.5);
    case Tool::Twirl:
        return e.twirl(img, d.x, d.y, r, s * 0.5);
    case Tool::Smudge:
        // Smudge is a weakened push: a motion of 10 becomes 7 and a strength of 0.6 becomes 0.48.
        return e.push(img, d.x, d.y, d.dx * 0.7, d.dy * 0.7, r, s * 0.8);
    // Listed by name instead of under a default, so a compiler that warns about unhandled enum
    // values can point out a newly added tool.
    case Tool::Lasso:
    case Tool::Wand:
    case Tool::Object:
        return;
    }
}

IBox dab_reach(double x, double y, double r) {
    // For r = 20 the margin is 42, so a dab at x = 100 spans 58 to 143, the end being exclusive.
    // Radii below 2 count as 2, giving a margin of at least 6.
    const double m = 2.0 * std::max(r, 2.0) + 2.0;
    return {int(std::floor(x - m)), int(std::floor(y - m)), int(std::ceil(x + m)) + 1, int(std::ceil(y + m)) + 1};
}

}  // namespace features::studio
