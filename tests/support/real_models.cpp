/*
 * Looks up the model once, while the program's globals are initialised, and keeps the result in
 * g_model, which the getter returns and the link function dereferences. The matte check needs no
 * model: it reduces its input to one channel and compares mean levels in fixed rectangles.
 */
#include "support/real_models.h"

#include "core/assets.h"
#include "raster/codec.h"
#include "raster/convert.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace fs = std::filesystem;

namespace testutil {

namespace {

// Dynamic initialisation: before main, so before any test points HOME elsewhere.
const std::optional<fs::path> g_model = [] {
    try {
        // An exception leaving a global's initialiser would end the program before main, so a
        // failed lookup becomes an empty optional.
        return core::assets::cached(core::assets::isnet_model());
    } catch (const std::exception&) {
        return std::optional<fs::path>();
    }
}();

// The mean level of `matte` in a rectangle given in grace_hopper()'s pixels.
double mean_in(const cv::Mat& matte, cv::Rect r) { return cv::mean(matte(r))[0]; }

}  // namespace

std::optional<fs::path> real_isnet_model() { return g_model; }

void link_real_isnet_into_cache() {
    // Needs g_model to hold a path. The cache folder is asked for at call time, so a moved home
    // counts; an existing entry goes first because create_symlink fails on a taken name.
    const fs::path link = core::assets::cache_dir() / core::assets::isnet_model().filename;
    fs::remove(link);
    fs::create_symlink(*g_model, link);
}

void expect_person_matte(const raster::Image& matte) {
    ASSERT_EQ(matte.size(), cv::Size(512, 600));
    cv::Mat level;
    if (matte.mode() == raster::Mode::L)
        level = raster::Image(matte).mat();
    else
        cv::extractChannel(raster::convert(matte, raster::Mode::RGBA).mat(), level, 3);
    const struct {
        const char* what;
        cv::Rect where;
        bool person;
    } regions[] = {
        {"face", {200, 180, 120, 110}, true},
        {"uniform", {150, 460, 220, 120}, true},
        {"cap", {190, 60, 140, 60}, true},
        {"backdrop, top right", {440, 10, 60, 80}, false},
        {"backdrop, right", {440, 160, 60, 140}, false},
    };
    for (const auto& r : regions) {
        const double mean = mean_in(level, r.where);
        if (r.person)
            EXPECT_GT(mean, 230) << r.what;
        else
            EXPECT_LT(mean, 25) << r.what;
    }
}

}  // namespace testutil
