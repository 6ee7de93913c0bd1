/*
 * Checks face detection from end to end: sizing a picture for the net, decoding and ranking what
 * it returns, mapping boxes back to picture pixels and reporting how the scan went. Synthetic
 * pictures with coloured patches in grid cells drive the YuNet tests, so an expected face follows
 * from stride, column and row alone. Scans go through a cache built on a model path and sometimes
 * a cascade path, and the tests change those paths or the files behind them to reach each status.
 * The cascade tests use drawn and photographed faces instead, since patches mean nothing to it.
 */
#include "toolkit/detect.h"

#include <opencv2/imgproc.hpp>

#include "raster/convert.h"
#include "support/real_photos.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"
#include "toolkit/cv_switch.h"

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace toolkit::detect;
namespace fs = std::filesystem;

namespace {

// A black picture with colour patches filling grid cells of the detector.
struct Patch {
    // Column and row count cells of this stride, not pixels: stride 16, col 5, row 3 starts at
    // pixel (80, 48).
    int stride, col, row;
    // Sets the detection score, roughly level / 255: 230 gives 0.90 and 170 gives 0.67.
    uint8_t level = 255;
};

// With cell_scale above 1 the patches are drawn larger, so that they fill exactly one cell after
// the detector has shrunk the picture. Patches must lie wholly inside the picture, because OpenCV
// rejects a rectangle that reaches outside the matrix.
raster::Image picture(int w, int h, const std::vector<Patch>& patches, int cell_scale = 1) {
    raster::Image img(w, h, raster::Mode::RGB);
    for (const Patch& p : patches) {
        const int side = p.stride * cell_scale;
        // The sub-matrix is a view on the image's own pixels, so setTo paints the image itself.
        // The scalar is in red, green, blue order to match Mode::RGB, not OpenCV's usual BGR.
        img.mat()(cv::Rect(p.col * side, p.row * side, side, side)).setTo([&] {
            const raster::Color c = testutil::yunet_colour(p.stride, p.level);
            return cv::Scalar(c.r, c.g, c.b);
        }());
    }
    return img;
}

void expect_face(const FaceRecord& got, const FaceRecord& want, double scale = 1.0) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.box[size_t(k)], want.box[size_t(k)] / scale, 1e-3) << "box " << k;
    ASSERT_TRUE(got.landmarks.has_value());
    for (int p = 0; p < 5; ++p) {
        EXPECT_NEAR((*got.landmarks)[size_t(p)].x, (*want.landmarks)[size_t(p)].x / scale, 1e-3) << "landmark " << p;
        EXPECT_NEAR((*got.landmarks)[size_t(p)].y, (*want.landmarks)[size_t(p)].y / scale, 1e-3) << "landmark " << p;
    }
}

using DetectTest = testutil::YunetModelTest;

}  // namespace

TEST(DetectGeometry, ShrinksToTheLongestSideOf1024) {
    struct Case {
        int w, h, sw, sh;
        double scale;
    };
    // The short side is truncated, not rounded: 640 * 1024 / 1500 = 436.9 gives 436. It never
    // drops to zero, though: 3 * 1024 / 5000 = 0.6 gives 1. A longest side of exactly 1024 is left
    // alone.
    for (const Case& c :
         {Case{1024, 700, 1024, 700, 1.0}, Case{1025, 700, 1024, 699, 1024.0 / 1025}, Case{4096, 3072, 1024, 768, 0.25},
          Case{5000, 3, 1024, 1, 1024.0 / 5000}, Case{640, 1500, 436, 1024, 1024.0 / 1500}}) {
        const DetectionSize ds = detection_size(c.w, c.h);
        EXPECT_EQ(ds.width, c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(ds.height, c.sh) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(ds.scale, c.scale) << c.w << "x" << c.h;
    }
}

TEST(DetectGeometry, PadsTruncatesAndClamps) {
    struct Case {
        std::array<double, 4> box;
        double padding;
        PaddedBox want;
    };
    // Boxes go in as x, y, width, height and come out as left, top, right, bottom. Padding is a
    // share of the box's own size on each side: in the first case the top is 30 - 0.12 * 80 =
    // 20.4, cut to 20, and the bottom 30 + 1.12 * 80 = 119.6, cut to 119. Clamping moves only the
    // edge that sticks out, so the last case ends at -30 + 50 = 20 instead of keeping its width.
    for (const Case& c : {
             Case{{50.0, 30.0, 100.0, 80.0}, 0.12, {38, 20, 162, 119}},
             Case{{50.7, 30.2, 100.9, 80.5}, 0.0, {50, 30, 151, 110}},       // padding 0: truncated only
             Case{{5.0, 4.0, 100.0, 80.0}, 0.12, {0, 0, 117, 93}},           // past the left and top edges
             Case{{600.0, 440.0, 100.0, 80.0}, 0.12, {588, 430, 640, 480}},  // past the right and bottom edges
             Case{{-30.0, -20.0, 50.0, 40.0}, 0.0, {0, 0, 20, 20}},          // detector box partly outside
         }) {
        FaceRecord f;
        f.box = c.box;
        const auto got = pad_faces({f}, 640, 480, c.padding);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.want) << c.box[0] << "," << c.box[1];
    }
    EXPECT_TRUE(pad_faces({}, 640, 480).empty());
}

