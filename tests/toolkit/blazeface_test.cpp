// The shipped face model (BlazeFace) and the cascade behind it, on real
// photographs from Debian packages: portraits at several sizes, a group
// composed from them, and landscapes without a face.
#include "toolkit/detect.h"

#include "raster/convert.h"
#include "support/real_faces.h"
#include "support/test_util.h"
#include "toolkit/imaging_open.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace toolkit::detect;
namespace fs = std::filesystem;

namespace {

double distance(raster::Point a, raster::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Model outputs with every score far below any face.
std::vector<cv::Mat> silent_outputs() {
    std::vector<cv::Mat> outs;
    for (int n : {512, 384}) {
        const int score_dims[3] = {1, n, 1}, reg_dims[3] = {1, n, 16};
        outs.emplace_back(3, score_dims, CV_32F, cv::Scalar(-20));
        outs.emplace_back(3, reg_dims, CV_32F, cv::Scalar(0));
    }
    return outs;
}

// Sets one anchor of `outs` to a face: its logit, then box and key points as
// offsets from the anchor in input pixels (a frontal layout).
void set_anchor(std::vector<cv::Mat>& outs, int layer, int anchor, float logit, float dx, float dy, float size) {
    outs[size_t(layer * 2)].ptr<float>()[anchor] = logit;
    float* r = outs[size_t(layer * 2 + 1)].ptr<float>() + anchor * 16;
    const float q = size / 4;
    const float points[12] = {-q, -q, q, -q, 0, 0, 0, q, -2 * q, 0, 2 * q, 0};
    r[0] = dx, r[1] = dy, r[2] = size, r[3] = size;
    for (int k = 0; k < 12; ++k) r[4 + k] = points[k] + (k % 2 ? dy : dx);
}

// Each face of `group` is found once, on its eyes and mouth, and nothing else.
void expect_every_face_once(const FaceScan& scan, const testutil::GroupPicture& group) {
    EXPECT_EQ(scan.faces.size(), group.faces.size());
    for (const testutil::PortraitTruth& t : group.faces) {
        const double eyes = distance(t.right_eye, t.left_eye);
        int matched = 0;
        for (const FaceRecord& f : scan.faces) {
            const FaceFeatures ff = face_features(f);
            if (distance(ff.right_eye, t.right_eye) < 0.35 * eyes && distance(ff.left_eye, t.left_eye) < 0.35 * eyes &&
                distance(ff.mouth, t.mouth) < 0.5 * eyes)
                ++matched;
        }
        EXPECT_EQ(matched, 1) << "the face with eyes at " << t.right_eye.x << "," << t.right_eye.y;
    }
}

}  // namespace

// Anchors sit at their cells' centres (stride 16, two a cell, then stride 32,
// six a cell), offsets are in input pixels, scores are logits, and a window's
// faces come back in the picture's pixels.
TEST(BlazeFaceDecoding, AnchorsOffsetsAndWindowsMapToPicturePixels) {
    std::vector<cv::Mat> outs = silent_outputs();
    // Stride 16: cell (row 3, col 5), its second anchor; centre (88, 56).
    set_anchor(outs, 0, (3 * 16 + 5) * 2 + 1, 3.0f, 2, -4, 40);
    // Stride 32: cell (row 6, col 1), its sixth anchor; centre (48, 208).
    set_anchor(outs, 1, (6 * 8 + 1) * 6 + 5, 0.0f, 0, 0, 64);  // probability 0.5: below the threshold

    std::vector<FaceRecord> faces = detail::decode_blazeface(outs, cv::Rect(0, 0, 256, 256), 256, 256, 0.75f);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0].score, 1 / (1 + std::exp(-3.0)), 1e-6);
    EXPECT_NEAR(faces[0].box[0], 90 - 20, 1e-4);
    EXPECT_NEAR(faces[0].box[1], 52 - 20, 1e-4);
    EXPECT_NEAR(faces[0].box[2], 40, 1e-4);
    ASSERT_TRUE(faces[0].landmarks);
    const auto& lm = *faces[0].landmarks;
    EXPECT_NEAR(lm[0].x, 80, 1e-4);  // the right eye: the picture's left
    EXPECT_NEAR(lm[1].x, 100, 1e-4);
    EXPECT_NEAR(lm[2].y, 52, 1e-4);  // the nose
    // The mouth's corners lie 0.4 of the eye distance either side of its centre (90, 62).
    EXPECT_NEAR(lm[3].x, 82, 1e-4);
    EXPECT_NEAR(lm[4].x, 98, 1e-4);
    EXPECT_NEAR(lm[3].y, 62, 1e-4);
    EXPECT_EQ(face_features(faces[0]).estimated, false);
    // The model marks no corner of its own; the lips' middle lies a twentieth
    // of the eye distance (20) above its mouth point.
    EXPECT_FALSE(faces[0].mouth_corners_marked);
    EXPECT_FALSE(face_features(faces[0]).mouth_corners);
    EXPECT_NEAR(face_features(faces[0]).mouth.x, 90, 1e-4);
    EXPECT_NEAR(face_features(faces[0]).mouth.y, 61, 1e-4);

    // Both, with a lower threshold; in a 512-pixel window at (1000, 300) every
    // input pixel is two of the picture's.
    faces = detail::decode_blazeface(outs, cv::Rect(1000, 300, 512, 512), 1512, 812, 0.4f);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_NEAR(faces[1].box[0], 1000 + 2 * (48 - 32), 1e-3);
    EXPECT_NEAR(faces[1].box[1], 300 + 2 * (208 - 32), 1e-3);
    EXPECT_NEAR(faces[1].box[3], 128, 1e-3);

    // A face at the window's inner edge is left to the window that sees it whole;
    // at the picture's own edge it stays.
    std::vector<cv::Mat> edge = silent_outputs();
    set_anchor(edge, 0, 0, 5.0f, 0, 0, 40);  // reaches past the window's top left corner
    EXPECT_TRUE(detail::decode_blazeface(edge, cv::Rect(100, 100, 256, 256), 1000, 1000, 0.75f).empty());
    EXPECT_EQ(detail::decode_blazeface(edge, cv::Rect(0, 0, 256, 256), 1000, 1000, 0.75f).size(), 1u);

    // Outputs of another model are refused, not misread.
    std::vector<cv::Mat> wrong = silent_outputs();
    wrong.pop_back();
    EXPECT_THROW(detail::decode_blazeface(wrong, cv::Rect(0, 0, 256, 256), 256, 256, 0.75f), cv::Exception);
}

