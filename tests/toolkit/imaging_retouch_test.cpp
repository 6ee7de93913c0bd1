#include "toolkit/imaging_retouch.h"

#include "raster/convert.h"

#include <cmath>
#include <numbers>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "raster/enhance.h"
#include "support/real_faces.h"
#include "support/real_photos.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"
#include "toolkit/cv_switch.h"

using namespace toolkit::imaging;
using toolkit::detect::DetectorCache;
using toolkit::detect::FaceRecord;

namespace {

// Skin-like texture: smooth gradients with a fine ripple and a few hard edges, every
// channel dark enough that the test model sees no face in it.
raster::Image portrait(int w, int h) {
    return testutil::make_image(w, h, raster::Mode::RGB, [](int x, int y) {
        const int ripple = ((x * 7 + y * 13) % 11) - 5;
        const int edge = (x / 40 + y / 40) % 2 ? 30 : 0;
        return raster::Color(uint8_t(std::clamp(110 + ripple + edge + x / 16, 0, 255)),
                             uint8_t(std::clamp(100 + ripple - edge + y / 16, 0, 255)),
                             uint8_t(std::clamp(80 + 2 * ripple, 0, 255)));
    });
}

raster::Image opaque(const raster::Image& rgb) { return raster::convert(rgb, raster::Mode::RGBA); }

// Runs `fn` once with each engine, naming the engine for failure messages.
template <class F>
void for_each_engine(F&& fn) {
    fn("opencv");
    toolkit::ScopedOpenCvDisabled off;
    fn("fallback");
}

FaceRecord face(double x, double y, double w, double h) {
    FaceRecord f;
    f.box = {x, y, w, h};
    f.landmarks = std::array<raster::Point, 5>{{{x + 0.3 * w, y + 0.4 * h},
                                                {x + 0.7 * w, y + 0.4 * h},
                                                {x + 0.5 * w, y + 0.6 * h},
                                                {x + 0.35 * w, y + 0.8 * h},
                                                {x + 0.65 * w, y + 0.8 * h}}};
    return f;
}

raster::Image crop(const raster::Image& img, cv::Rect r) { return raster::Image(img.mat()(r).clone(), img.mode()); }

int at(const raster::Image& mask, double x, double y) { return mask.pixel(int(x), int(y)).r; }

using RetouchWithModel = testutil::YunetModelTest;

}  // namespace

TEST(Retouch, StrengthZeroOnlySharpensAndStrengthIsClamped) {
    const raster::Image rgb = portrait(120, 90);
    for_each_engine([&](const char* engine) {
        const double sharpen = toolkit::opencv_enabled() ? 1.1 : 1.15;
        const raster::Image want = opaque(raster::sharpness(rgb, sharpen));
        EXPECT_TRUE(testutil::images_near(portrait_retouch(rgb, 0.0, false), want, 0, std::string("s0_") + engine));
        EXPECT_TRUE(testutil::images_near(portrait_retouch(rgb, -0.3, false), want, 0, std::string("sneg_") + engine));
        EXPECT_TRUE(testutil::images_near(portrait_retouch(rgb, 1.7, false), portrait_retouch(rgb, 1.0, false), 0,
                                          std::string("s17_") + engine));
        EXPECT_GT(testutil::max_channel_diff(portrait_retouch(rgb, 0.5, false), want), 2) << engine;
    });
}

TEST(Retouch, KeepsTheAlphaAndNeverChangesTheInput) {
    raster::Image rgba = opaque(portrait(96, 72));
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x) rgba.mat().at<cv::Vec4b>(y, x)[3] = uint8_t((x * 5 + y) % 256);
    rgba.mat()(cv::Rect(10, 10, 30, 20)).setTo(cv::Scalar(0, 0, 0, 0));  // fully transparent block
    const raster::Image before = rgba.clone();
    const raster::Image rgb = portrait(96, 72);
    for_each_engine([&](const char* engine) {
        const raster::Image out = portrait_retouch(rgba, 0.8, false);
        ASSERT_EQ(out.mode(), raster::Mode::RGBA);
        EXPECT_TRUE(testutil::images_near(raster::alpha_band(out), raster::alpha_band(rgba), 0,
                                          std::string("alpha_") + engine));
        EXPECT_TRUE(raster::pixels_equal(rgba, before)) << engine;

        const raster::Image from_rgb = portrait_retouch(rgb, 0.8, false);
        ASSERT_EQ(from_rgb.mode(), raster::Mode::RGBA);
        double lo = 0;
        cv::minMaxLoc(raster::alpha_band(from_rgb).mat(), &lo);
        EXPECT_EQ(lo, 255) << engine;
    });
}