// Looks only at the shape of the path, so it holds whether or not the model file is present.
TEST(DetectGeometry, ModelIsLookedUpUnderAssetsModels) {
    const fs::path p = shared_detector_cache().model_path();
    EXPECT_TRUE(p.is_absolute());
    EXPECT_EQ(p.filename(), "face_detection_yunet_2026may.onnx");
    EXPECT_EQ(p.parent_path().filename(), "models");
    EXPECT_EQ(p.parent_path().parent_path().filename(), "assets");
}

TEST_F(DetectTest, DecodesEveryStrideBestFirst) {
    // Scores 1.0 (blue, stride 8), 0.9 (green, 16), 0.78 (red, 32) pass; 0.67 does not.
    // A level of 200 only passes because the score is the root of cls x obj.
    auto cache = cache_at(_model);
    // The patches are deliberately not in score order, so the expected order can only come from
    // sorting. Level 200 scores 200 / 255 = 0.78, while the bare product would be about 0.61 and
    // lose to the rejected 0.67.
    const raster::Image img = picture(320, 256, {{32, 7, 6, 200}, {8, 3, 2}, {16, 12, 2, 230}, {32, 1, 5, 170}});
    const FaceScan scan = face_scan(img, cache);
    ASSERT_EQ(scan.status, FaceStatus::Detected);
    ASSERT_EQ(scan.faces.size(), 3u);
    expect_face(scan.faces[0], testutil::yunet_face(8, 3, 2));
    expect_face(scan.faces[1], testutil::yunet_face(16, 12, 2));
    expect_face(scan.faces[2], testutil::yunet_face(32, 7, 6));
}

TEST_F(DetectTest, OverlappingFacesKeepTheBetterOne) {
    auto cache = cache_at(_model);
    // Neighbouring cells give strongly overlapping boxes. Level 220 scores about 0.86 and would
    // pass alone, so its absence shows the suppression at work; the weaker one comes first to show
    // that input order does not decide.
    const FaceScan scan = face_scan(picture(256, 256, {{32, 2, 3, 220}, {32, 3, 3, 255}}), cache);
    ASSERT_EQ(scan.faces.size(), 1u);
    expect_face(scan.faces[0], testutil::yunet_face(32, 3, 3));
}

TEST_F(DetectTest, PaddedInputSizeAndNoFace) {
    // 100 x 70 is padded to 128 x 96 for the net; the face lies in the last full cell.
    auto cache = cache_at(_model);
    const FaceScan one = face_scan(picture(100, 70, {{16, 5, 3}}), cache);
    ASSERT_EQ(one.faces.size(), 1u);
    expect_face(one.faces[0], testutil::yunet_face(16, 5, 3));

    // Status and face count are separate answers: Detected with an empty list means the detector
    // looked and found nothing, unlike NoDetector or Failed.
    const FaceScan none = face_scan(raster::Image(300, 200, raster::Mode::RGB, {90, 90, 90}), cache);
    EXPECT_EQ(none.status, FaceStatus::Detected);
    EXPECT_TRUE(none.faces.empty());
}

