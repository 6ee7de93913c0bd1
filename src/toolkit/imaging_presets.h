// The one-click preset catalogue and the effect table of the image editor,
// with the hand-tuned presets they call.
#pragma once

#include "raster/image.h"
#include "toolkit/imaging_grades.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit::imaging {

// An operation of one image; catalogue operations return a new "RGBA" image
// that keeps the input's alpha and leave the input untouched.
using ImageOp = std::function<raster::Image(const raster::Image&)>;

// The presets of their own: the hand-tuned treatments and the named photo
// filters. Code names a preset or an effect by its id, so a label can be
// reworded without changing what a button does.
enum class Look {
    Auto,
    Lowlight,
    Bright,
    Sharp,
    Warm,
    Cool,
    Bw,
    Vintage,
    Soft,
    Clarendon,
    Juno,
    Lark,
    Aden,
    Gingham,
    Valencia
};
// A preset: one of the looks, or a house grade (every grade is a preset, under
// the grade's own label).
using PresetId = std::variant<Look, Grade>;
enum class Effect { Grain, Vignette, LightLeak, Duotone };

// A catalogue row (a core::labels row with its operation).
template <class Id>
struct CatalogueRow {
    Id id;
    std::string_view label;
    ImageOp apply;
};
using PresetRow = CatalogueRow<PresetId>;
using EffectRow = CatalogueRow<Effect>;

// 75 presets: 9 hand-tuned treatments, 6 named photo filters, 60 colour grades.
extern const std::vector<PresetRow> PRESETS;
// Grain, vignette, light leak and duotone at their default settings.
extern const std::vector<EffectRow> EFFECTS;

// The operation of the row of `id`, applied to `image`; for an id with no row,
// `image` itself (same pixels, own mode).
raster::Image apply_preset(const raster::Image& image, PresetId id);
raster::Image apply_effect(const raster::Image& image, Effect id);

// Internals of this folder, for its own code and its tests.
namespace detail {

// Hand-tuned presets.
raster::Image p_auto(const raster::Image& image);      // white balance, local contrast, sharpening
raster::Image p_lowlight(const raster::Image& image);  // brightens a dark picture
raster::Image p_bw(const raster::Image& image);        // greyscale, contrast 1.1
raster::Image p_vintage(const raster::Image& image);   // faded warm colours
raster::Image p_soft(const raster::Image& image);      // soft bright glow
// OpenCV paths of the automatic and low-light presets on an "RGB" image; no
// image when the OpenCV paths are switched off (toolkit::opencv_enabled).
std::optional<raster::Image> auto_enhance_cv(const raster::Image& rgb);
std::optional<raster::Image> lowlight_cv(const raster::Image& rgb);
// Grey-world white balance of an "RGB" image: each channel times the mean of
// the three channel means over its own mean (at least 0.001), truncated.
raster::Image grey_world_balance(const raster::Image& rgb);
// The low-light tone curve: T[i] = min(255, (i / 255)^(1 / 0.55) * 255), truncated.
std::array<uint8_t, 256> lowlight_tone_table();
// An operation applying the named look of the photo-filter set (see
// photo_filters.h) to the colour part, keeping the alpha. An unknown name
// fails when the operation is used.
ImageOp photo_filter(std::string fname);

}  // namespace detail

}  // namespace toolkit::imaging