TEST(Retouch, EnginesDiffer) {
    const raster::Image rgb = portrait(80, 60);
    const raster::Image with_cv = portrait_retouch(rgb, 0.5, false);
    toolkit::ScopedOpenCvDisabled off;
    EXPECT_GT(testutil::max_channel_diff(with_cv, portrait_retouch(rgb, 0.5, false)), 0);
}

TEST(Retouch, DetailMaskMarksEdgesNotFlatAreas) {
    const raster::Image flat(60, 40, raster::Mode::RGB, {120, 100, 90});
    double hi = 0;
    cv::minMaxLoc(toolkit::imaging::detail::detail_mask(flat).mat(), nullptr, &hi);
    EXPECT_EQ(hi, 0);

    const raster::Image step = testutil::make_image(60, 40, raster::Mode::RGB, [](int x, int) {
        return x < 30 ? raster::Color(20, 20, 20) : raster::Color(230, 230, 230);
    });
    const raster::Image m = toolkit::imaging::detail::detail_mask(step);
    EXPECT_EQ(m.mode(), raster::Mode::L);
    for (int x : {28, 29, 30, 31}) EXPECT_EQ(m.pixel(x, 20).r, 255) << x;
    for (int x : {2, 57}) EXPECT_EQ(m.pixel(x, 20).r, 0) << x;
}

TEST(Retouch, FeatherAndEyeBlurFollowTheShorterSide) {
    struct Case {
        int w, h, feather, eye;
    };
    for (const Case& c : {Case{100, 80, 6, 3}, Case{3000, 2000, 66, 33}, Case{1920, 1080, 36, 18},
                          Case{1080, 1920, 36, 18}, Case{179, 400, 6, 3}, Case{181, 400, 6, 3}}) {
        EXPECT_EQ(toolkit::imaging::detail::face_feather(c.w, c.h), c.feather) << c.w << "x" << c.h;
        EXPECT_EQ(toolkit::imaging::detail::eye_mask_blur(c.w, c.h), c.eye) << c.w << "x" << c.h;
    }
}

TEST(Retouch, FaceMaskIsFeatheredByItsRadius) {
    // A big face on 1920 x 1080: one feather radius (36) outside the ellipse's side
    // the mask holds what a Gaussian keeps one sigma out, about 16 per cent.
    const FaceRecord f = face(600, 200, 600, 700);
    const raster::Image m = toolkit::imaging::detail::face_mask(1920, 1080, {f}, false);
    const double right = 600 + 1.12 * 600, cy = 200 + 0.5 * 700;
    EXPECT_NEAR(at(m, right + 36, cy), 255 * 0.1587, 8);
    EXPECT_NEAR(at(m, right - 36, cy), 255 * 0.8413, 8);
    EXPECT_EQ(at(m, 900, cy), 255);
    EXPECT_EQ(at(m, 10, 10), 0);
}

TEST(Retouch, PreciseMaskClearsEyesAndMouthAndLaterFacesCoverThem) {
    const FaceRecord a = face(40, 40, 60, 60);
    const raster::Image plain = toolkit::imaging::detail::face_mask(240, 200, {a}, false);
    const raster::Image precise = toolkit::imaging::detail::face_mask(240, 200, {a}, true);
    const auto& lm = *a.landmarks;
    const double mx = (lm[3].x + lm[4].x) / 2, my = (lm[3].y + lm[4].y) / 2;
    for (auto [x, y] : {std::pair{lm[0].x, lm[0].y}, {lm[1].x, lm[1].y}, {mx, my}})
        EXPECT_LT(at(precise, x, y), at(plain, x, y) - 80) << x << "," << y;
    EXPECT_EQ(at(precise, 200, 180), 0);

    // A later face whose ellipse spans the first one fills its cleared eyes again; in the
    // other order the first face's exclusions are drawn last and stay.
    FaceRecord big = face(0, 0, 240, 200);
    big.landmarks = std::array<raster::Point, 5>{
        {{190, 150}, {215, 150}, {200, 165}, {190, 185}, {210, 185}}};  // its own exclusions lie apart
    EXPECT_EQ(at(toolkit::imaging::detail::face_mask(240, 200, {a, big}, true), lm[0].x, lm[0].y), 255);
    EXPECT_LT(at(toolkit::imaging::detail::face_mask(240, 200, {big, a}, true), lm[0].x, lm[0].y), 200);
}

