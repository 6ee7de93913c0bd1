// Dab placement of the studio's brushes: how a pointer move turns into dabs
// along the segment, and which engine call each tool label makes. The engine
// is an interface so stroke logic is checked against a recording stand-in as
// well as the real brush and liquify operations.
#pragma once

#include "features/studio/view.h"
#include "raster/image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace features::studio {

// The studio's own tools, listed after the brush tools; they lay no dabs.
inline constexpr std::string_view LASSO = "✂ 올가미 선택";
inline constexpr std::string_view WAND = "🪄 색상 선택";
inline constexpr std::string_view OBJ = "🖼 개체 이동";
inline constexpr std::string_view MOSAIC = "부분 모자이크";
inline constexpr std::string_view CLONE = "클론 도장";
inline constexpr std::string_view PAINT = "페인트";

// The local operations a dab can call, with the brush and liquify engines' arguments.
class DabEngine {
public:
    virtual ~DabEngine() = default;
    virtual void heal(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void clone(raster::Image& img, double x, double y, double sx, double sy, double r, double s) = 0;
    virtual void dodge(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void burn(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void blur(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void sharpen(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void mosaic(raster::Image& img, double x, double y, double r, int block) = 0;
    virtual void red_eye(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void paint(raster::Image& img, double x, double y, double r, raster::Color color, double s) = 0;
    virtual void erase(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void push(raster::Image& img, double x, double y, double dx, double dy, double r, double s) = 0;
    virtual void bloat(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void pucker(raster::Image& img, double x, double y, double r, double s) = 0;
    virtual void twirl(raster::Image& img, double x, double y, double r, double s) = 0;
};

// The brush and liquify engines themselves.
DabEngine& real_engine();

// What a dab reads of the tool bar, fresh at every dab.
struct BrushSettings {
    std::string tool = "잡티 제거";
    int size = 40;  // diameter in picture pixels
    double strength = 0.6;
    int block = 12;
    raster::Color color{232, 53, 53, 255};
};

// The brush radius: max(1, size / 2).
inline double brush_radius(int size) { return std::max(1.0, size / 2.0); }

struct Dab {
    double x = 0, y = 0;    // centre, picture pixels
    double dx = 0, dy = 0;  // motion handed to the push and smudge warps
};

// The dabs of one pointer move from `last` to `to`: evenly spaced at least
// max(1, 0.4 r) apart, the last one on `to`, none on `last`; one dab with the
// whole motion when the move is shorter than a step; one still dab when
// there is no `last`.
std::vector<Dab> stroke_dabs(std::optional<PointF> last, PointF to, double r);

// Clone source: a fixed offset from the brush through the stroke, starting at
// `src` where the stroke began (`anchor`).
struct CloneState {
    std::optional<PointF> src, anchor;
};

// One dab of the current tool. Labels outside the brush list, and clone dabs
// without a source, do nothing.
void apply_dab(DabEngine& engine, raster::Image& img, const BrushSettings& s, const CloneState& clone, const Dab& d);

// A box [x0, x1) x [y0, y1) that holds every pixel a dab of radius r at
// (x, y) can change, for any tool (blemish removal reaches 2r).
struct IBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
IBox dab_reach(double x, double y, double r);

}  // namespace features::studio
