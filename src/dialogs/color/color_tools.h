// The widget-free half of the precise colour dialog: the preview proxy, the
// slider catalogue, the band store, the fixed adjustment chain over the colour
// engine, the curve editor's state and the tone histogram's counts.
//
// The dialog is shared by the editor page and the studio, so it lives below
// both; its widgets (ui/) only gather values and hand them to these functions.
#pragma once

#include "engines/color/coloredit.h"
#include "dialogs/proxy.h"
#include "raster/image.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialogs::color {

using raster::Image;
namespace ce = engines::color;

// Longest side of the preview proxy, in pixels.
inline constexpr int PROXY = 760;

using Size = dialogs::ProxySize;

// The proxy size of a w x h image: scaled (never enlarged) so the longest side is at most PROXY,
// each side truncated and at least 1.
Size proxy_size(int w, int h);
// The image resized to its proxy size with the bilinear filter (also when it already fits).
Image make_proxy(const Image& base);

// ---- Sliders -------------------------------------------------------------------------------

// One registered slider: its key, row label, range and neutral value (also its start value).
struct SliderSpec {
    std::string_view key;
    std::string_view label;
    int lo = 0;
    int hi = 0;
    int neutral = 0;
};

// Every registered slider, grouped by the tab that shows it, in row order.
inline constexpr std::array<SliderSpec, 10> TONE_SLIDERS = {{
    {"temp", "색온도", -100, 100, 0},
    {"tint", "색조", -100, 100, 0},
    {"hi", "하이라이트", -100, 100, 0},
    {"sh", "섀도", -100, 100, 0},
    {"wt", "화이트", -100, 100, 0},
    {"bk", "블랙", -100, 100, 0},
    {"vib", "바이브런스", -100, 100, 0},
    {"sat", "채도", -100, 100, 0},
    {"clar", "명료도", -100, 100, 0},
    {"sharp", "선명", 0, 100, 0},
}};
inline constexpr std::array<SliderSpec, 5> LEVEL_SLIDERS = {{
    {"in_black", "입력 블랙", 0, 254, 0},
    {"in_white", "입력 화이트", 1, 255, 255},
    {"gamma", "감마(중간톤)", 20, 300, 100},
    {"out_black", "출력 블랙", 0, 255, 0},
    {"out_white", "출력 화이트", 0, 255, 255},
}};
inline constexpr std::array<SliderSpec, 5> BALANCE_SLIDERS = {{
    {"cb_sh_t", "섀도 온도", -100, 100, 0},
    {"cb_sh_g", "섀도 색조", -100, 100, 0},
    {"cb_hi_t", "하이라이트 온도", -100, 100, 0},
    {"cb_hi_g", "하이라이트 색조", -100, 100, 0},
    {"nr", "노이즈 감소", 0, 100, 0},
}};
// The band sliders edit the picked band of the band store; their letter is the index in a band's values.
inline constexpr std::array<SliderSpec, 3> HSL_SLIDERS = {{
    {"hsl_h", "색조", -100, 100, 0},
    {"hsl_s", "채도", -100, 100, 0},
    {"hsl_l", "밝기", -100, 100, 0},
}};

// The neutral value of a registered key (0 for a key that is not registered).
int neutral_value(std::string_view key);

// ---- Band store ----------------------------------------------------------------------------

// Band -> [hue shift, saturation, lightness], one entry per engine band in table order.
using HslStore = std::vector<std::pair<engines::color::BandId, std::array<int, 3>>>;
HslStore fresh_hsl_store();
// The entry of `band`; throws std::out_of_range for an id that is not a band.
std::array<int, 3>& band_values(HslStore& store, engines::color::BandId band);

// Red, green and blue as drawn by the curve editor and the tone histogram.
inline constexpr std::array<std::array<int, 3>, 3> CHANNEL_RGB = {{{226, 59, 59}, {34, 167, 34}, {43, 107, 232}}};

// ---- Curves --------------------------------------------------------------------------------

// The curve channels in the order of the channel switch.
inline constexpr std::array<std::string_view, 4> CURVE_CHANNELS = {"master", "r", "g", "b"};

// Per channel: none while the channel is the identity line, else its points in list order.
struct CurveArgs {
    std::optional<ce::CurvePoints> master, r, g, b;
    bool any() const { return master || r || g || b; }
};

// The curve editor's points and the point held by the pointer, over a square plot of
// width x height pixels with a 6-px margin. Positions are widget pixels.
class CurveModel {
public:
    static constexpr double MARGIN = 6;
    static constexpr double GRAB = 12;  // Manhattan reach of a press, in pixels (exclusive)