// A face rolled to one side keeps its lips spared along its own mouth line.
// Upright, about the face's middle (200, 200): eyes at (-50, -30) and (50, -30)
// (100 apart), mouth corners at (-30, 50) and (30, 50); the spared lips
// reach 52 either way along the mouth (half the eye distance and a bit) and
// 22 across it, about a middle 8 below the corners' line, at (0, 58). Turned
// by the roll, 45 pixels from that middle along the turned mouth line lie on
// the lips, 45 pixels down the turned face or straight across the picture
// lie on the skin.
TEST(Retouch, PreciseMaskTurnsTheLipsWithARolledFace) {
    for (const double degrees : {60.0, -60.0, 90.0}) {
        SCOPED_TRACE(degrees);
        const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
        const auto turned = [&](double x, double y) { return raster::Point{200 + x * c - y * s, 200 + x * s + y * c}; };
        FaceRecord f;
        f.box = {75, 75, 250, 250};
        f.landmarks = std::array<raster::Point, 5>{
            {turned(-50, -30), turned(50, -30), turned(0, 10), turned(-30, 50), turned(30, 50)}};
        const raster::Image precise = toolkit::imaging::detail::face_mask(400, 400, {f}, true);
        const raster::Point lips = turned(0, 58);
        const auto level = [&](double along_x, double along_y) {
            return at(precise, lips.x + along_x, lips.y + along_y);
        };
        EXPECT_LE(level(0, 0), 5);
        EXPECT_LE(level(45 * c, 45 * s), 30) << "along the mouth";
        EXPECT_LE(level(-45 * c, -45 * s), 30) << "along the mouth";
        EXPECT_GE(level(-45 * s, 45 * c), 200) << "down the face";
        EXPECT_GE(level(45 * s, -45 * c), 200) << "up the face";
        EXPECT_GE(level(45, 0), 200) << "across the picture";
        EXPECT_GE(level(-45, 0), 200) << "across the picture";
    }
}

TEST(Retouch, EyeBrightenLiftsOnlyTheEyes) {
    const raster::Image grey(200, 160, raster::Mode::RGB, {100, 100, 100});
    const FaceRecord f = face(50, 40, 100, 100);
    const raster::Image out = toolkit::imaging::detail::eye_brighten(grey, {f});
    for (int i : {0, 1})
        EXPECT_NEAR(out.pixel(int((*f.landmarks)[size_t(i)].x), int((*f.landmarks)[size_t(i)].y)).r, 113, 1);
    EXPECT_EQ(out.pixel(int((*f.landmarks)[2].x), int((*f.landmarks)[2].y)).r, 100);  // nose
    EXPECT_EQ(out.pixel(5, 5).r, 100);
}

TEST_F(RetouchWithModel, NoFaceRetouchesTheWholePicture) {
    const raster::Image rgb = portrait(160, 128);
    auto missing = cache_at(_home->file("missing.onnx"));
    auto real = cache_at(_model);
    for_each_engine([&](const char* engine) {
        const raster::Image whole = portrait_retouch(rgb, 0.5, false);
        for (DetectorCache* cache : {&missing, &real})
            for (bool precise : {false, true})
                EXPECT_TRUE(testutil::images_near(portrait_retouch(rgb, 0.5, true, precise, *cache), whole, 0,
                                                  std::string("noface_") + engine));
        EXPECT_TRUE(testutil::images_near(portrait_retouch(rgb, 0.5, false, true), whole, 0,
                                          std::string("precise_whole_") + engine));
    });
}