// The whole picture first, then tiles of half the side, overlapping, down to
// 256 pixels, every tile inside the picture and every pixel in a tile of each level.
TEST(BlazeFaceDecoding, TilesCoverThePictureAtEveryLevel) {
    const struct {
        int w, h;
        size_t windows;
    } cases[] = {{200, 100, 1}, {511, 300, 1}, {512, 512, 10}, {1024, 640, 1 + 6 + 15}, {640, 1024, 1 + 6 + 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<cv::Rect> windows = detail::blazeface_windows(c.w, c.h);
        ASSERT_EQ(windows.size(), c.windows);
        EXPECT_EQ(windows[0], cv::Rect(0, 0, std::max(c.w, c.h), std::max(c.w, c.h)));
        for (int side = std::max(c.w, c.h) / 2; side >= kBlazeSmallestTile; side /= 2) {
            cv::Mat covered(c.h, c.w, CV_8U, cv::Scalar(0));
            for (size_t i = 1; i < windows.size(); ++i) {
                if (windows[i].width != side) continue;
                EXPECT_EQ(windows[i] & cv::Rect(0, 0, c.w, c.h), windows[i] & cv::Rect(0, 0, std::max(c.w, side), std::max(c.h, side)));
                covered(windows[i] & cv::Rect(0, 0, c.w, c.h)).setTo(1);
            }
            EXPECT_EQ(cv::countNonZero(covered), c.w * c.h) << side;
        }
    }
    EXPECT_TRUE(detail::blazeface_windows(0, 10).empty());
}

TEST(BlazeFaceDecoding, OverlappingFindsKeepTheSurestAndImplausibleLayoutsAreDropped) {
    auto face = [](double x, double y, double side, double score) {
        FaceRecord f;
        f.box = {x, y, side, side};
        f.score = score;
        return f;
    };
    const std::vector<FaceRecord> kept = detail::suppress_overlaps(
        {face(0, 0, 100, 0.8), face(10, 5, 100, 0.95), face(30, 30, 40, 0.9), face(300, 0, 50, 0.85)}, 0.3);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_DOUBLE_EQ(kept[0].score, 0.95);  // the same face seen twice, and a part of it inside: one face
    EXPECT_DOUBLE_EQ(kept[1].score, 0.85);  // apart: a face of its own

    using P = raster::Point;
    const struct {
        P nose, mouth;
        bool face;
    } layouts[] = {
        {{50, 60}, {50, 80}, true},   {{50, 60}, {55, 75}, true},  {{50, 40}, {50, 80}, false},  // nose above the eyes
        {{50, 85}, {50, 80}, false},  {{50, 60}, {50, 130}, false},                              // mouth too far
        {{50, 60}, {85, 80}, false},  {{50, 60}, {50, 55}, false},                               // mouth aside or at the nose
    };
    for (const auto& l : layouts)
        EXPECT_EQ(detail::plausible_face({30, 50}, {70, 50}, l.nose, l.mouth), l.face) << l.mouth.x << "," << l.mouth.y;
    // Turned a quarter: the same face on its side is still a face.
    EXPECT_TRUE(detail::plausible_face({50, 30}, {50, 70}, {40, 50}, {20, 50}));
}

// Each real portrait, as taken and at phone sizes: one face, found by the
// model, its eyes and mouth on the places measured by eye.
TEST(BlazeFaceRealPhotos, FindsEachPortraitsFaceAndFeaturesAtEverySize) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto cache = testutil::real_blazeface_cache();
    const struct {
        const char* who;
        raster::Image picture;
        testutil::PortraitTruth truth;
    } portraits[] = {{"grace_hopper", testutil::grace_hopper(), testutil::grace_hopper_truth()},
                     {"astronaut", testutil::astronaut(), testutil::astronaut_truth()}};
    for (const auto& p : portraits) {
        for (int width : {512, 1024, 2048, 3024}) {
            SCOPED_TRACE(std::string(p.who) + " at " + std::to_string(width));
            const double s = double(width) / p.picture.width();
            const testutil::PortraitTruth t = testutil::scaled(p.truth, s);
            const FaceScan scan = face_scan(width == p.picture.width() ? p.picture : testutil::enlarged(p.picture, width), cache);
            EXPECT_EQ(scan.detector, Detector::BlazeFace);
            EXPECT_FALSE(scan.fallback);
            ASSERT_EQ(scan.faces.size(), 1u);
            const FaceFeatures ff = face_features(scan.faces[0]);
            EXPECT_FALSE(ff.estimated);
            const double eyes = distance(t.right_eye, t.left_eye);
            EXPECT_LT(distance(ff.right_eye, t.right_eye), 0.25 * eyes);
            EXPECT_LT(distance(ff.left_eye, t.left_eye), 0.25 * eyes);
            EXPECT_LT(distance(ff.mouth, t.mouth), 0.25 * eyes);
            const auto [x, y, w, h] = scan.faces[0].box;
            EXPECT_TRUE(x < t.right_eye.x && t.left_eye.x < x + w && y < t.right_eye.y && t.mouth.y < y + h);
        }
    }
}