    explicit CurveModel(double width = 240, double height = 240);

    int channel() const { return _channel; }
    // Shows another channel; lets go of a held point (its index belongs to the old list).
    void set_channel(int index);
    const ce::CurvePoints& pts() const { return _points[_channel]; }
    const ce::CurvePoints& points(int channel) const { return _points.at(channel); }
    std::optional<size_t> held() const { return _drag; }

    std::pair<double, double> to_px(double x, double y) const;
    std::pair<double, double> to_val(double px, double py) const;

    // Grabs the first point within reach, else adds one there. Returns whether the points changed.
    bool press(double px, double py);
    // Moves the held point. Returns whether a point was held (the move counts as a change even
    // when nothing moved); a held index beyond the list is let go and ignored.
    bool move(double px, double py);
    void release() { _drag.reset(); }
    // Every channel back to the identity line; lets go of a held point.
    void reset();

    CurveArgs curve_args() const;

private:
    double _w, _h;
    int _channel = 0;
    std::array<ce::CurvePoints, 4> _points;
    std::optional<size_t> _drag;
};

// ---- Tone histogram ------------------------------------------------------------------------

inline constexpr int HIST_BINS = 64;
// Red, green and blue counts in 64 bins over 0..255 (levels 4k..4k+3 in bin k), all divided by the
// largest of the 192 counts (1 when that is 0). Alpha is ignored; transparent pixels count.
using Histogram = std::array<std::array<double, HIST_BINS>, 3>;
Histogram tone_histogram(const Image& img);

// ---- The adjustment chain ------------------------------------------------------------------

// The engine calls of the chain, replaceable so a test can record them. Defaults: the colour engine.
struct Engine {
    std::function<Image(const Image&, double, double)> temp_tint = [](const Image& i, double t, double g) {
        return ce::temp_tint(i, t, g);
    };
    std::function<Image(const Image&, double, double, double, double, double)> levels =
        [](const Image& i, double ib, double iw, double g, double ob, double ow) {
            return ce::levels(i, ib, iw, g, ob, ow);
        };
    std::function<Image(const Image&, const CurveArgs&)> curves = [](const Image& i, const CurveArgs& c) {
        static const ce::CurvePoints none;
        return ce::curves(i, c.master.value_or(none), c.r.value_or(none), c.g.value_or(none), c.b.value_or(none));
    };
    std::function<Image(const Image&, const ce::BandSettings&)> hsl = [](const Image& i, const ce::BandSettings& b) {
        return ce::hsl(i, b);
    };
    std::function<Image(const Image&, double, double, double, double)> highlights_shadows =
        [](const Image& i, double h, double s, double w, double b) { return ce::highlights_shadows(i, h, s, w, b); };
    std::function<Image(const Image&, const ce::Triple&, const ce::Triple&)> color_balance =
        [](const Image& i, const ce::Triple& shadows, const ce::Triple& highs) {
            return ce::color_balance(i, shadows, {0, 0, 0}, highs);
        };
    std::function<Image(const Image&, double)> noise_reduce = [](const Image& i, double a) {
        return ce::noise_reduce(i, a);
    };
    // The noise reduction of a preview made while a slider is held: the smaller search window.
    std::function<Image(const Image&, double)> noise_reduce_dragging = [](const Image& i, double a) {
        return ce::noise_reduce(i, a, ce::NR_DRAG_SEARCH_WINDOW);
    };
    std::function<Image(const Image&, double)> vibrance = [](const Image& i, double a) { return ce::vibrance(i, a); };
    std::function<Image(const Image&, double)> saturation = [](const Image& i, double a) {
        return ce::saturation(i, a);
    };
    std::function<Image(const Image&, double)> clarity = [](const Image& i, double a) { return ce::clarity(i, a); };
    std::function<Image(const Image&, double)> sharpen = [](const Image& i, double a) { return ce::sharpen(i, a); };
};

// Everything the chain reads: registered slider values (missing keys count as neutral), the band
// store and the curves.
struct Adjustments {
    std::map<std::string, int, std::less<>> sliders;
    HslStore hsl = fresh_hsl_store();
    CurveArgs curves;
    int val(std::string_view key) const;
};

// The eleven steps in their fixed order, each skipped while its controls are neutral. When no step
// runs, the result is `im` itself (same pixels), not a copy. `dragging`: a preview while a slider
// is held, whose noise reduction is engine.noise_reduce_dragging.
Image pipeline(const Image& im, const Adjustments& adj, const Engine& engine = Engine{}, bool dragging = false);

}  // namespace dialogs::color