TEST_F(RetouchWithModel, OneFaceRetouchesOnlyTheFace) {
    // A stride-32 red cell at (5, 4) of a 320 x 256 picture: the model's face box is
    // (144, 104, 64, 80); its grown ellipse spans about x 136..216, y 94..194.
    raster::Image rgb = portrait(320, 256);
    rgb.mat()(cv::Rect(160, 128, 32, 32)).setTo(cv::Scalar(255, 0, 0));
    auto cache = cache_at(_model);
    const auto faces = toolkit::detect::face_scan(rgb, cache).faces;
    ASSERT_EQ(faces.size(), 1u);

    const raster::Image whole = portrait_retouch(rgb, 0.6, false);
    const raster::Image out = portrait_retouch(rgb, 0.6, true, false, cache);
    EXPECT_TRUE(testutil::images_near(crop(out, {0, 0, 80, 256}), crop(opaque(rgb), {0, 0, 80, 256}), 0, "outside"));
    EXPECT_TRUE(testutil::images_near(crop(out, {164, 132, 24, 24}), crop(whole, {164, 132, 24, 24}), 0, "inside"));

    // With precise the eyes are held back from the smoothing, then brightened.
    const raster::Image precise = portrait_retouch(rgb, 0.6, true, true, cache);
    EXPECT_GT(testutil::max_channel_diff(precise, out), 0);
}

// The caller learns which detector looked: the model, the fallback cascade, or
// none when the whole picture is retouched.
TEST_F(RetouchWithModel, SaysWhetherTheFallbackDetectorLooked) {
    auto model = cache_at(_model, toolkit::detect::CASCADE_PATH);
    auto fallback = cache_at(_home->file("missing.onnx"), toolkit::detect::CASCADE_PATH);
    struct Case {
        DetectorCache* cache;
        bool face_only;
        bool want;
    };
    for (const Case& c : {Case{&model, true, false}, Case{&fallback, true, true}, Case{&fallback, false, false}}) {
        bool by_fallback = !c.want;
        portrait_retouch(testutil::drawn_face(300), 0.5, c.face_only, false, *c.cache, &by_fallback);
        EXPECT_EQ(by_fallback, c.want) << c.face_only;
    }
}

namespace {

// Mean distance of the grey levels in a square around (cx, cy) from their own
// blur: how much fine detail the square holds.
double detail_at(const raster::Image& img, double cx, double cy, int half) {
    const cv::Mat grey = raster::convert(img, raster::Mode::L).mat();
    cv::Mat f, soft;
    grey.convertTo(f, CV_32F);
    cv::GaussianBlur(f, soft, cv::Size(0, 0), 2);
    const cv::Rect r(int(cx) - half, int(cy) - half, 2 * half, 2 * half);
    return cv::mean(cv::abs(f(r) - soft(r)))[0];
}

}  // namespace

// Found by the cascade alone (no landmarks), a real face in precise mode keeps
// most of the detail of its eyes and mouth while the skin is smoothed; without
// precise mode the eyes are smoothed like the skin.
TEST_F(RetouchWithModel, PreciseKeepsRealEyesAndMouthSharpWithoutLandmarks) {
    DetectorCache cache = cache_at(_home->file("absent.onnx"), toolkit::detect::CASCADE_PATH);
    const raster::Image portrait = testutil::grace_hopper();
    const testutil::PortraitTruth t = testutil::grace_hopper_truth();
    const raster::Image precise = portrait_retouch(portrait, 1.0, true, true, cache);
    const raster::Image plain = portrait_retouch(portrait, 1.0, true, false, cache);
    for (const raster::Point& p : {t.right_eye, t.left_eye, t.mouth}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const double before = detail_at(portrait, p.x, p.y, 8);
        EXPECT_GT(detail_at(precise, p.x, p.y, 8), 0.9 * before);  // held out of the smoothing
        EXPECT_LT(detail_at(plain, p.x, p.y, 8), 0.8 * detail_at(precise, p.x, p.y, 8));
    }
    const double cheek_x = t.right_eye.x, cheek_y = (t.right_eye.y + t.mouth.y) / 2 + 10;
    EXPECT_LT(detail_at(precise, cheek_x, cheek_y, 8), 0.8 * detail_at(portrait, cheek_x, cheek_y, 8));
}

