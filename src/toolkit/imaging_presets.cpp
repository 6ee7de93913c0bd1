/*
 * Keeps the presets and the effects as tables of id, label and operation, and runs one by looking
 * up its id. The p_ functions and photo_filter go through on_colour, which sets the alpha aside
 * while they work on RGB; the other rows call adjust, the grades or the effect functions directly.
 * The automatic and low-light presets first ask for an OpenCV result and, when that path is
 * switched off and gives none, use raster operations instead.
 */
#include "toolkit/imaging_presets.h"

#include "toolkit/cv_switch.h"
#include "toolkit/imaging_adjust.h"
#include "toolkit/imaging_alpha.h"
#include "toolkit/imaging_effects.h"
#include "toolkit/imaging_grades.h"
#include "toolkit/photo_filters.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace toolkit::imaging {

using raster::Image;
using raster::Mode;

namespace {

// Local contrast on the lightness channel of Lab, the colour channels untouched.
Image clahe_on_lightness(const Image& rgb, double clip_limit) {
    cv::Mat lab;
    cv::cvtColor(rgb.mat(), lab, cv::COLOR_RGB2Lab);
    std::vector<cv::Mat> ch;
    cv::split(lab, ch);
    // The size is a grid of 8 x 8 tiles over the whole picture, not a tile of 8 pixels, so tiles
    // grow with the picture. A higher clip limit lets local contrast rise further.
    cv::createCLAHE(clip_limit, cv::Size(8, 8))->apply(ch[0], ch[0]);
    cv::merge(ch, lab);
    cv::Mat out;
    cv::cvtColor(lab, out, cv::COLOR_Lab2RGB);
    return Image(std::move(out), Mode::RGB);
}

// Splits the alpha off, runs fn on the colour part and puts the alpha back.
template <class F>
Image on_colour(const Image& image, F&& fn) {
    auto [rgb, alpha] = detail::split_alpha(image);
    return detail::merge_alpha(fn(rgb), alpha);
}

}  // namespace

Image detail::grey_world_balance(const Image& rgb) {
    // Every channel's mean moves to the mean of the three. The scaling is per
    // channel and per level, so it is a table; the floor on the divisor keeps a
    // channel that is black everywhere at 0.
    const cv::Scalar mean = cv::mean(rgb.mat());
    // Channel means of 100, 120 and 140 give a common mean of 120 and gains of 1.2, 1.0 and about
    // 0.857: a first-channel level of 100 becomes 120, and 250 would pass 255 and is clipped.
    const float common = float((mean[0] + mean[1] + mean[2]) / 3.0);
    std::array<raster::Table, 3> gain{};
    for (size_t c = 0; c < 3; ++c) {
        const float k = common / std::max(float(mean[int(c)]), 0.001f);
        gain[c] = raster::make_table([k](int v) { return raster::clip_trunc(double(float(v) * k)); });
    }
    return raster::point(rgb, gain);
}

// The colour cast goes first, so that the lightness is taken from balanced colours; sharpening
// comes last and works on the final local contrast.
std::optional<Image> detail::auto_enhance_cv(const Image& rgb) {
    if (!toolkit::opencv_enabled()) return std::nullopt;
    return raster::sharpness(clahe_on_lightness(detail::grey_world_balance(rgb), 2.0), 1.4);
}

std::array<uint8_t, 256> detail::lowlight_tone_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(std::min(255.0, std::pow(i / 255.0, 1.0 / 0.55) * 255.0));
    return t;
}

std::optional<Image> detail::lowlight_cv(const Image& rgb) {
    if (!toolkit::opencv_enabled()) return std::nullopt;
    const auto table = detail::lowlight_tone_table();
    cv::Mat toned;
    // A one-channel table makes cv::LUT treat the three channels alike. The cast is there because
    // cv::Mat takes no const pointer; LUT only reads the table.
    cv::LUT(rgb.mat(), cv::Mat(1, 256, CV_8U, const_cast<uint8_t*>(table.data())), toned);
    return clahe_on_lightness(Image(std::move(toned), Mode::RGB), 3.0);
}

Image detail::p_auto(const Image& image) {
    return on_colour(image, [](const Image& rgb) {
        if (auto out = detail::auto_enhance_cv(rgb)) return *out;
        return raster::sharpness(raster::color(raster::autocontrast(rgb, 1.0), 1.12), 1.3);
    });
}

Image detail::p_lowlight(const Image& image) {
    return on_colour(image, [](const Image& rgb) {
        if (auto out = detail::lowlight_cv(rgb)) return *out;
        return raster::autocontrast(raster::brightness(rgb, 1.4), 1.0);
    });
}

