// Curved text: one line bent along a circular arc, each character its own
// text tile turned to the arc's tangent, trimmed to the drawn pixels.
#pragma once

#include "raster/image.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace toolkit::imaging {

struct CurvedTextOptions {
    raster::Color color = raster::Color(255, 255, 255);
    raster::Color outline_color = raster::Color(0, 0, 0);
    double outline_w = 0;
    bool shadow = false;
    double opacity = 1.0;
    bool italic = false;
};

// `text` is UTF-8; line feeds become spaces and an empty text draws one space.
// `px_size` goes unchanged to every character tile; the fonts measure at its
// whole part. `curve` bends from -100 (a smile) to 100 (an arch); beyond is clamped.
raster::Image make_curved_text(std::string_view text, const std::filesystem::path& font_path, double px_size,
                               double curve, const CurvedTextOptions& opts = {});

// Where a character sits on the arc: its centre relative to the middle of the
// line (y down) and its turn in degrees, counter-clockwise positive.
struct ArcPlace {
    double x = 0, y = 0, angle = 0;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The places of characters of the given advances at bending `curve`.
std::vector<ArcPlace> arc_places(const std::vector<double>& advances, double curve);

}  // namespace detail

}  // namespace toolkit::imaging