TEST_F(DetectTest, LargePicturesAreShrunkAndMappedBack) {
    // 4096 x 3072 is detected at 1024 x 768: a 128-pixel patch there is one stride-32 cell.
    auto cache = cache_at(_model);
    // The patch covers 128 pixels from (1280, 896), which shrinks by four to the 32-pixel cell at
    // (320, 224), column 10 and row 7.
    const raster::Image img = picture(4096, 3072, {{32, 10, 7}}, 4);
    const FaceScan scan = face_scan(img, cache);
    ASSERT_EQ(scan.faces.size(), 1u);
    const FaceRecord want = testutil::yunet_face(32, 10, 7);
    expect_face(scan.faces[0], want, 0.25);

    const auto boxes = pad_faces(scan.faces, img.width(), img.height());
    ASSERT_EQ(boxes.size(), 1u);
    // The padding argument is left out in the call above, so this also pins its default to 0.12.
    // The wanted box is scaled up by 4 before padding, as padding happens in picture pixels.
    const double x = want.box[0] * 4, y = want.box[1] * 4, w = want.box[2] * 4, h = want.box[3] * 4;
    EXPECT_EQ(boxes[0], (PaddedBox{int(x - 0.12 * w), int(y - 0.12 * h), int(x + 1.12 * w), int(y + 1.12 * h)}));
}

TEST_F(DetectTest, AlphaAndPaletteInputsGiveTheFacesOfTheirColours) {
    auto cache = cache_at(_model);
    const raster::Image rgb = picture(256, 192, {{16, 4, 4}});
    raster::Image rgba = raster::convert(rgb, raster::Mode::RGBA);
    // With alpha zero everywhere, any blending by alpha would wipe out the patch; finding the face
    // proves that detection reads the colours alone.
    rgba.mat().forEach<cv::Vec4b>([](cv::Vec4b& px, const int*) { px[3] = 0; });  // fully transparent
    raster::Image pal(rgb.width(), rgb.height(), raster::Mode::P);
    pal.palette() = {0, 0, 0, 0, 255, 0};
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* px = rgb.row(y);
        uint8_t* index = pal.row(y);
        // Stride 16 patches are green, so the green byte, second of three, tells patch from
        // background and selects palette entry 1 over the black entry 0.
        for (int x = 0; x < rgb.width(); ++x) index[x] = px[3 * x + 1] ? 1 : 0;
    }
    const auto want = face_scan(rgb, cache).faces;
    ASSERT_EQ(want.size(), 1u);
    for (const raster::Image* img : {&rgba, &pal}) {
        const auto got = face_scan(*img, cache).faces;
        ASSERT_EQ(got.size(), 1u) << img->mode_name();
        expect_face(got[0], want[0]);
    }
}

// One cache lives through the whole sequence, so each step also shows that the earlier miss or
// failure was not remembered. An absent file or a folder counts as no detector, while a file that
// cannot be loaded counts as a failure.
TEST_F(DetectTest, MissingModelRecoversOnceTheFileAppears) {
    const fs::path p = _home->file("later/yunet.onnx");
    auto cache = cache_at(p);
    const raster::Image img = picture(128, 128, {{32, 1, 1}});
    EXPECT_EQ(face_scan(img, cache).status, FaceStatus::NoDetector);
    EXPECT_EQ(face_scan(img, cache).status, FaceStatus::NoDetector);

    fs::create_directories(p.parent_path());
    fs::create_directory(p);  // a folder of that name is no model
    EXPECT_EQ(face_scan(img, cache).status, FaceStatus::NoDetector);
    // The folder has to go first, or the stream below could not create a file of the same name.
    fs::remove(p);

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // scan reads it.
    std::ofstream(p) << "not a model";
    const FaceScan broken = face_scan(img, cache);
    EXPECT_EQ(broken.status, FaceStatus::Failed);
    EXPECT_TRUE(broken.faces.empty());

    // Without overwrite_existing the copy would throw, because the broken file is still there.
    fs::copy_file(_model, p, fs::copy_options::overwrite_existing);
    const FaceScan scan = face_scan(img, cache);
    EXPECT_EQ(scan.status, FaceStatus::Detected);
    ASSERT_EQ(scan.faces.size(), 1u);

    // Once loaded, the detector stays even if the file goes away.
    fs::remove(p);
    EXPECT_EQ(face_scan(img, cache).faces.size(), 1u);
}

