/*
 * Checks the colour grades from the formula up to the finished picture. A grade is a function on
 * RGB values from 0 to 1; it is sampled into a table of 17 points a side, and that table is cached
 * per grade and applied to images. The tests follow the same path: worked values of the function,
 * the table of house grades, the sampled lattice, the applied picture and finally the cache. The
 * cache is shared by the whole process, so the last test depends on a grade that nothing before it
 * has used.
 */
#include "toolkit/imaging_grades.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace toolkit::imaging;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

void expect_rgb(const Rgb01& got, const Rgb01& want, double tol = 1e-9) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "channel " << k;
}

}  // namespace

TEST(Grades, WorkedValues) {
    struct Case {
        const char* what;
        GradeFn fn;
        Rgb01 in, out;
    };
    // Fields not named keep their defaults, so each of these cases isolates a few parameters. Gain
    // comes before lift: 0.5 * 2 - 0.5 = 0.5, whereas lifting first would give 0. In the same case
    // 0.2 gives -0.1 and 0.9 gives 1.3, which are clamped to 0 and 1. Temperature is added to red
    // and taken from blue, so 0.95 becomes 1.05 and then 1.
    const Case cases[] = {
        {"defaults are the identity", toolkit::imaging::detail::make_grade(), {0.3, 0.6, 0.9}, {0.3, 0.6, 0.9}},
        {"gamma 2", toolkit::imaging::detail::make_grade({.gamma = 2.0}), {0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}},
        {"gain and lift clamp both ends",
         toolkit::imaging::detail::make_grade({.lift = -0.5, .gain = 2.0}),
         {0.2, 0.5, 0.9},
         {0.0, 0.5, 1.0}},
        {"teal orange mid-grey",
         toolkit::imaging::detail::house_grade(Grade::TealOrange),
         {0.5, 0.5, 0.5},
         {0.535, 0.53, 0.51}},
        {"teal orange black", toolkit::imaging::detail::house_grade(Grade::TealOrange), {0, 0, 0}, {0, 0.04, 0.07}},
        {"teal orange white", toolkit::imaging::detail::house_grade(Grade::TealOrange), {1, 1, 1}, {1.0, 1.0, 0.95}},
        {"noir red", toolkit::imaging::detail::house_grade(Grade::Noir), {1, 0, 0}, {0.299, 0.299, 0.299}},
        {"noir mid-grey",
         toolkit::imaging::detail::house_grade(Grade::Noir),
         {0.5, 0.5, 0.5},
         {0.4744, 0.4744, 0.4744}},
        {"temperature only", toolkit::imaging::detail::make_grade({.temp = 0.1}), {0.95, 0.5, 0.05}, {1.0, 0.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_rgb(c.fn(c.in[0], c.in[1], c.in[2]), c.out);
    }
    // Exact comparison on purpose: a value already in range must pass through without any
    // rounding.
    EXPECT_EQ(toolkit::imaging::detail::c01(0.123456789), 0.123456789);
    EXPECT_EQ(toolkit::imaging::detail::c01(-0.1), 0.0);
    EXPECT_EQ(toolkit::imaging::detail::c01(1.5), 1.0);
}

TEST(Grades, HouseTable) {
    ASSERT_FALSE(HOUSE_GRADES.empty());
    // Every id reaches its own row's grade, always the same function; an id no
    // row holds reaches none.
    for (const auto& g : HOUSE_GRADES) {
        const GradeFn& fn = toolkit::imaging::detail::house_grade(g.id);
        // Equal addresses mean that the reference leads to a stored function, so callers may hold
        // on to it instead of copying.
        EXPECT_EQ(&fn, &toolkit::imaging::detail::house_grade(g.id)) << g.label;
        for (const Rgb01& in : {Rgb01{0.2, 0.5, 0.8}, Rgb01{0.9, 0.1, 0.4}})
            EXPECT_EQ(fn(in[0], in[1], in[2]), toolkit::imaging::detail::make_grade(g.params)(in[0], in[1], in[2]))
                << g.label;
    }
    EXPECT_THROW(toolkit::imaging::detail::house_grade(Grade(-1)), raster::Error);
    // This relies on no row having the number of rows as its id. Ids with gaps or with larger
    // numbers would need another value here.
    EXPECT_THROW(toolkit::imaging::detail::house_grade(Grade(HOUSE_GRADES.size())), raster::Error);
    std::vector<std::string_view> labels;
    std::vector<Grade> ids;
    for (const auto& g : HOUSE_GRADES) {
        labels.push_back(g.label);
        ids.push_back(g.id);
    }
    // Sorting brings equal labels next to each other, where adjacent_find sees them. It works on
    // copies, so the order of the table itself is untouched.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end()) << "labels must be unique";
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids must be unique";
    // Every grade stays inside the unit cube even at its extremes.
    for (const auto& g : HOUSE_GRADES)
        for (const Rgb01& in : {Rgb01{0, 0, 0}, Rgb01{1, 1, 1}, Rgb01{1, 0, 0}, Rgb01{0, 0, 1}}) {
            const Rgb01 out = toolkit::imaging::detail::house_grade(g.id)(in[0], in[1], in[2]);
            // A NaN fails here too, because both comparisons are false for it.
            for (double v : out) EXPECT_TRUE(v >= 0.0 && v <= 1.0) << g.label;
        }
}

TEST(Grades, SampledTableHoldsTheFunctionAtTheLatticePoints) {
    const GradeFn& fn = toolkit::imaging::detail::house_grade(Grade::Cinema);
    const Lut3D lut = toolkit::imaging::detail::sample_grade(fn);
    ASSERT_EQ(lut.size(), 17);
    // The table stores floats while the grade computes doubles. Narrowing the expected value the
    // same way allows an exact comparison.
    auto as_float = [](const Rgb01& c) { return std::array<float, 3>{float(c[0]), float(c[1]), float(c[2])}; };
    EXPECT_EQ(lut.entry(0, 0, 0), as_float(fn(0, 0, 0)));
    EXPECT_EQ(lut.entry(16, 16, 16), as_float(fn(1, 1, 1)));
    EXPECT_EQ(lut.entry(16, 0, 0), as_float(fn(1, 0, 0)));
    EXPECT_EQ(lut.entry(0, 0, 16), as_float(fn(0, 0, 1)));
    // Three different indices would reveal swapped axes. With 17 points the step is 1 / 16, and 3
    // / 16, 8 / 16 and 13 / 16 are exact in binary, so the function gets the very inputs used for
    // sampling.
    EXPECT_EQ(lut.entry(3, 8, 13), as_float(fn(3 / 16.0, 0.5, 13 / 16.0)));
}

TEST(Grades, AppliedGradeKeepsAlphaAndNoirIsNeutral) {
    // Alpha x * 8 + y takes each value from 0 to 255 exactly once over the 32 x 8 pixels, so a
    // change to any alpha level shows up.
    const Image img = testutil::make_image(32, 8, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(x * 8), uint8_t(y * 30), uint8_t(255 - x * 8), uint8_t(x * 8 + y));
    });
    const Image noir = toolkit::imaging::detail::lut_preset(Grade::Noir)(img);
    ASSERT_EQ(noir.mode(), Mode::RGBA);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Color c = noir.pixel(x, y);
            EXPECT_EQ(c.r, c.g);
            EXPECT_EQ(c.g, c.b);
            EXPECT_EQ(c.a, img.pixel(x, y).a);
        }
    // Mid-grey 128 lands between lattice points and stays close to the function's value.
    const Color grey =
        toolkit::imaging::detail::lut_preset(Grade::TealOrange)(Image(1, 1, Mode::RGB, Color::grey(128))).pixel(0, 0);
    // On the lattice 128 falls at 128 / 255 * 16 = 8.03, so the pixel is interpolated. The
    // tolerance of 1 covers that and the rounding to a byte.
    const Rgb01 want = toolkit::imaging::detail::house_grade(Grade::TealOrange)(128 / 255.0, 128 / 255.0, 128 / 255.0);
    EXPECT_NEAR(grey.r, want[0] * 255, 1.0);
    EXPECT_NEAR(grey.g, want[1] * 255, 1.0);
    EXPECT_NEAR(grey.b, want[2] * 255, 1.0);
    EXPECT_EQ(grey.a, 255);
}

