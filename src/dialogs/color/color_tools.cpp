/*
 * Turns slider, band and curve settings into an adjusted image and keeps the state of curve
 * editing. The chain reads one Adjustments value and feeds each engine step the output of the step
 * before, so the order of the steps is part of the result. CurveModel stores points as values in
 * 0..255 and uses pixels only for pointer positions and hit tests; its curve_args produce the
 * curves the chain reads.
 */
#include "dialogs/color/color_tools.h"

#include "raster/convert.h"
#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dialogs::color {

Size proxy_size(int w, int h) { return dialogs::proxy_size(w, h, PROXY); }

Image make_proxy(const Image& base) { return dialogs::make_proxy(base, PROXY); }

// The lambda is generic because tables of 10, 5 and 3 entries are different types. "gamma", for
// example, is missed in the tone table, found among the levels and gives 100.
int neutral_value(std::string_view key) {
    auto find = [&](const auto& t) -> std::optional<int> {
        for (const SliderSpec& s : t)
            if (s.key == key) return s.neutral;
        return std::nullopt;
    };
    if (auto v = find(TONE_SLIDERS)) return *v;
    if (auto v = find(LEVEL_SLIDERS)) return *v;
    if (auto v = find(BALANCE_SLIDERS)) return *v;
    if (auto v = find(HSL_SLIDERS)) return *v;
    return 0;
}

HslStore fresh_hsl_store() {
    HslStore store;
    for (const ce::Band& b : ce::BANDS) store.emplace_back(b.id, std::array<int, 3>{0, 0, 0});
    return store;
}

// The reference points into `store` and is valid only until the store is reassigned or resized.
std::array<int, 3>& band_values(HslStore& store, ce::BandId band) {
    for (auto& [id, vals] : store)
        if (id == band) return vals;
    throw std::out_of_range("unknown colour band: " + std::to_string(int(band)));
}

// ---- Curves --------------------------------------------------------------------------------

namespace {

ce::CurvePoints identity_points() { return {{0, 0}, {128, 128}, {255, 255}}; }

void sort_points(ce::CurvePoints& pts) { std::sort(pts.begin(), pts.end()); }

}  // namespace

CurveModel::CurveModel(double width, double height) : _w(width), _h(height) { reset(); }

void CurveModel::set_channel(int index) {
    if (index < 0 || index >= int(_points.size())) return;
    _channel = index;
    _drag.reset();
}

std::pair<double, double> CurveModel::to_px(double x, double y) const {
    // Values grow upwards but pixels downwards, hence the flipped y: in a 240 x 240 plot, value
    // (0, 0) is pixel (6, 234) and (255, 255) is (234, 6).
    return {MARGIN + x / 255.0 * (_w - 2 * MARGIN), (_h - MARGIN) - y / 255.0 * (_h - 2 * MARGIN)};
}

std::pair<double, double> CurveModel::to_val(double px, double py) const {
    const double x = (px - MARGIN) / (_w - 2 * MARGIN) * 255.0;
    const double y = (_h - MARGIN - py) / (_h - 2 * MARGIN) * 255.0;
    // A pointer in the margin or beyond it lands on the nearest edge value.
    return {std::clamp(x, 0.0, 255.0), std::clamp(y, 0.0, 255.0)};
}

bool CurveModel::press(double px, double py) {
    ce::CurvePoints& list = _points[_channel];
    for (size_t i = 0; i < list.size(); ++i) {
        const auto [qx, qy] = to_px(list[i].first, list[i].second);
        // With a point at pixel (6, 234), a press at (12, 229) is 6 + 5 = 11 away and grabs it.
        if (std::abs(qx - px) + std::abs(qy - py) < GRAB) {
            _drag = i;
            return false;
        }
    }
    const std::pair<double, double> added = to_val(px, py);
    list.push_back(added);
    // Sorting may shift the new point, so its index is looked up afterwards.
    sort_points(list);
    _drag = size_t(std::find(list.begin(), list.end(), added) - list.begin());
    return true;
}

bool CurveModel::move(double px, double py) {
    if (!_drag) return false;
    ce::CurvePoints& list = _points[_channel];
    const size_t i = *_drag;
    if (i >= list.size()) {
        _drag.reset();
        return false;
    }
    const auto [vx, vy] = to_val(px, py);
    // An inner point is limited by its neighbours: between 0 and 255, a drag to 255 stops at 254.
    // The first and last points take the other branch and move only vertically.
    if (i > 0 && i + 1 < list.size()) {
        const double left = list[i - 1].first, right = list[i + 1].first;
        list[i] = {std::max(left + 1, std::min(right - 1, vx)), vy};
    } else {
        list[i].second = vy;
    }
    return true;
}

