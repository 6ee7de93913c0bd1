// A dab engine that only records its calls, for checking stroke placement and
// tool dispatch without touching pixels.
#pragma once

#include "features/studio/strokes.h"

#include <string>
#include <vector>

namespace testutil {

// One recorded call. The layout of args depends on op, so a test must index it by the operation's
// own order.
struct DabCall {
    std::string op;
    double x = 0, y = 0;
    std::vector<double> args;  // the further arguments after the centre, in order (colour as r, g, b, a)
};

// Stands in for a real engine wherever a DabEngine is taken. The overrides ignore the image and
// hand their numbers to add(), so the picture passed in stays as it was.
class RecordingDabEngine : public features::studio::DabEngine {
public:
    // In call order, across operations. Nothing here empties it, so a test that reuses one engine
    // clears it between strokes.
    std::vector<DabCall> calls;

    void heal(raster::Image&, double x, double y, double r, double s) override { add("heal", x, y, {r, s}); }
    void clone(raster::Image&, double x, double y, double sx, double sy, double r, double s) override {
        // The second point comes before r and s, so r is args[2] here, not args[0] as in heal.
        add("clone", x, y, {sx, sy, r, s});
    }
    void dodge(raster::Image&, double x, double y, double r, double s) override { add("dodge", x, y, {r, s}); }
    void burn(raster::Image&, double x, double y, double r, double s) override { add("burn", x, y, {r, s}); }
    void blur(raster::Image&, double x, double y, double r, double s) override { add("blur", x, y, {r, s}); }
    void sharpen(raster::Image&, double x, double y, double r, double s) override { add("sharpen", x, y, {r, s}); }
    void mosaic(raster::Image&, double x, double y, double r, int block) override {
        // The integer block is widened to double, which holds it exactly.
        add("mosaic", x, y, {r, double(block)});
    }
    void red_eye(raster::Image&, double x, double y, double r, double s) override { add("red_eye", x, y, {r, s}); }
    void paint(raster::Image&, double x, double y, double r, raster::Color c, double s) override {
        // Six entries: r at args[0], the colour at args[1] to args[4], s at args[5].
        add("paint", x, y, {r, double(c.r), double(c.g), double(c.b), double(c.a), s});
    }
    void erase(raster::Image&, double x, double y, double r, double s) override { add("erase", x, y, {r, s}); }
    void push(raster::Image&, double x, double y, double dx, double dy, double r, double s) override {
        // The displacement comes first, as the second point does in clone: dx, dy, r, s.
        add("push", x, y, {dx, dy, r, s});
    }
    void bloat(raster::Image&, double x, double y, double r, double s) override { add("bloat", x, y, {r, s}); }
    void pucker(raster::Image&, double x, double y, double r, double s) override { add("pucker", x, y, {r, s}); }
    void twirl(raster::Image&, double x, double y, double r, double s) override { add("twirl", x, y, {r, s}); }

private:
    void add(const char* op, double x, double y, std::vector<double> args) { calls.push_back({op, x, y, args}); }
};

}  // namespace testutil
