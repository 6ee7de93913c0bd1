/*
 * Builds test pictures whose face positions are known, and the detector caches to use with them.
 * compose() sets two portraits, scaled and turned, on a resized background and carries their eyes
 * and mouth through the same matrix, so that picture and truth agree; group_picture() and
 * distant_group_picture() choose the placements. The pictures depend on files outside the code,
 * such as installed wallpapers.
 */
#include "support/real_faces.h"

#include "build_paths.h"
#include "core/assets.h"
#include "raster/convert.h"
#include "raster/resample.h"
#include "toolkit/imaging_open.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace testutil {

raster::Image astronaut() { return raster::convert(toolkit::imaging::open_image(ASTRONAUT_PNG), raster::Mode::RGB); }

PortraitTruth astronaut_truth() { return {15, 179, 224, {202, 101}, {247, 104}, {224, 143}}; }

std::optional<fs::path> real_blazeface_model() {
    const fs::path p = fs::path(PINDO_SOURCE_DIR) / toolkit::detect::BLAZEFACE_REL;
    std::error_code ec;
    // Only an existing regular file is hashed; one with other contents counts as no model.
    if (!fs::is_regular_file(p, ec) || core::assets::sha256_file(p) != toolkit::detect::BLAZEFACE_SHA256)
        return std::nullopt;
    return p;
}

toolkit::detect::DetectorCache real_blazeface_cache() {
    // Looked up once, here: the lambda holds its own copy of the path, which is empty when no
    // matching model was found.
    const fs::path model = real_blazeface_model().value_or(fs::path());
    return toolkit::detect::DetectorCache([] { return fs::path(); }, [] { return std::string(toolkit::detect::CASCADE_PATH); },
                                          [model] { return model; });
}

toolkit::detect::DetectorCache cascade_only_cache() {
    return toolkit::detect::DetectorCache([] { return fs::path(); }, [] { return std::string(toolkit::detect::CASCADE_PATH); });
}

namespace {

// Where a portrait goes: scaled and turned about its middle, which lands at `at`.
struct Placed {
    bool grace;
    double scale, degrees;
    cv::Point2d at;
};

// `ground` resized to w x h with the portraits set on it, and where each
// face's features came to lie.
GroupPicture compose(const fs::path& ground, int w, int h, const std::vector<Placed>& people) {
    cv::Mat canvas;
    cv::resize(raster::convert(toolkit::imaging::open_image(ground), raster::Mode::RGB).mat(), canvas, cv::Size(w, h), 0, 0,
               cv::INTER_AREA);
    const raster::Image grace = grace_hopper(), collins = astronaut();
    GroupPicture out;
    for (const Placed& p : people) {
        const raster::Image& src = p.grace ? grace : collins;
        const PortraitTruth t = p.grace ? grace_hopper_truth() : astronaut_truth();
        const cv::Point2d mid(src.width() / 2.0, src.height() / 2.0);
        cv::Mat m = cv::getRotationMatrix2D(mid, p.degrees, p.scale);
        // getRotationMatrix2D keeps mid in place, so adding at - mid to the shift moves the
        // portrait's middle to at.
        m.at<double>(0, 2) += p.at.x - mid.x;
        m.at<double>(1, 2) += p.at.y - mid.y;
        cv::Mat warped(canvas.size(), CV_8UC3), mask(canvas.size(), CV_8U);
        cv::warpAffine(src.mat(), warped, m, canvas.size(), cv::INTER_AREA);
        // A white sheet warped by the same matrix marks the portrait's pixels. Nearest sampling
        // keeps it at 0 or 255, so the empty corners around a turned portrait leave the background
        // alone. Where portraits overlap, the later one in the list covers the earlier.
        cv::warpAffine(cv::Mat(src.height(), src.width(), CV_8U, cv::Scalar(255)), mask, m, canvas.size(), cv::INTER_NEAREST);
        warped.copyTo(canvas, mask);
        auto map = [&](raster::Point q) {
            return raster::Point{m.at<double>(0, 0) * q.x + m.at<double>(0, 1) * q.y + m.at<double>(0, 2),
                                 m.at<double>(1, 0) * q.x + m.at<double>(1, 1) * q.y + m.at<double>(1, 2)};
        };
        // The three points from scaled() are replaced, since they must turn and shift with the
        // picture as well.
        PortraitTruth f = scaled(t, p.scale);
        f.right_eye = map(t.right_eye);
        f.left_eye = map(t.left_eye);
        f.mouth = map(t.mouth);
        out.faces.push_back(f);
    }
    out.picture = raster::Image(canvas.clone(), raster::Mode::RGB);
    return out;
}

}  // namespace

GroupPicture group_picture() {
    // Faces from about 30 to 150 pixels, turned up to 25 degrees either way.
    return compose("/usr/share/wallpapers/BytheWater/contents/images/1920x1080.jpg", 1600, 1000,
                   {
                       {true, 0.30, 15, {220, 260}},  {false, 0.50, -20, {640, 250}}, {true, 0.16, 0, {1010, 200}},
                       {false, 0.28, 10, {1350, 230}}, {true, 0.55, -10, {380, 740}}, {false, 0.80, 25, {930, 690}},
                       {true, 0.22, 20, {1420, 760}},
                   });
}

GroupPicture distant_group_picture(const fs::path& ground) {
    // Both portraits scaled to a face box of about 44 pixels (Grace Hopper's
    // face is about 196 pixels wide, Eileen Collins's 105), upright and turned.
    std::vector<Placed> people;
    const double degrees[] = {0, 15, -20};
    // Even i take the grace portrait at 44 / 196 = 0.224, odd i the other at 44 / 105 = 0.419, and
    // i / 2 gives both the same angle. The first three go in the upper row, the rest in the lower:
    // i = 4 lands at (1540, 960), i = 5 at (1880, 1040).
    for (int i = 0; i < 6; ++i) {
        const bool grace = i % 2 == 0;
        people.push_back({grace, 44.0 / (grace ? 196 : 105), degrees[i / 2],
                          {180.0 + 340 * i, 300.0 + 660 * ((i / 3) % 2) + 80 * (i % 2)}});
    }
    return compose(ground, 2048, 1280, people);
}

std::vector<fs::path> wallpaper_photos() {
    std::vector<fs::path> photos;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields no entries instead of an exception, so
    // a theme without contents/images is passed over.
    for (const auto& theme : fs::directory_iterator("/usr/share/wallpapers", ec)) {
        std::optional<fs::path> largest;
        for (const auto& f : fs::directory_iterator(theme.path() / "contents" / "images", ec))
            if (f.path().extension() == ".jpg" && (!largest || fs::file_size(f) > fs::file_size(*largest))) largest = f.path();
        if (largest) photos.push_back(*largest);
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(photos.begin(), photos.end());
    return photos;
}

}  // namespace testutil
