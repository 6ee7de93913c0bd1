// Dab placement of the studio's brushes: how a pointer move turns into dabs
// along the segment, and which engine call each tool makes. The engine
// is an interface so stroke logic is checked against a recording stand-in as
// well as the real brush and liquify operations.
#pragma once

#include "core/labels.h"
#include "features/studio/view.h"
#include "raster/image.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace features::studio {

enum class Tool {
    Heal, Clone, Dodge, Burn, Blur, Sharpen, Mosaic, RedEye, Paint, Erase,
    Push, Bloat, Pucker, Twirl, Smudge,  // warps of the liquify engine
    Lasso, Wand, Object,                 // the studio's own tools; they lay no dabs
};

// A tool and the name the tool bar shows for it. Code dispatches on the id, so
// a label can be reworded without changing what a tool does.
using ToolKind = core::labels::Labelled<Tool>;

// The tool list, in the order the tool bar shows it.
inline constexpr std::array<ToolKind, 18> TOOLS{{
    {Tool::Heal, "잡티 제거"},
    {Tool::Clone, "클론 도장"},
    {Tool::Dodge, "밝게(닷지)"},
    {Tool::Burn, "어둡게(번)"},
    {Tool::Blur, "블러"},
    {Tool::Sharpen, "부분 선명"},
    {Tool::Mosaic, "부분 모자이크"},
    {Tool::RedEye, "적목 제거"},
    {Tool::Paint, "페인트"},
    {Tool::Erase, "지우개"},
    {Tool::Push, "밀기(리퀴파이)"},
    {Tool::Bloat, "부풀리기"},
    {Tool::Pucker, "오목"},
    {Tool::Twirl, "소용돌이"},
    {Tool::Smudge, "스머지"},
    {Tool::Lasso, "✂ 올가미 선택"},
    {Tool::Wand, "🪄 색상 선택"},
    {Tool::Object, "🖼 개체 이동"},
}};

// Whether the tool lays dabs along a stroke (the brush and warp tools).
constexpr bool lays_dabs(Tool t) { return t != Tool::Lasso && t != Tool::Wand && t != Tool::Object; }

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
    Tool tool = Tool::Heal;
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

// One dab of the current tool. The studio's own tools, and clone dabs without
// a source, do nothing.
void apply_dab(DabEngine& engine, raster::Image& img, const BrushSettings& s, const CloneState& clone, const Dab& d);

// A box [x0, x1) x [y0, y1) that holds every pixel a dab of radius r at
// (x, y) can change, for any tool (blemish removal reaches 2r).
struct IBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
IBox dab_reach(double x, double y, double r);

}  // namespace features::studio
