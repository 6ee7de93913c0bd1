// Colour grades: a slope/offset/power grade followed by temperature, contrast,
// saturation and a split tone, sampled once into a 17-point 3D table per grade.
#pragma once

#include "toolkit/imaging_lut.h"
#include "raster/image.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::imaging {

// The parameters of a grade; the defaults give the identity. Pass them by
// name: _make_grade({.contrast = 0.16, .sat = 1.06}).
struct GradeParams {
    double lift = 0.0;                           // added to every channel after gain
    double gamma = 1.0;                          // power after lift (1 = none)
    double gain = 1.0;                           // every channel multiplied first
    double contrast = 0.0;                       // distance from 0.5 times 1 + contrast
    double sat = 1.0;                            // saturation about the luma
    double temp = 0.0;                           // added to red, taken from blue
    std::array<double, 3> tint_shadow{0, 0, 0};  // added in proportion to darkness
    std::array<double, 3> tint_high{0, 0, 0};    // added in proportion to lightness
};

using Rgb01 = std::array<double, 3>;
// A colour function on unit-range channels: (r, g, b) in 0..1 to a colour in 0..1.
using GradeFn = std::function<Rgb01(double r, double g, double b)>;

// The house grades. Code names a grade by its id, so a label can be reworded
// without changing which grade a preset applies.
enum class Grade {
    TealOrange,
    Cinema,
    Film,
    Mood,
    Golden,
    Pastel,
    KodakGold,
    Fujifilm,
    Polaroid,
    Lomo,
    Noir,
    Spring,
    Summer,
    Autumn,
    Winter,
    Dawn,
    Dusk,
    BlueHour,
    CityPop,
    Mint,
    Rose,
    Cafe,
    Fresh,
    Metal,
    SunsetOrange,
    Forest,
    Drama,
    Lavender,
    Honey,
    Ice,
    Nude,
    WarmFilm,
    ColdFilm,
    SoftPink,
    Sage,
    Terracotta,
    DeepTeal,
    Burgundy,
    Mustard,
    Olive,
    Cobalt,
    Peach,
    Lilac2,
    Charcoal,
    CreamBeige,
    Ocean,
    Sunshine,
    Grape,
    Caramel,
    Smoky,
    Aqua,
    Coral,
    Indigo,
    Plum,
    Khaki,
    Champagne,
    Midnight,
    Amber,
    Frost,
    VintageFilm
};

// The 60 house grades in catalogue order (a core::labels row with the
// grade's parameters). Constant data: tables of other files may read it while
// the program's statics start.
struct HouseGrade {
    Grade id;
    std::string_view label;
    GradeParams params;
};
extern const std::array<HouseGrade, 60> HOUSE_GRADES;

// Internals of this folder, for its own code and its tests.
namespace detail {

// v clamped to 0..1 (values inside are returned as they are).
double c01(double v);
// The grade function of the parameters; making it does no work.
GradeFn make_grade(const GradeParams& params = {});
// The grade function of a house grade (_make_grade of its parameters, made
// once); raster::Error for an id with no row.
const GradeFn& house_grade(Grade id);
// A grade function sampled at the 17 x 17 x 17 lattice points i / 16, red fastest.
Lut3D sample_grade(const GradeFn& fn);
// The table of a house grade, built on the first request for the grade and
// kept for the life of the process; concurrent first requests build it once.
std::shared_ptr<const Lut3D> grade_table(Grade id);
// The grades whose table has been built so far, in the order they were built.
std::vector<Grade> lut_cache_grades();
// An operation of one image applying the house grade `id` through its cached
// table: a new "RGBA" image with the input's alpha kept. An unknown grade
// fails (raster::Error) when the operation is first used, not when it is made.
std::function<raster::Image(const raster::Image&)> lut_preset(Grade id);

}  // namespace detail

}  // namespace toolkit::imaging