TEST(Grades, TableIsBuiltOncePerGradeAlsoUnderConcurrentFirstUse) {
    const Grade label = Grade::Dusk;
    auto count = [](Grade id) {
        const auto built = toolkit::imaging::detail::lut_cache_grades();
        return std::count(built.begin(), built.end(), id);
    };
    // Guards the premise of the test: had the table been built already, the threads would race for
    // nothing.
    ASSERT_EQ(count(label), 0);
    std::vector<std::shared_ptr<const Lut3D>> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, so each thread writes an
    // element of its own without a lock. The index is captured by value because the loop goes on
    // changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = toolkit::imaging::detail::grade_table(label); });
    for (auto& t : threads) t.join();
    // One shared pointer for all eight means that no thread was given a table of its own, even if
    // several arrived before the first build was finished.
    for (const auto& t : seen) EXPECT_EQ(t.get(), seen[0].get());
    EXPECT_EQ(count(label), 1);

    const Image img(4, 4, Mode::RGB, Color(10, 120, 230));
    const auto op = toolkit::imaging::detail::lut_preset(label);
    EXPECT_TRUE(testutil::images_near(op(img), op(img), 0, "grade_twice"));
    EXPECT_EQ(toolkit::imaging::detail::grade_table(label).get(), seen[0].get());
    EXPECT_EQ(count(label), 1);

    // A grade that does not exist fails when used and leaves nothing behind.
    const auto missing = toolkit::imaging::detail::lut_preset(Grade(-1));
    EXPECT_THROW(missing(img), raster::Error);
    EXPECT_EQ(count(Grade(-1)), 0);
}