TEST_F(DetectTest, ModelWithOtherOutputsFailsWithoutFaces) {
    // A net that loads but lacks the expected heads: the detection error becomes "failed", not a crash.
    const fs::path p = _home->file("identity.onnx");
    {
        // The smallest valid ONNX graph: input -> Identity -> output.
        QProcess py;
        // Arguments go to Python as a list without a shell, so the path arrives as sys.argv[1]
        // whatever characters it holds.
        py.start("/usr/bin/python3",
                 {"-c",
                  "import sys, onnx\n"
                  "from onnx import helper, TensorProto\n"
                  "g = helper.make_graph([helper.make_node('Identity', ['input'], ['out'])], 'g',\n"
                  "  [helper.make_tensor_value_info('input', TensorProto.FLOAT, [1, 3, 'H', 'W'])],\n"
                  "  [helper.make_tensor_value_info('out', TensorProto.FLOAT, [1, 3, 'H', 'W'])])\n"
                  "m = helper.make_model(g, opset_imports=[helper.make_opsetid('', 11)]); m.ir_version = 6\n"
                  "onnx.save(m, sys.argv[1])\n",
                  QString::fromStdString(p.string())});
        // Fails if Python cannot be started or takes over a minute; a script error, such as a
        // missing onnx module, shows up in the exit code below with its error output.
        ASSERT_TRUE(py.waitForFinished(60000));
        ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    }
    auto cache = cache_at(p);
    const FaceScan scan = face_scan(picture(64, 64, {{32, 0, 0}}), cache);
    EXPECT_EQ(scan.status, FaceStatus::Failed);
    EXPECT_TRUE(scan.faces.empty());
}

TEST_F(DetectTest, OpenCvSwitchedOffFindsNoFace) {
    auto cache = cache_at(_model);
    const raster::Image img = picture(128, 128, {{32, 1, 1}});
    // The model is valid and the picture holds a face, so only this switch can cause NoDetector.
    // It stays in force until the end of the test.
    toolkit::ScopedOpenCvDisabled off;
    EXPECT_EQ(face_scan(img, cache).status, FaceStatus::NoDetector);
}

TEST_F(DetectTest, ConcurrentCallsOfDifferentSizesShareOneDetector) {
    // Each call sets the shared detector's input size; overlapping calls must not see each other's.
    auto cache = cache_at(_model);
    const std::vector<raster::Image> pics = {picture(96, 64, {{8, 5, 3}}), picture(320, 256, {{32, 6, 4}}),
                                             picture(200, 150, {{16, 9, 6}})};
    const std::vector<FaceRecord> want = {testutil::yunet_face(8, 5, 3), testutil::yunet_face(32, 6, 4),
                                          testutil::yunet_face(16, 9, 6)};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Six threads make 20 scans each. Starting at picture t % 3 and moving on every turn keeps
    // different sizes in flight together, which a race on the input size needs to show itself.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const size_t k = size_t(t + i) % pics.size();
                const FaceScan s = face_scan(pics[k], cache);
                // Threads only count mismatches, and the main thread judges the total after
                // joining. The size check comes first so that faces[0] is not read from an empty
                // list.
                if (s.faces.size() != 1 || std::abs(s.faces[0].box[0] - want[k].box[0]) > 1e-3) ++wrong;
            }
        });
    // The threads hold references to the pictures, the cache and the counter, so they must be
    // joined before the count is read and those locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Without the model the frontal-face cascade looks: boxes only, on the same