void CurveModel::reset() {
    for (auto& list : _points) list = identity_points();
    _drag.reset();
}

CurveArgs CurveModel::curve_args() const {
    const ce::CurvePoints identity = identity_points();
    auto arg = [&](int c) -> std::optional<ce::CurvePoints> {
        // The comparison is exact: an extra point lying on the diagonal makes a list of four,
        // which counts as a curve.
        if (_points[c] == identity) return std::nullopt;
        return _points[c];
    };
    return {arg(0), arg(1), arg(2), arg(3)};
}

// ---- Tone histogram ------------------------------------------------------------------------

Histogram tone_histogram(const Image& img) {
    std::array<std::array<long long, HIST_BINS>, 3> counts{};
    const Image rgb = img.mode() == raster::Mode::RGB ? img : raster::convert(img, raster::Mode::RGB);
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* p = rgb.row(y);
        // Level 255 would give bin 255 * 64 / 255 = 64, one past the end, so the bin is capped at
        // 63.
        for (int x = 0; x < rgb.width(); ++x, p += 3)
            for (int c = 0; c < 3; ++c) ++counts[c][std::min(HIST_BINS - 1, p[c] * HIST_BINS / 255)];
    }
    long long m = 0;
    for (const auto& ch : counts) m = std::max(m, *std::max_element(ch.begin(), ch.end()));
    // Without this an image with no pixels would divide by zero.
    if (m == 0) m = 1;
    Histogram hs{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < HIST_BINS; ++k) hs[c][k] = double(counts[c][k]) / double(m);
    return hs;
}

// ---- The adjustment chain ------------------------------------------------------------------

int Adjustments::val(std::string_view key) const {
    const auto it = sliders.find(key);
    return it == sliders.end() ? neutral_value(key) : it->second;
}

Image pipeline(const Image& im, const Adjustments& adj, const Engine& engine, bool dragging) {
    const auto v = [&](std::string_view key) { return adj.val(key); };
    Image out = im;
    if (v("temp") || v("tint")) out = engine.temp_tint(out, v("temp"), v("tint"));
    // These numbers must agree with the neutral values in LEVEL_SLIDERS, or untouched controls
    // would run the step. Gamma is kept in hundredths: 100 means 1.0.
    if (v("in_black") != 0 || v("in_white") != 255 || v("gamma") != 100 || v("out_black") != 0 || v("out_white") != 255)
        out = engine.levels(out, v("in_black"), v("in_white"), v("gamma") / 100.0, v("out_black"), v("out_white"));
    if (adj.curves.any()) out = engine.curves(out, adj.curves);
    const bool any_band = std::any_of(adj.hsl.begin(), adj.hsl.end(), [](const auto& band) {
        return band.second[0] || band.second[1] || band.second[2];
    });
    if (any_band) {
        ce::BandSettings bands;
        // One changed band is enough to send the whole store, zero entries included.
        for (const auto& [id, vals] : adj.hsl)
            bands.emplace_back(id, std::array<double, 3>{double(vals[0]), double(vals[1]), double(vals[2])});
        out = engine.hsl(out, bands);
    }
    if (v("hi") || v("sh") || v("wt") || v("bk"))
        out = engine.highlights_shadows(out, v("hi"), v("sh"), v("wt"), v("bk"));
    if (v("cb_sh_t") || v("cb_sh_g") || v("cb_hi_t") || v("cb_hi_g")) {
        // Temperature enters the first and third parts with opposite signs, tint the middle one
        // negated: cb_sh_t = 20 and cb_sh_g = 10 give (20, -10, -20).
        const ce::Triple shadows = {double(v("cb_sh_t")), double(-v("cb_sh_g")), double(-v("cb_sh_t"))};
        const ce::Triple highs = {double(v("cb_hi_t")), double(-v("cb_hi_g")), double(-v("cb_hi_t"))};
        out = engine.color_balance(out, shadows, highs);
    }
    if (v("nr")) out = (dragging ? engine.noise_reduce_dragging : engine.noise_reduce)(out, v("nr") / 100.0);
    if (v("vib")) out = engine.vibrance(out, v("vib"));
    if (v("sat")) out = engine.saturation(out, v("sat"));
    if (v("clar")) out = engine.clarity(out, v("clar"));
    if (v("sharp")) out = engine.sharpen(out, v("sharp"));
    return out;
}

}  // namespace dialogs::color