namespace {

// Grace Hopper's eyes (pupil centres) and mouth (between the lips, midway
// between the corners), and one point on each cheek below the glasses,
// measured by eye on the photograph in its own pixels.
struct Marked {
    raster::Point right_eye{221, 190}, left_eye{305, 186}, mouth{265, 276};
    raster::Point right_cheek{205, 255}, left_cheek{315, 252};
};

raster::Point shifted(raster::Point p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// On a real portrait, the places the detector estimates for the eyes and the
// mouth come through the face's feather: there the retouch shows at most 15 %
// of what it does on the cheeks, and it fades in over several pixels rather
// than at a hard edge. The portrait is also set small in a large picture,
// whose feather (a share of the picture) is as wide as the eyes.
TEST_F(RetouchWithModel, PreciseMaskSparesTheMarkedEyesAndMouthOfARealPortrait) {
    DetectorCache cascade = cache_at(_home->file("absent.onnx"), toolkit::detect::CASCADE_PATH);
    const raster::Image photo = testutil::grace_hopper();
    struct Setting {
        const char* name;
        int canvas_w, canvas_h, dx, dy;
    };
    for (const Setting& s : {Setting{"as taken", 512, 600, 0, 0}, Setting{"small in a large picture", 1800, 1500, 900, 700}}) {
        raster::Image picture(s.canvas_w, s.canvas_h, raster::Mode::RGB, {128, 128, 128});
        photo.mat().copyTo(picture.mat()(cv::Rect(s.dx, s.dy, photo.width(), photo.height())));
        Marked m;
        for (raster::Point* p : {&m.right_eye, &m.left_eye, &m.mouth, &m.right_cheek, &m.left_cheek})
            *p = shifted(*p, s.dx, s.dy);
        for (DetectorCache* detector : {&cascade, &toolkit::detect::shared_detector_cache()}) {
            SCOPED_TRACE(s.name);
            const auto faces = toolkit::detect::face_scan(picture, *detector).faces;
            ASSERT_EQ(faces.size(), 1u);
            const raster::Image precise =
                toolkit::imaging::detail::face_mask(picture.width(), picture.height(), faces, true);
            const raster::Image plain =
                toolkit::imaging::detail::face_mask(picture.width(), picture.height(), faces, false);
            const double cheek = (at(precise, m.right_cheek.x, m.right_cheek.y) + at(precise, m.left_cheek.x, m.left_cheek.y)) / 2;
            for (const raster::Point& c : {m.right_cheek, m.left_cheek})
                EXPECT_GE(at(precise, c.x, c.y), at(plain, c.x, c.y) - 8) << "a cheek keeps its whole retouch";
            ASSERT_GT(cheek, 200);
            const std::pair<raster::Point, raster::Point> paths[] = {
                {m.right_eye, m.right_cheek}, {m.left_eye, m.left_cheek}, {m.mouth, m.left_cheek}};
            for (const auto& [feature, skin] : paths) {
                SCOPED_TRACE(std::to_string(feature.x) + "," + std::to_string(feature.y));
                EXPECT_LE(at(precise, feature.x, feature.y), 0.15 * cheek);
                // From the feature to the cheek, pixel by pixel: no hard step, and a
                // band of levels in between.
                const int steps = int(std::hypot(skin.x - feature.x, skin.y - feature.y));
                int previous = at(precise, feature.x, feature.y), largest_step = 0, between = 0;
                for (int i = 1; i <= steps; ++i) {
                    const double t = double(i) / steps;
                    const int v = at(precise, feature.x + t * (skin.x - feature.x), feature.y + t * (skin.y - feature.y));
                    largest_step = std::max(largest_step, std::abs(v - previous));
                    between += v > 0.2 * cheek && v < 0.8 * cheek;
                    previous = v;
                }
                EXPECT_LE(largest_step, 40);
                EXPECT_GE(between, 5);
            }
        }
    }
}

namespace {

// The outline of the lips (where lip meets skin, corners included), the eyes'
// pupils and the mouth's corners, measured by eye on each photograph in its
// own pixels; the face box is drawn by hand around brow, cheeks and chin.
struct MarkedLips {
    const char* who;
    raster::Image photo;
    std::vector<cv::Point> lips;
    raster::Point right_eye, left_eye, right_corner, left_corner;
    std::array<double, 4> box;
    raster::Point cheek;  // skin below an eye, away from the mouth
};

std::vector<MarkedLips> marked_lips() {
    return {
        {"grace_hopper", testutil::grace_hopper(),
         {{228, 280}, {236, 276}, {248, 272}, {265, 270}, {282, 271}, {296, 273},
          {303, 276}, {296, 281}, {282, 286}, {265, 288}, {248, 287}, {236, 284}},
         {221, 190}, {305, 186}, {228, 280}, {303, 276}, {165, 135, 200, 200}, {205, 255}},
        {"astronaut", testutil::astronaut(),
         {{203, 140}, {210, 139}, {220, 138}, {230, 138}, {238, 139}, {244, 141},
          {240, 147}, {234, 152}, {226, 155}, {216, 154}, {208, 149}, {204, 144}},
         {202, 101}, {247, 104}, {203, 140}, {244, 141}, {172, 74, 105, 105}, {197, 122}},
    };
}

// The mask's levels over every pixel of the outlined lips.
std::vector<int> levels_over(const raster::Image& mask, const std::vector<cv::Point>& outline) {
    cv::Mat inside(mask.height(), mask.width(), CV_8U, cv::Scalar(0));
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
    std::vector<int> levels;
    for (int y = 0; y < inside.rows; ++y)
        for (int x = 0; x < inside.cols; ++x)
            if (inside.at<uint8_t>(y, x)) levels.push_back(mask.pixel(x, y).r);
    return levels;
}

}  // namespace

// Precise retouch spares the whole of the lips, corners of a smile included,
// wherever the mouth's landmarks come from: two marked corners (as YuNet
// gives them) or BlazeFace's one mouth point. Around the lips the retouch
// comes back gradually, and a little way out it is whole again.
TEST(RetouchLips, PreciseMaskSparesTheWholeLipsOfRealFaces) {
    auto blazeface = testutil::real_blazeface_cache();
    const bool with_model = testutil::real_blazeface_model().has_value();
    for (const MarkedLips& m : marked_lips()) {
        FaceRecord marked;
        marked.box = m.box;
        marked.landmarks = std::array<raster::Point, 5>{
            m.right_eye, m.left_eye, raster::Point{(m.right_eye.x + m.left_eye.x) / 2, (m.right_eye.y + m.right_corner.y) / 2},
            m.right_corner, m.left_corner};
        std::vector<std::pair<std::string, std::vector<FaceRecord>>> found = {{"marked corners", {marked}}};
        if (with_model) found.push_back({"blazeface", toolkit::detect::face_scan(m.photo, blazeface).faces});
        for (const auto& [how, faces] : found) {
            SCOPED_TRACE(std::string(m.who) + ", " + how);
            ASSERT_EQ(faces.size(), 1u);
            const raster::Image precise = toolkit::imaging::detail::face_mask(m.photo.width(), m.photo.height(), faces, true);
            const raster::Image plain = toolkit::imaging::detail::face_mask(m.photo.width(), m.photo.height(), faces, false);
            ASSERT_GT(at(precise, m.cheek.x, m.cheek.y), 240);  // the skin keeps its retouch

            const std::vector<int> lips = levels_over(precise, m.lips);
            ASSERT_GT(lips.size(), 300u);
            double sum = 0;
            for (int v : lips) sum += v;
            EXPECT_LE(*std::max_element(lips.begin(), lips.end()), 48);  // under a fifth of the retouch anywhere
            EXPECT_LE(sum / double(lips.size()), 8);

            // Outward from each corner along the eyes, and down from the lower lip.
            const double eyes = std::hypot(m.left_eye.x - m.right_eye.x, m.left_eye.y - m.right_eye.y);
            const cv::Point bottom = *std::max_element(m.lips.begin(), m.lips.end(), [](cv::Point a, cv::Point b) { return a.y < b.y; });
            const struct {
                raster::Point from;
                double dx, dy;
            } rays[] = {{m.right_corner, -1, 0}, {m.left_corner, 1, 0}, {{double(bottom.x), double(bottom.y)}, 0, 1}};
            for (const auto& r : rays) {
                SCOPED_TRACE(std::to_string(r.from.x) + "," + std::to_string(r.from.y));
                const int steps = int(0.6 * eyes);
                int previous = at(precise, r.from.x, r.from.y), largest_step = 0, between = 0;
                for (int i = 1; i <= steps; ++i) {
                    const double x = r.from.x + i * r.dx, y = r.from.y + i * r.dy;
                    const int v = at(precise, x, y), full = at(plain, x, y);
                    largest_step = std::max(largest_step, std::abs(v - previous));
                    between += v > 0.2 * full && v < 0.8 * full;
                    previous = v;
                }
                EXPECT_LE(largest_step, 40);
                EXPECT_GE(between, 3);
                const double x = r.from.x + steps * r.dx, y = r.from.y + steps * r.dy;
                EXPECT_GE(at(precise, x, y), 0.8 * at(plain, x, y));
            }
        }
    }
}