// shrunk picture and mapped back the same way, and the scan says so.
TEST_F(DetectTest, MissingModelFallsBackToTheFaceCascade) {
    auto cache = cache_at(_home->file("absent.onnx"), CASCADE_PATH);
    const FaceScan small = face_scan(testutil::drawn_face(400), cache);
    EXPECT_EQ(small.status, FaceStatus::Detected);
    EXPECT_TRUE(small.fallback);
    ASSERT_EQ(small.faces.size(), 1u);
    EXPECT_FALSE(small.faces[0].landmarks.has_value());
    const auto [x, y, w, h] = small.faces[0].box;
    EXPECT_NEAR(x + w / 2, 200, 20);
    EXPECT_NEAR(y + h / 2, 200, 30);
    EXPECT_GT(w, 150);

    // 2000 pixels are shrunk to 1024 for the cascade; the box comes back in the picture's pixels.
    const raster::Image big = testutil::drawn_face(2000);
    const FaceScan large = face_scan(big, cache);
    ASSERT_EQ(large.faces.size(), 1u);
    EXPECT_TRUE(large.fallback);
    // Repeats the shrinking by hand, with the same channel order and filter, and asks the cascade
    // directly. That allows a comparison to 1e-9 rather than a loose guess: at scale 0.512 a box
    // edge at 256 must come back as 500.
    cv::Mat bgr, shrunk;
    cv::cvtColor(big.mat(), bgr, cv::COLOR_RGB2BGR);
    cv::resize(bgr, shrunk, cv::Size(1024, 1024), 0, 0, cv::INTER_AREA);
    const auto seen = cache.cascade_faces(shrunk);
    ASSERT_TRUE(seen && seen->size() == 1u);
    const cv::Rect r = seen->front().box;
    const double scale = 1024.0 / 2000.0;
    const std::array<double, 4> want = {r.x / scale, r.y / scale, r.width / scale, r.height / scale};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(large.faces[0].box[size_t(k)], want[size_t(k)], 1e-9) << k;

    // With the model in place YuNet looks, landmarks and all.
    auto model = cache_at(_model, CASCADE_PATH);
    const FaceScan yunet = face_scan(picture(128, 128, {{32, 1, 1}}), model);
    EXPECT_FALSE(yunet.fallback);
    ASSERT_EQ(yunet.faces.size(), 1u);
    EXPECT_TRUE(yunet.faces[0].landmarks.has_value());
}

TEST_F(DetectTest, AMissingOrBrokenCascadeIsNoDetectorOrAFailure) {
    const raster::Image face = testutil::drawn_face(400);
    auto none = cache_at(_home->file("absent.onnx"), _home->file("absent.xml").string());
    EXPECT_EQ(face_scan(face, none).status, FaceStatus::NoDetector);
    // Readable storage that holds no cascade: the file exists, so the outcome is Failed, whereas
    // the absent file above gives NoDetector.
    std::ofstream(_home->file("broken.xml")) << "<opencv_storage></opencv_storage>";
    auto broken = cache_at(_home->file("absent.onnx"), _home->file("broken.xml").string());
    const FaceScan failed = face_scan(face, broken);
    EXPECT_EQ(failed.status, FaceStatus::Failed);
    EXPECT_TRUE(failed.faces.empty());
}

// A real portrait, as taken and enlarged to phone sizes, gives the cascade
// exactly one face, on the face, and the eyes and mouth estimated from its box
// land on the real ones; real background gives none.
TEST_F(DetectTest, TheCascadeFindsTheOneRealFaceAndNoneOnBackground) {
    auto cache = cache_at(_home->file("absent.onnx"), CASCADE_PATH);
    const raster::Image portrait = testutil::grace_hopper();
    for (int width : {512, 2048, 3024}) {
        SCOPED_TRACE(width);
        // The truth and the tolerances grow with the picture: 12 pixels at width 512 become 48 at
        // 2048, so each size is held to the same relative accuracy.
        const double s = width / 512.0;
        const testutil::PortraitTruth t = testutil::scaled(testutil::grace_hopper_truth(), s);
        const FaceScan scan = face_scan(width == 512 ? portrait : testutil::enlarged(portrait, width), cache);
        ASSERT_EQ(scan.faces.size(), 1u);
        const FaceRecord& f = scan.faces[0];
        EXPECT_GT(f.score, 0.0);
        EXPECT_NEAR(f.box[0] + f.box[2] / 2, t.center_x, 12 * s);
        const FaceFeatures ff = face_features(f);
        // Cascade faces carry no landmarks, so the features have to be derived from the box and be
        // marked as estimated.
        EXPECT_TRUE(ff.estimated);
        for (const auto& [got, want] : {std::pair{ff.right_eye, t.right_eye}, std::pair{ff.left_eye, t.left_eye},
                                        std::pair{ff.mouth, t.mouth}}) {
            EXPECT_NEAR(got.x, want.x, 15 * s);
            EXPECT_NEAR(got.y, want.y, 15 * s);
        }
    }
    const raster::Image background = testutil::faceless_background();
    for (int width : {150, 1024, 2048}) {
        SCOPED_TRACE(width);
        const FaceScan scan = face_scan(width == 150 ? background : testutil::enlarged(background, width), cache);
        EXPECT_EQ(scan.status, FaceStatus::Detected);
        EXPECT_TRUE(scan.faces.empty());
    }
}