Image detail::p_bw(const Image& image) {
    return on_colour(image, [](const Image& rgb) {
        // The trip through L makes the three channels equal, and the return to RGB gives
        // merge_alpha a colour picture again.
        return raster::contrast(raster::convert(raster::convert(rgb, Mode::L), Mode::RGB), 1.1);
    });
}

Image detail::p_vintage(const Image& image) {
    return on_colour(image, [](const Image& rgb) {
        // Runs from the inside out: the colours fade before the warm shift, so the shift itself is
        // not faded.
        return raster::brightness(raster::contrast(detail::warm(raster::color(rgb, 0.72), 26), 0.92), 1.05);
    });
}

Image detail::p_soft(const Image& image) {
    return on_colour(image, [](const Image& rgb) {
        const Image glow = raster::blend(rgb, raster::gaussian_blur(rgb, 3.0), 0.35);
        return raster::color(raster::brightness(glow, 1.1), 1.05);
    });
}

// The name moves into the returned closure, which outlives this call; the inner lambda may hold it
// by reference because it runs at once.
ImageOp detail::photo_filter(std::string fname) {
    return [fname = std::move(fname)](const Image& image) {
        return on_colour(image, [&](const Image& rgb) {
            const Image out = toolkit::photo_filters::apply(fname, rgb);
            // A filter may answer in another mode, while on_colour's other callbacks hand back
            // RGB.
            return out.mode() == Mode::RGB ? out : raster::convert(out, Mode::RGB);
        });
    };
}

namespace {

std::vector<PresetRow> build_presets() {
    std::vector<PresetRow> rows = {
        {Look::Auto, "자동보정", detail::p_auto},
        {Look::Lowlight, "저조도", detail::p_lowlight},
        {Look::Bright, "밝게", [](const Image& im) { return adjust(im, 1.18, 1.05); }},
        {Look::Sharp, "선명", [](const Image& im) { return adjust(im, 1.0, 1.08, 1.0, 1.9); }},
        {Look::Warm, "따뜻하게", [](const Image& im) { return adjust(im, 1.0, 1.0, 1.1, 1.0, 32); }},
        {Look::Cool, "차갑게", [](const Image& im) { return adjust(im, 1.0, 1.0, 1.05, 1.0, -30); }},
        {Look::Bw, "흑백", detail::p_bw},
        {Look::Vintage, "빈티지", detail::p_vintage},
        {Look::Soft, "뽀샤시", detail::p_soft},
        {Look::Clarendon, "클라렌던", detail::photo_filter("clarendon")},
        {Look::Juno, "주노", detail::photo_filter("juno")},
        {Look::Lark, "라크", detail::photo_filter("lark")},
        {Look::Aden, "아덴", detail::photo_filter("aden")},
        {Look::Gingham, "진저", detail::photo_filter("gingham")},
        {Look::Valencia, "발렌시아", detail::photo_filter("valencia")},
    };
    // Grades follow the looks, in the order of HOUSE_GRADES.
    for (const HouseGrade& g : HOUSE_GRADES) rows.push_back({g.id, g.label, detail::lut_preset(g.id)});
    return rows;
}

template <class Row, class Id>
Image apply_row(const std::vector<Row>& table, const Image& image, const Id& id) {
    // The first match wins. Preset ids are variants, which compare the held type first, so a Look
    // never equals a Grade even if their numbers agree.
    for (const Row& row : table)
        if (row.id == id) return row.apply(image);
    return image;
}

}  // namespace

// Filled during static initialisation, so static initialisers in other source files cannot count
// on it being ready.
const std::vector<PresetRow> PRESETS = build_presets();

// The lambdas pass the image alone: a std::function cannot carry the effects' default arguments.
const std::vector<EffectRow> EFFECTS = {
    {Effect::Grain, "그레인", [](const Image& im) { return effect_grain(im); }},
    {Effect::Vignette, "비네팅", [](const Image& im) { return effect_vignette(im); }},
    {Effect::LightLeak, "라이트리크", [](const Image& im) { return effect_lightleak(im); }},
    {Effect::Duotone, "듀오톤", [](const Image& im) { return effect_duotone(im); }},
};

Image apply_preset(const Image& image, PresetId id) { return apply_row(PRESETS, image, id); }
Image apply_effect(const Image& image, Effect id) { return apply_row(EFFECTS, image, id); }

}  // namespace toolkit::imaging