// Seven people in one picture, faces from about 25 to 150 pixels and turned
// up to 25 degrees: every face is found once, on its eyes, and nothing else.
TEST(BlazeFaceRealPhotos, FindsEveryFaceOfAGroupAndNothingElse) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto cache = testutil::real_blazeface_cache();
    const testutil::GroupPicture group = testutil::group_picture();
    const FaceScan scan = face_scan(group.picture, cache);
    for (size_t i = 1; i < scan.faces.size(); ++i) EXPECT_GE(scan.faces[i - 1].score, scan.faces[i].score);
    expect_every_face_once(scan, group);
}

// Six faces of a distant group, each about 22 pixels in the picture the
// detector looks at, so that only its finest tiles see them, on grounds of
// forest, water, cups and leaves: every face is found, and nothing else.
TEST(BlazeFaceRealPhotos, FindsTheSmallFacesOnlyTheFinestTilesSee) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto cache = testutil::real_blazeface_cache();
    for (const char* ground : {"Path/contents/images/2560x1600.jpg", "BytheWater/contents/images/1920x1080.jpg",
                               "ColorfulCups/contents/images/2560x1600.jpg", "Autumn/contents/images/2560x1600.jpg"}) {
        SCOPED_TRACE(ground);
        const testutil::GroupPicture group = testutil::distant_group_picture(fs::path("/usr/share/wallpapers") / ground);
        ASSERT_EQ(group.faces.size(), 6u);
        expect_every_face_once(face_scan(group.picture, cache), group);
    }
}

// In the finest tiles a motorcycle's headlight with its rim passes for a face
// (0.78, and no coarser view sees one there); looked at again, centred and
// larger, it is no face, and nothing is found in the picture.
TEST(BlazeFaceRealPhotos, ClutterOnlyTheFinestTilesTakeForAFaceIsNoFace) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto cache = testutil::real_blazeface_cache();
    const raster::Image picture = toolkit::imaging::open_image("/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png");
    const FaceScan scan = face_scan(picture, cache);
    EXPECT_EQ(scan.status, FaceStatus::Detected);
    EXPECT_TRUE(scan.faces.empty());
}

