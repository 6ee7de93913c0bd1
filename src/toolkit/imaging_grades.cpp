/*
 * Turns rows of grading parameters into colour lookup tables and applies them to images.
 * make_grade builds a function from one row, sample_grade evaluates it on a 17-step grid, and
 * grade_table keeps the resulting table for later calls. lut_preset wraps this as an image
 * function that fetches its table when it runs. The table cache is shared by all threads and
 * guarded by one mutex, while the finished tables are constant and are read without it.
 */
#include "toolkit/imaging_grades.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "toolkit/imaging_alpha.h"

namespace toolkit::imaging {

// Values inside 0..1 pass through unchanged. NaN fails both comparisons and passes through too, so
// inputs must be real numbers.
double detail::c01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The steps run in a fixed order: gain and lift, gamma, temperature, contrast, saturation, split
// tone. Each one clamps, so what one step cuts off is lost to the next, and swapping two of them
// changes the look of the grades.
GradeFn detail::make_grade(const GradeParams& params) {
    // The parameters are copied into the function, so it stays valid after the caller's row is
    // gone.
    return [p = params](double r, double g, double b) -> Rgb01 {
        // The three weights add up to 1, so the luma of a colour within 0..1 lies in 0..1 too. The
        // split tone below relies on this for its two weights.
        auto luma = [](const Rgb01& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
        Rgb01 c{r, g, b};
        for (double& x : c) {
            // Gain scales around black and lift then shifts everything: with gain 1 and lift 0.1,
            // black becomes 0.1 and 0.95 is cut to 1.
            x = detail::c01(x * p.gain + p.lift);
            // The clamp above must come first, since a negative base with a fractional exponent
            // would give NaN. Exponents above 1 darken the middle, 0.5 becoming 0.25 at gamma 2,
            // while 0 and 1 stay in place for any positive gamma.
            if (p.gamma != 1.0) x = std::pow(x, p.gamma);
        }
        // Red and blue move in opposite directions and green stays: a temperature of 0.1 turns a
        // grey of 0.5 into (0.6, 0.5, 0.4). Negative values cool the picture.
        c[0] = detail::c01(c[0] + p.temp);
        c[2] = detail::c01(c[2] - p.temp);
        // Contrast stretches around the middle, so 0.5 stays put. At 0.3 a value of 0.8 becomes
        // 0.89 and 0.1 falls to -0.02, cut to 0. A negative contrast pulls values together: at
        // -0.1 white drops to 0.95.
        if (p.contrast != 0.0)
            for (double& x : c) x = detail::c01((x - 0.5) * (1.0 + p.contrast) + 0.5);
        if (p.sat != 1.0) {
            // Taken once before the loop, because the loop overwrites the channels the luma is
            // computed from.
            const double lum = luma(c);
            // Each channel moves along the line from grey to its own value: pure red has luma
            // 0.299, and saturation 0.5 makes it (0.6495, 0.1495, 0.1495). At 0 all three channels
            // equal the luma, above 1 they move further apart.
            for (double& x : c) x = detail::c01(lum + (x - lum) * p.sat);
        }
        // Split tone: the shadow tint weighs most in dark colours, the highlight tint in light ones.
        const double hw = luma(c), sw = 1.0 - hw;
        // Both weights were fixed before this loop, so changing red does not alter the tint of
        // green and blue. With the TealOrange tints, a grey that arrives here at 0.25 has weights
        // 0.75 and 0.25 and leaves as (0.2675, 0.285, 0.29).
        for (size_t k = 0; k < 3; ++k) c[k] = detail::c01(c[k] + p.tint_shadow[k] * sw + p.tint_high[k] * hw);
        return c;
    };
}

// clang-format off
constexpr std::array<HouseGrade, 60> HOUSE_GRADES = {{
    {Grade::TealOrange, "틸오렌지", {.contrast = 0.16, .sat = 1.06,
                        .tint_shadow = {0.0, 0.04, 0.07}, .tint_high = {0.07, 0.02, -0.05}}},
    {Grade::Cinema, "시네마", {.lift = 0.02, .contrast = 0.2, .sat = 0.95, .temp = 0.02,
                        .tint_shadow = {0.0, 0.02, 0.05}, .tint_high = {0.05, 0.01, -0.03}}},
    {Grade::Film, "필름", {.lift = 0.06, .contrast = -0.05, .sat = 0.85, .temp = 0.03, .tint_shadow = {0.03, 0.02, 0.0}}},
    {Grade::Mood, "무드", {.gain = 0.95, .contrast = 0.15, .sat = 0.8, .temp = -0.03, .tint_shadow = {0.0, 0.0, 0.05}}},
    {Grade::Golden, "골든", {.gain = 1.03, .sat = 1.08, .temp = 0.06, .tint_high = {0.06, 0.03, -0.04}}},
    {Grade::Pastel, "파스텔", {.lift = 0.08, .gain = 1.02, .contrast = -0.1, .sat = 0.9}},
    {Grade::KodakGold, "코닥골드", {.gain = 1.02, .contrast = 0.08, .sat = 1.12, .temp = 0.05,
                        .tint_high = {0.05, 0.02, -0.05}}},
    {Grade::Fujifilm, "후지필름", {.lift = 0.03, .contrast = 0.05, .temp = -0.02,
                        .tint_shadow = {0.0, 0.03, 0.02}, .tint_high = {0.0, 0.03, 0.0}}},
    {Grade::Polaroid, "폴라로이드", {.lift = 0.1, .contrast = -0.08, .sat = 0.82, .temp = 0.03, .tint_high = {0.04, 0.03, 0.0}}},
    {Grade::Lomo, "로모", {.contrast = 0.24, .sat = 1.2, .temp = 0.02, .tint_shadow = {0.0, 0.0, 0.06}}},
    {Grade::Noir, "느와르", {.lift = -0.02, .contrast = 0.28, .sat = 0.0}},
    {Grade::Spring, "봄", {.lift = 0.04, .sat = 1.12, .temp = 0.02, .tint_high = {0.03, 0.05, -0.02}}},
    {Grade::Summer, "여름", {.contrast = 0.1, .sat = 1.18, .temp = 0.04, .tint_high = {0.04, 0.02, -0.03}}},
    {Grade::Autumn, "가을", {.sat = 1.05, .temp = 0.08,
                        .tint_shadow = {0.03, 0.01, 0.0}, .tint_high = {0.07, 0.03, -0.05}}},
    {Grade::Winter, "겨울", {.contrast = 0.12, .sat = 0.9, .temp = -0.06, .tint_shadow = {0.0, 0.02, 0.06}}},
    {Grade::Dawn, "새벽", {.lift = 0.06, .sat = 0.95, .temp = -0.05,
                        .tint_shadow = {0.02, 0.02, 0.06}, .tint_high = {0.04, 0.03, 0.0}}},
    {Grade::Dusk, "황혼", {.sat = 1.1, .temp = 0.09, .tint_shadow = {0.04, 0.0, 0.02}, .tint_high = {0.09, 0.03, -0.06}}},
    {Grade::BlueHour, "블루아워", {.gain = 0.96, .contrast = 0.14, .sat = 0.95, .temp = -0.08,
                        .tint_shadow = {0.0, 0.01, 0.08}}},
    {Grade::CityPop, "시티팝", {.contrast = 0.14, .sat = 1.16, .temp = -0.02,
                        .tint_shadow = {0.03, 0.0, 0.06}, .tint_high = {0.06, 0.0, 0.02}}},
    {Grade::Mint, "민트", {.lift = 0.04, .temp = -0.03,
                        .tint_shadow = {0.0, 0.04, 0.02}, .tint_high = {-0.02, 0.05, 0.0}}},
    {Grade::Rose, "로즈", {.lift = 0.05, .sat = 1.02, .temp = 0.02,
                        .tint_shadow = {0.03, 0.0, 0.02}, .tint_high = {0.06, 0.0, 0.02}}},
    {Grade::Cafe, "카페", {.lift = 0.05, .contrast = 0.06, .sat = 0.88, .temp = 0.06,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.03}}},
    {Grade::Fresh, "청량", {.contrast = 0.1, .sat = 1.1, .temp = -0.05, .tint_high = {0.0, 0.04, 0.04}}},
    {Grade::Metal, "메탈", {.contrast = 0.2, .sat = 0.55, .temp = -0.03, .tint_shadow = {0.0, 0.01, 0.04}}},
    {Grade::SunsetOrange, "선셋오렌지", {.gain = 1.02, .sat = 1.15, .temp = 0.1, .tint_high = {0.1, 0.04, -0.07}}},
    {Grade::Forest, "포레스트", {.contrast = 0.1, .sat = 1.05, .temp = -0.02,
                        .tint_shadow = {0.0, 0.04, 0.0}, .tint_high = {0.02, 0.05, -0.02}}},
    {Grade::Drama, "드라마", {.lift = -0.02, .contrast = 0.3, .sat = 0.9, .tint_shadow = {0.0, 0.01, 0.04}}},
    {Grade::Lavender, "라벤더", {.lift = 0.06, .sat = 0.95, .tint_shadow = {0.03, 0.0, 0.05}, .tint_high = {0.04, 0.0, 0.05}}},
    {Grade::Honey, "허니", {.lift = 0.05, .gain = 1.02, .sat = 1.05, .temp = 0.07, .tint_high = {0.07, 0.04, -0.04}}},
    {Grade::Ice, "아이스", {.lift = 0.08, .contrast = 0.05, .sat = 0.85, .temp = -0.07, .tint_high = {0.0, 0.02, 0.05}}},
    {Grade::Nude, "누드톤", {.lift = 0.05, .contrast = -0.04, .sat = 0.82, .temp = 0.03, .tint_high = {0.04, 0.02, 0.0}}},
    {Grade::WarmFilm, "웜필름", {.lift = 0.05, .gain = 1.01, .sat = 0.95, .temp = 0.07,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.03}}},
    {Grade::ColdFilm, "콜드필름", {.lift = 0.04, .contrast = 0.06, .sat = 0.9, .temp = -0.06,
                        .tint_shadow = {0.0, 0.02, 0.05}}},
    {Grade::SoftPink, "소프트핑크", {.lift = 0.07, .sat = 0.95,
                        .tint_shadow = {0.03, 0.0, 0.03}, .tint_high = {0.06, 0.01, 0.03}}},
    {Grade::Sage, "세이지", {.lift = 0.04, .sat = 0.85, .temp = -0.02,
                        .tint_shadow = {0.0, 0.04, 0.02}, .tint_high = {0.0, 0.05, 0.0}}},
    {Grade::Terracotta, "테라코타", {.sat = 1.02, .temp = 0.07,
                        .tint_shadow = {0.04, 0.01, 0.0}, .tint_high = {0.08, 0.03, -0.05}}},
    {Grade::DeepTeal, "딥틸", {.contrast = 0.16, .temp = -0.03,
                        .tint_shadow = {0.0, 0.05, 0.06}, .tint_high = {0.03, 0.05, -0.02}}},
    {Grade::Burgundy, "버건디", {.contrast = 0.14, .sat = 1.02,
                        .tint_shadow = {0.05, 0.0, 0.02}, .tint_high = {0.06, -0.01, 0.0}}},
    {Grade::Mustard, "머스타드", {.sat = 1.05, .temp = 0.06, .tint_high = {0.07, 0.05, -0.06}}},
    {Grade::Olive, "올리브", {.lift = 0.02, .sat = 0.88, .temp = 0.02,
                        .tint_shadow = {0.02, 0.04, 0.0}, .tint_high = {0.04, 0.05, -0.03}}},
    {Grade::Cobalt, "코발트", {.contrast = 0.18, .sat = 1.05, .temp = -0.06, .tint_shadow = {0.0, 0.0, 0.08}}},
    {Grade::Peach, "피치", {.lift = 0.06, .temp = 0.05, .tint_high = {0.07, 0.03, -0.02}}},
    {Grade::Lilac2, "라일락2", {.lift = 0.06, .sat = 0.92,
                        .tint_shadow = {0.03, 0.0, 0.05}, .tint_high = {0.05, 0.0, 0.05}}},
    {Grade::Charcoal, "차콜", {.lift = -0.02, .contrast = 0.22, .sat = 0.7, .tint_shadow = {0.0, 0.01, 0.03}}},
    {Grade::CreamBeige, "크림베이지", {.lift = 0.08, .contrast = -0.06, .sat = 0.85, .temp = 0.04,
                        .tint_high = {0.04, 0.03, 0.0}}},
    {Grade::Ocean, "오션", {.contrast = 0.12, .sat = 1.05, .temp = -0.05,
                        .tint_shadow = {0.0, 0.03, 0.07}, .tint_high = {0.0, 0.04, 0.03}}},
    {Grade::Sunshine, "선샤인", {.gain = 1.03, .sat = 1.12, .temp = 0.06, .tint_high = {0.08, 0.05, -0.05}}},
    {Grade::Grape, "그레이프", {.contrast = 0.12, .tint_shadow = {0.04, 0.0, 0.06}, .tint_high = {0.05, 0.0, 0.06}}},
    {Grade::Caramel, "캐러멜", {.lift = 0.04, .gain = 1.01, .sat = 0.98, .temp = 0.07,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.07, 0.04, -0.04}}},
    {Grade::Smoky, "스모키", {.lift = 0.04, .contrast = 0.1, .sat = 0.72, .temp = -0.02,
                        .tint_shadow = {0.02, 0.02, 0.03}}},
    {Grade::Aqua, "아쿠아", {.lift = 0.04, .sat = 1.02, .temp = -0.04, .tint_high = {-0.02, 0.05, 0.05}}},
    {Grade::Coral, "코랄", {.lift = 0.05, .sat = 1.05, .temp = 0.04, .tint_high = {0.08, 0.02, 0.0}}},
    {Grade::Indigo, "인디고", {.contrast = 0.2, .sat = 0.95, .temp = -0.05, .tint_shadow = {0.02, 0.0, 0.08}}},
    {Grade::Plum, "플럼", {.contrast = 0.14, .tint_shadow = {0.05, 0.0, 0.05}, .tint_high = {0.04, 0.0, 0.04}}},
    {Grade::Khaki, "카키", {.lift = 0.03, .sat = 0.82, .temp = 0.03,
                        .tint_shadow = {0.02, 0.03, 0.0}, .tint_high = {0.05, 0.04, -0.03}}},
    {Grade::Champagne, "샴페인", {.lift = 0.07, .gain = 1.02, .contrast = -0.05, .sat = 0.9, .temp = 0.04,
                        .tint_high = {0.05, 0.04, -0.02}}},
    {Grade::Midnight, "미드나잇", {.gain = 0.92, .contrast = 0.2, .sat = 0.85, .temp = -0.06, .tint_shadow = {0.0, 0.0, 0.07}}},
    {Grade::Amber, "앰버", {.gain = 1.02, .sat = 1.08, .temp = 0.08, .tint_high = {0.09, 0.05, -0.06}}},
    {Grade::Frost, "프로스트", {.lift = 0.09, .contrast = 0.04, .sat = 0.8, .temp = -0.05, .tint_high = {0.0, 0.02, 0.04}}},
    {Grade::VintageFilm, "빈티지필름", {.lift = 0.07, .contrast = -0.03, .sat = 0.78, .temp = 0.04,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.02}}},
}};
// clang-format on

