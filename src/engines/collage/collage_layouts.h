// The collage layout engine: the settings record, the layout tables and
// `compose`, which lays an ordered list of photos into one RGBA canvas in one
// of 24 layouts (grids, ratio templates, rounded and circular pieces, a
// diagonal split, scattered polaroids, a film strip, tilted stacks) and may lay
// one photo, cut into a shape, over the centre. The anchor positions are the
// save pipeline's, shared with the watermark. No widgets.
#pragma once

#include "raster/image.h"
#include "save/positions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace engines::collage {

using save::positions::anchor_xy;
using save::positions::Position;
using save::positions::POSITIONS;

// (zoom, ox, oy): zoom 1..6 over the cover scale, offsets -1..1 per axis (0 centred).
struct Focus {
    double zoom = 1.0, ox = 0.0, oy = 0.0;
    bool operator==(const Focus&) const = default;
};

// (x, y, w, h, photo index) in canvas pixels.
struct Cell {
    int x = 0, y = 0, w = 0, h = 0, index = 0;
    bool operator==(const Cell&) const = default;
};

struct CollageOptions {
    int gap = 8;
    raster::Color bg = {255, 255, 255, 255};
    bool overlay = false;
    std::string overlay_shape = "heart";
    int overlay_pct = 46;
    std::string overlay_pos = "cc";
    int overlay_border = 14;
    bool overlay_shadow = true;
    int overlay_index = 0;
    int tilt_deg = 8;
    int tilt_overlap = 18;
    int tilt_border = 10;
    raster::Color border_color = {255, 255, 255, 255};
    std::map<int, Focus> focus;
    std::vector<Cell> cells;  // written by compose
};

// A ratio rectangle (x, y, w, h), fractions of the output width and height.
using Rect = std::array<double, 4>;

struct Layout {
    std::string_view label;
    std::string_view kind;       // grid, grid_round, grid_circle, tpl, tpl_round, diag, polaroid, film, tilt
    std::pair<int, int> grid{};  // (rows, cols) of the grid kinds; 0: derived
    std::vector<Rect> rects;     // the template kinds
    std::string_view mode;       // tilt: "scatter" or "grid"
};

extern const std::vector<Layout> LAYOUTS;  // 24 rows, in the order offered

struct OutSize {
    std::string_view label;
    int width = 0, height = 0;
};
inline constexpr std::array<OutSize, 3> OUT_SIZES = {{
    {"정사각 1080", 1080, 1080},
    {"가로 1200×800", 1200, 800},
    {"세로 1080×1350", 1080, 1350},
}};

struct Background {
    std::string_view label;
    raster::Color color;
};
inline constexpr std::array<Background, 3> BG = {{
    {"흰색", {255, 255, 255, 255}},
    {"검정", {0, 0, 0, 255}},
    {"투명", {0, 0, 0, 0}},
}};

using FocusOf = std::function<std::optional<Focus>(int position)>;

// Keeps the enlarged photos of the last render and the pieces cut from them,
// so that a render that differs only in what moved (a drag, a zoom step of one
// photo) builds again only that photo's piece. The output is identical to an uncached render. Holds handles to the
// photos it serves, so a replaced photo is never mistaken for the old one.
class PieceCache {
public:
    // `src` (any mode) as RGBA resampled with Lanczos to w x h.
    raster::Image resized(const raster::Image& src, int w, int h);
    // What `make` builds from `src`, kept under `key` (which must name every
    // other input of `make`).
    raster::Image memo(const raster::Image& src, const std::string& key, const std::function<raster::Image()>& make);
    // Drops what the renders since the last call did not use.
    void trim();
    size_t size() const { return _entries.size(); }

private:
    struct Entry {
        raster::Image photo;
        std::string key;
        raster::Image piece;
        bool used = true;
        // The keys (same photo) of what `make` took from the cache: a piece
        // served again keeps them, so the next drag of its photo finds its
        // enlargement.
        std::vector<std::string> deps;
    };
    Entry* _find(const raster::Image& src, const std::string& key);
    void _keep(const raster::Image& src, const std::string& key);
    std::vector<Entry> _entries;
    // While a `make` runs: the keys it asked for, innermost last.
    std::vector<std::vector<std::string>> _asked;
};

// Lays out `images` in `layout` on an out_w x out_h canvas and stores the cell
// list in o.cells. Throws raster::Error for a canvas beyond the pixel limit.
// With a cache, what this render did not use is dropped from it afterwards.
std::pair<raster::Image, std::vector<Cell>> compose(const std::vector<raster::Image>& images, const Layout& layout,
                                                    int out_w, int out_h, CollageOptions& o,
                                                    PieceCache* cache = nullptr);

// The slack (enlarged size minus piece size) of a photo covered into w x h at `zoom`.
std::pair<int, int> cover_slack(int photo_w, int photo_h, int w, int h, double zoom);

struct Shadow {
    double blur = 9;
    int alpha = 95;
    int dx = 6, dy = 8;
};
// The blurred shadow `detail::drop_shadow` lays, before it is placed.
raster::Image shadow_layer(const raster::Image& layer, const Shadow& s = {});

// The centre photo cut into o.overlay_shape with its border band, over the
// canvas; returns the photo's square (x, y, side, side).
std::array<int, 4> overlay_shape(raster::Image& canvas, const raster::Image& photo, const CollageOptions& o,
                                 const std::optional<Focus>& focus = std::nullopt, PieceCache* cache = nullptr);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The building blocks, exposed for the preview's pan arithmetic and the tests.
raster::Image cover(const raster::Image& img, int w, int h, const std::optional<Focus>& focus = std::nullopt,
                    PieceCache* cache = nullptr);
raster::Image rounded(const raster::Image& img, int radius);
raster::Image circle(const raster::Image& img, int d, const std::optional<Focus>& focus = std::nullopt,
                     PieceCache* cache = nullptr);
std::pair<int, int> grid_dims(int n, int rows, int cols);
void drop_shadow(raster::Image& canvas, const raster::Image& layer, int x, int y, const Shadow& s = {});
std::vector<Cell> render_tilt(raster::Image& canvas, const std::vector<raster::Image>& images, int out_w, int out_h,
                              const CollageOptions& o, std::string_view mode, const std::vector<int>& ids = {},
                              const FocusOf& focus_of = {}, PieceCache* cache = nullptr);
std::pair<raster::Image, std::vector<Cell>> render_polaroid(const std::vector<raster::Image>& images, int out_w,
                                                            int out_h, raster::Color bg,
                                                            const std::vector<int>& ids = {},
                                                            const FocusOf& focus_of = {}, PieceCache* cache = nullptr);
std::pair<raster::Image, std::vector<Cell>> render_film(const std::vector<raster::Image>& images, int out_w, int out_h,
                                                        int gap, const std::vector<int>& ids = {},
                                                        const FocusOf& focus_of = {}, PieceCache* cache = nullptr);

}  // namespace detail

}  // namespace engines::collage