// Landscapes, forest and moss among them, hold no face for the model, nor for
// the cascade: its box on the forest floor has no skin in it.
TEST(BlazeFaceRealPhotos, FindsNoFaceOnTexturedScenes) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto model = testutil::real_blazeface_cache();
    auto cascade = testutil::cascade_only_cache();
    const std::vector<fs::path> scenes = testutil::wallpaper_photos();
    ASSERT_GE(scenes.size(), 15u);
    for (const fs::path& scene : scenes) {
        SCOPED_TRACE(scene.string());
        const raster::Image picture = toolkit::imaging::open_image(scene);
        const FaceScan by_model = face_scan(picture, model);
        EXPECT_EQ(by_model.status, FaceStatus::Detected);
        EXPECT_TRUE(by_model.faces.empty());
        const FaceScan by_cascade = face_scan(picture, cascade);
        EXPECT_EQ(by_cascade.detector, Detector::Cascade);
        EXPECT_TRUE(by_cascade.faces.empty());
    }
    // The forest path is where the cascade alone puts a box: moss, not skin.
    const raster::Image forest = toolkit::imaging::open_image("/usr/share/wallpapers/Path/contents/images/2560x1600.jpg");
    const DetectionSize ds = detection_size(forest.width(), forest.height());
    cv::Mat bgr, small, grey;
    cv::cvtColor(raster::convert(forest, raster::Mode::RGB).mat(), bgr, cv::COLOR_RGB2BGR);
    cv::resize(bgr, small, cv::Size(ds.width, ds.height), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    cv::CascadeClassifier raw(CASCADE_PATH);
    std::vector<cv::Rect> boxes;
    const int min_side = int(std::min(grey.cols, grey.rows) * kCascadeMinFace);
    raw.detectMultiScale(grey, boxes, 1.1, kCascadeNeighbours, 0, cv::Size(min_side, min_side));
    ASSERT_FALSE(boxes.empty());
    for (const cv::Rect& b : boxes) EXPECT_FALSE(detail::skin_like(small, b));
}

// A model file of another digest is not run: the cascade looks instead, and
// the scan says so; the intact file is used.
TEST(BlazeFaceRealPhotos, AModelOfAnotherDigestIsNotRun) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    testutil::TempHome home;
    const fs::path copy = home.file("model.onnx");
    fs::copy_file(*testutil::real_blazeface_model(), copy);
    {
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4000);
        f.put('\x5a');
    }
    DetectorCache tampered([] { return fs::path(); }, [] { return std::string(CASCADE_PATH); }, [copy] { return copy; });
    const FaceScan scan = face_scan(testutil::astronaut(), tampered);
    EXPECT_EQ(scan.detector, Detector::Cascade);
    EXPECT_TRUE(scan.fallback);
    EXPECT_EQ(scan.faces.size(), 1u);

    fs::remove(copy);
    fs::copy_file(*testutil::real_blazeface_model(), copy);
    EXPECT_EQ(face_scan(testutil::astronaut(), tampered).detector, Detector::BlazeFace);
}

// Two real faces, the weaker (blurred, flat) one first in the cascade's own
// order: the scan gives the surer one first.
TEST(CascadeOrder, TheSurestFaceComesFirst) {
    const raster::Image portrait = testutil::grace_hopper();
    cv::Mat canvas(600, 1024, CV_8UC3, cv::Scalar(200, 200, 200)), weak;
    cv::GaussianBlur(raster::Image(portrait).mat(), weak, cv::Size(0, 0), 1.5);
    weak.convertTo(weak, -1, 0.6, 60);
    weak.copyTo(canvas(cv::Rect(0, 0, 512, 600)));
    raster::Image(portrait).mat().copyTo(canvas(cv::Rect(512, 0, 512, 600)));

    // The cascade itself reports the weaker face first.
    cv::Mat bgr, grey;
    cv::cvtColor(canvas, bgr, cv::COLOR_RGB2BGR);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    cv::CascadeClassifier raw(CASCADE_PATH);
    std::vector<cv::Rect> boxes;
    std::vector<int> levels;
    std::vector<double> weights;
    raw.detectMultiScale(grey, boxes, levels, weights, 1.1, kCascadeNeighbours, 0, cv::Size(48, 48), cv::Size(), true);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_LT(boxes[0].x, 512);
    ASSERT_LT(weights[0], weights[1]);

    auto cascade = testutil::cascade_only_cache();
    const FaceScan scan = face_scan(raster::Image(canvas, raster::Mode::RGB), cascade);
    ASSERT_EQ(scan.faces.size(), 2u);
    EXPECT_GT(scan.faces[0].box[0], 512);  // the sharp face
    EXPECT_GT(scan.faces[0].score, scan.faces[1].score);
}