const GradeFn& detail::house_grade(Grade id) {
    // One function per row, made on first use; the rows themselves are
    // constant data, so other tables may read them while statics start.
    static const std::vector<GradeFn> fns = [] {
        std::vector<GradeFn> out;
        // The functions are stored in row order, and the search below depends on it: the index of
        // a matching row is also the index of its function.
        for (const HouseGrade& g : HOUSE_GRADES) out.push_back(detail::make_grade(g.params));
        return out;
    }();
    for (size_t i = 0; i < HOUSE_GRADES.size(); ++i)
        if (HOUSE_GRADES[i].id == id) return fns[i];
    // Reached when no row carries the id, for example after a number was cast to Grade. Since
    // sampling comes later, no table is built for such an id.
    throw raster::Error("알 수 없는 색감 프리셋: " + std::to_string(int(id)));
}

Lut3D detail::sample_grade(const GradeFn& fn) {
    // 17 points per axis make 16 equal steps, so 0, 0.5 and 1 fall exactly on points 0, 8 and 16.
    // The table has 4913 points with three floats each, 14739 values in all.
    constexpr int n = 17;
    std::vector<float> values;
    values.reserve(size_t(n) * n * n * 3);
    for (int bi = 0; bi < n; ++bi)
        for (int gi = 0; gi < n; ++gi)
            for (int ri = 0; ri < n; ++ri) {
                // Red runs fastest, then green, then blue. The point ri = 1, gi = 2, bi = 3 is
                // number 3 * 289 + 2 * 17 + 1 = 902, so its red value sits at index 2706. Changing
                // the nesting of the loops would swap colour axes.
                const Rgb01 c = fn(ri / 16.0, gi / 16.0, bi / 16.0);
                values.insert(values.end(), {float(c[0]), float(c[1]), float(c[2])});
            }
    return Lut3D(n, values);
}

