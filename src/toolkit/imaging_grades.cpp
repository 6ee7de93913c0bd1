#include "toolkit/imaging_grades.h"

#include <cmath>
#include <map>
#include <mutex>

#include "toolkit/imaging_alpha.h"

namespace toolkit::imaging {

double _c01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

GradeFn _make_grade(const GradeParams& params) {
    return [p = params](double r, double g, double b) -> Rgb01 {
        auto luma = [](const Rgb01& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
        Rgb01 c{r, g, b};
        for (double& x : c) {
            x = _c01(x * p.gain + p.lift);
            if (p.gamma != 1.0) x = std::pow(x, p.gamma);
        }
        c[0] = _c01(c[0] + p.temp);
        c[2] = _c01(c[2] - p.temp);
        if (p.contrast != 0.0)
            for (double& x : c) x = _c01((x - 0.5) * (1.0 + p.contrast) + 0.5);
        if (p.sat != 1.0) {
            const double lum = luma(c);
            for (double& x : c) x = _c01(lum + (x - lum) * p.sat);
        }
        // Split tone: the shadow tint weighs most in dark colours, the highlight tint in light ones.
        const double hw = luma(c), sw = 1.0 - hw;
        for (size_t k = 0; k < 3; ++k) c[k] = _c01(c[k] + p.tint_shadow[k] * sw + p.tint_high[k] * hw);
        return c;
    };
}

// clang-format off
const std::vector<HouseGrade> HOUSE_GRADES = {
    {"틸오렌지", _make_grade({.contrast = 0.16, .sat = 1.06,
                        .tint_shadow = {0.0, 0.04, 0.07}, .tint_high = {0.07, 0.02, -0.05}})},
    {"시네마", _make_grade({.lift = 0.02, .contrast = 0.2, .sat = 0.95, .temp = 0.02,
                        .tint_shadow = {0.0, 0.02, 0.05}, .tint_high = {0.05, 0.01, -0.03}})},
    {"필름", _make_grade({.lift = 0.06, .contrast = -0.05, .sat = 0.85, .temp = 0.03, .tint_shadow = {0.03, 0.02, 0.0}})},
    {"무드", _make_grade({.gain = 0.95, .contrast = 0.15, .sat = 0.8, .temp = -0.03, .tint_shadow = {0.0, 0.0, 0.05}})},
    {"골든", _make_grade({.gain = 1.03, .sat = 1.08, .temp = 0.06, .tint_high = {0.06, 0.03, -0.04}})},
    {"파스텔", _make_grade({.lift = 0.08, .gain = 1.02, .contrast = -0.1, .sat = 0.9})},
    {"코닥골드", _make_grade({.gain = 1.02, .contrast = 0.08, .sat = 1.12, .temp = 0.05,
                        .tint_high = {0.05, 0.02, -0.05}})},
    {"후지필름", _make_grade({.lift = 0.03, .contrast = 0.05, .temp = -0.02,
                        .tint_shadow = {0.0, 0.03, 0.02}, .tint_high = {0.0, 0.03, 0.0}})},
    {"폴라로이드", _make_grade({.lift = 0.1, .contrast = -0.08, .sat = 0.82, .temp = 0.03, .tint_high = {0.04, 0.03, 0.0}})},
    {"로모", _make_grade({.contrast = 0.24, .sat = 1.2, .temp = 0.02, .tint_shadow = {0.0, 0.0, 0.06}})},
    {"느와르", _make_grade({.lift = -0.02, .contrast = 0.28, .sat = 0.0})},
    {"봄", _make_grade({.lift = 0.04, .sat = 1.12, .temp = 0.02, .tint_high = {0.03, 0.05, -0.02}})},
    {"여름", _make_grade({.contrast = 0.1, .sat = 1.18, .temp = 0.04, .tint_high = {0.04, 0.02, -0.03}})},
    {"가을", _make_grade({.sat = 1.05, .temp = 0.08,
                        .tint_shadow = {0.03, 0.01, 0.0}, .tint_high = {0.07, 0.03, -0.05}})},
    {"겨울", _make_grade({.contrast = 0.12, .sat = 0.9, .temp = -0.06, .tint_shadow = {0.0, 0.02, 0.06}})},
    {"새벽", _make_grade({.lift = 0.06, .sat = 0.95, .temp = -0.05,
                        .tint_shadow = {0.02, 0.02, 0.06}, .tint_high = {0.04, 0.03, 0.0}})},
    {"황혼", _make_grade({.sat = 1.1, .temp = 0.09, .tint_shadow = {0.04, 0.0, 0.02}, .tint_high = {0.09, 0.03, -0.06}})},
    {"블루아워", _make_grade({.gain = 0.96, .contrast = 0.14, .sat = 0.95, .temp = -0.08,
                        .tint_shadow = {0.0, 0.01, 0.08}})},
    {"시티팝", _make_grade({.contrast = 0.14, .sat = 1.16, .temp = -0.02,
                        .tint_shadow = {0.03, 0.0, 0.06}, .tint_high = {0.06, 0.0, 0.02}})},
    {"민트", _make_grade({.lift = 0.04, .temp = -0.03,
                        .tint_shadow = {0.0, 0.04, 0.02}, .tint_high = {-0.02, 0.05, 0.0}})},
    {"로즈", _make_grade({.lift = 0.05, .sat = 1.02, .temp = 0.02,
                        .tint_shadow = {0.03, 0.0, 0.02}, .tint_high = {0.06, 0.0, 0.02}})},
    {"카페", _make_grade({.lift = 0.05, .contrast = 0.06, .sat = 0.88, .temp = 0.06,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.03}})},
    {"청량", _make_grade({.contrast = 0.1, .sat = 1.1, .temp = -0.05, .tint_high = {0.0, 0.04, 0.04}})},
    {"메탈", _make_grade({.contrast = 0.2, .sat = 0.55, .temp = -0.03, .tint_shadow = {0.0, 0.01, 0.04}})},
    {"선셋오렌지", _make_grade({.gain = 1.02, .sat = 1.15, .temp = 0.1, .tint_high = {0.1, 0.04, -0.07}})},
    {"포레스트", _make_grade({.contrast = 0.1, .sat = 1.05, .temp = -0.02,
                        .tint_shadow = {0.0, 0.04, 0.0}, .tint_high = {0.02, 0.05, -0.02}})},
    {"드라마", _make_grade({.lift = -0.02, .contrast = 0.3, .sat = 0.9, .tint_shadow = {0.0, 0.01, 0.04}})},
    {"라벤더", _make_grade({.lift = 0.06, .sat = 0.95, .tint_shadow = {0.03, 0.0, 0.05}, .tint_high = {0.04, 0.0, 0.05}})},
    {"허니", _make_grade({.lift = 0.05, .gain = 1.02, .sat = 1.05, .temp = 0.07, .tint_high = {0.07, 0.04, -0.04}})},
    {"아이스", _make_grade({.lift = 0.08, .contrast = 0.05, .sat = 0.85, .temp = -0.07, .tint_high = {0.0, 0.02, 0.05}})},
    {"누드톤", _make_grade({.lift = 0.05, .contrast = -0.04, .sat = 0.82, .temp = 0.03, .tint_high = {0.04, 0.02, 0.0}})},
    {"웜필름", _make_grade({.lift = 0.05, .gain = 1.01, .sat = 0.95, .temp = 0.07,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.03}})},
    {"콜드필름", _make_grade({.lift = 0.04, .contrast = 0.06, .sat = 0.9, .temp = -0.06,
                        .tint_shadow = {0.0, 0.02, 0.05}})},
    {"소프트핑크", _make_grade({.lift = 0.07, .sat = 0.95,
                        .tint_shadow = {0.03, 0.0, 0.03}, .tint_high = {0.06, 0.01, 0.03}})},
    {"세이지", _make_grade({.lift = 0.04, .sat = 0.85, .temp = -0.02,
                        .tint_shadow = {0.0, 0.04, 0.02}, .tint_high = {0.0, 0.05, 0.0}})},
    {"테라코타", _make_grade({.sat = 1.02, .temp = 0.07,
                        .tint_shadow = {0.04, 0.01, 0.0}, .tint_high = {0.08, 0.03, -0.05}})},
    {"딥틸", _make_grade({.contrast = 0.16, .temp = -0.03,
                        .tint_shadow = {0.0, 0.05, 0.06}, .tint_high = {0.03, 0.05, -0.02}})},
    {"버건디", _make_grade({.contrast = 0.14, .sat = 1.02,
                        .tint_shadow = {0.05, 0.0, 0.02}, .tint_high = {0.06, -0.01, 0.0}})},
    {"머스타드", _make_grade({.sat = 1.05, .temp = 0.06, .tint_high = {0.07, 0.05, -0.06}})},
    {"올리브", _make_grade({.lift = 0.02, .sat = 0.88, .temp = 0.02,
                        .tint_shadow = {0.02, 0.04, 0.0}, .tint_high = {0.04, 0.05, -0.03}})},
    {"코발트", _make_grade({.contrast = 0.18, .sat = 1.05, .temp = -0.06, .tint_shadow = {0.0, 0.0, 0.08}})},
    {"피치", _make_grade({.lift = 0.06, .temp = 0.05, .tint_high = {0.07, 0.03, -0.02}})},
    {"라일락2", _make_grade({.lift = 0.06, .sat = 0.92,
                        .tint_shadow = {0.03, 0.0, 0.05}, .tint_high = {0.05, 0.0, 0.05}})},
    {"차콜", _make_grade({.lift = -0.02, .contrast = 0.22, .sat = 0.7, .tint_shadow = {0.0, 0.01, 0.03}})},
    {"크림베이지", _make_grade({.lift = 0.08, .contrast = -0.06, .sat = 0.85, .temp = 0.04,
                        .tint_high = {0.04, 0.03, 0.0}})},
    {"오션", _make_grade({.contrast = 0.12, .sat = 1.05, .temp = -0.05,
                        .tint_shadow = {0.0, 0.03, 0.07}, .tint_high = {0.0, 0.04, 0.03}})},
    {"선샤인", _make_grade({.gain = 1.03, .sat = 1.12, .temp = 0.06, .tint_high = {0.08, 0.05, -0.05}})},
    {"그레이프", _make_grade({.contrast = 0.12, .tint_shadow = {0.04, 0.0, 0.06}, .tint_high = {0.05, 0.0, 0.06}})},
    {"캐러멜", _make_grade({.lift = 0.04, .gain = 1.01, .sat = 0.98, .temp = 0.07,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.07, 0.04, -0.04}})},
    {"스모키", _make_grade({.lift = 0.04, .contrast = 0.1, .sat = 0.72, .temp = -0.02,
                        .tint_shadow = {0.02, 0.02, 0.03}})},
    {"아쿠아", _make_grade({.lift = 0.04, .sat = 1.02, .temp = -0.04, .tint_high = {-0.02, 0.05, 0.05}})},
    {"코랄", _make_grade({.lift = 0.05, .sat = 1.05, .temp = 0.04, .tint_high = {0.08, 0.02, 0.0}})},
    {"인디고", _make_grade({.contrast = 0.2, .sat = 0.95, .temp = -0.05, .tint_shadow = {0.02, 0.0, 0.08}})},
    {"플럼", _make_grade({.contrast = 0.14, .tint_shadow = {0.05, 0.0, 0.05}, .tint_high = {0.04, 0.0, 0.04}})},
    {"카키", _make_grade({.lift = 0.03, .sat = 0.82, .temp = 0.03,
                        .tint_shadow = {0.02, 0.03, 0.0}, .tint_high = {0.05, 0.04, -0.03}})},
    {"샴페인", _make_grade({.lift = 0.07, .gain = 1.02, .contrast = -0.05, .sat = 0.9, .temp = 0.04,
                        .tint_high = {0.05, 0.04, -0.02}})},
    {"미드나잇", _make_grade({.gain = 0.92, .contrast = 0.2, .sat = 0.85, .temp = -0.06, .tint_shadow = {0.0, 0.0, 0.07}})},
    {"앰버", _make_grade({.gain = 1.02, .sat = 1.08, .temp = 0.08, .tint_high = {0.09, 0.05, -0.06}})},
    {"프로스트", _make_grade({.lift = 0.09, .contrast = 0.04, .sat = 0.8, .temp = -0.05, .tint_high = {0.0, 0.02, 0.04}})},
    {"빈티지필름", _make_grade({.lift = 0.07, .contrast = -0.03, .sat = 0.78, .temp = 0.04,
                        .tint_shadow = {0.03, 0.02, 0.0}, .tint_high = {0.05, 0.03, -0.02}})},
};
// clang-format on