namespace {

// Grade tables by id. Sampling a grade takes well under a millisecond, so
// it happens under the one lock: a grade is built once even when several
// threads ask for it at the same time, and a failed build stores nothing.
struct LutCache {
    // Guards both members below; they change together, so neither may be touched without it.
    std::mutex lock;
    // Shared ownership of constant tables lets a caller go on using one after the lock is
    // released.
    std::map<Grade, std::shared_ptr<const Lut3D>> tables;
    // The ids in the order they were first built, which the map cannot tell because it sorts by
    // id.
    std::vector<Grade> order;
};

LutCache& lut_cache() {
    // Created on first use, so a grade may be requested even while other statics are still
    // starting.
    static LutCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const Lut3D> detail::grade_table(Grade id) {
    LutCache& cache = lut_cache();
    // Held through the lookup and the build. The mutex is not recursive, so nothing called while
    // building may ask for a grade table again.
    std::lock_guard lk(cache.lock);
    if (auto it = cache.tables.find(id); it != cache.tables.end()) return it->second;
    // The table is complete before it enters the map, so another thread cannot find a half-filled
    // one. An unknown id throws out of this line, and the guard releases the lock on the way.
    auto table = std::make_shared<const Lut3D>(detail::sample_grade(detail::house_grade(id)));
    cache.tables.emplace(id, table);
    cache.order.push_back(id);
    return table;
}

std::vector<Grade> detail::lut_cache_grades() {
    LutCache& cache = lut_cache();
    std::lock_guard lk(cache.lock);
    // The result is a copy made while the lock is still held, so later builds do not change the
    // list the caller has.
    return cache.order;
}

std::function<raster::Image(const raster::Image&)> detail::lut_preset(Grade id) {
    // Only the id is captured. Making a preset therefore samples nothing; the first image run
    // through it pays for the table, and an unknown id raises its error at that point rather than
    // here.
    return [id](const raster::Image& image) {
        // The local pointer keeps the table alive for the whole call. The lock is already released
        // when the image is processed, so several images can be graded at the same time.
        const std::shared_ptr<const Lut3D> table = detail::grade_table(id);
        return apply_cube_lut(image, *table);
    };
}

}  // namespace toolkit::imaging