const GradeFn& _house_grade(std::string_view label) {
    for (const auto& g : HOUSE_GRADES)
        if (g.label == label) return g.fn;
    throw raster::Error("알 수 없는 색감 프리셋: " + std::string(label));
}

Lut3D _sample_grade(const GradeFn& fn) {
    constexpr int n = 17;
    std::vector<float> values;
    values.reserve(size_t(n) * n * n * 3);
    for (int bi = 0; bi < n; ++bi)
        for (int gi = 0; gi < n; ++gi)
            for (int ri = 0; ri < n; ++ri) {
                const Rgb01 c = fn(ri / 16.0, gi / 16.0, bi / 16.0);
                values.insert(values.end(), {float(c[0]), float(c[1]), float(c[2])});
            }
    return Lut3D(n, values);
}

namespace {

// Grade tables by label. Sampling a grade takes well under a millisecond, so
// it happens under the one lock: a label is built once even when several
// threads ask for it at the same time, and a failed build stores nothing.
struct LutCache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const Lut3D>, std::less<>> tables;
    std::vector<std::string> order;
};

LutCache& lut_cache() {
    static LutCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const Lut3D> _grade_table(std::string_view label) {
    LutCache& cache = lut_cache();
    std::lock_guard lk(cache.lock);
    if (auto it = cache.tables.find(label); it != cache.tables.end()) return it->second;
    auto table = std::make_shared<const Lut3D>(_sample_grade(_house_grade(label)));
    cache.tables.emplace(std::string(label), table);
    cache.order.emplace_back(label);
    return table;
}

std::vector<std::string> _lut_cache_labels() {
    LutCache& cache = lut_cache();
    std::lock_guard lk(cache.lock);
    return cache.order;
}

std::function<raster::Image(const raster::Image&)> _lut_preset(std::string name) {
    return [name = std::move(name)](const raster::Image& image) {
        const std::shared_ptr<const Lut3D> table = _grade_table(name);
        return apply_cube_lut(image, *table);
    };
}

}  // namespace toolkit::imaging
