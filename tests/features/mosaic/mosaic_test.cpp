/*
 * Checks the mosaic editor from its geometry helpers up to face detection on real photos. A
 * picture enters MosaicEditor through load(), which starts an empty history; apply(), apply_all()
 * and mosaic_faces() then change the editor's own copy, and undo() takes back the newest step.
 * Most checks compare whole pictures, so a change outside the reported boxes fails as well as a
 * wrong result inside them. The face tests reach a detector through a cache made from a model
 * path, and the status they expect depends on whether that file is there and can be read.
 */
#include "features/mosaic/mosaic.h"

#include "save/processing.h"
#include "raster/convert.h"
#include "raster/geometry.h"

#include "support/memory_cap.h"
#include "support/real_faces.h"
#include "support/real_photos.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <limits>

using namespace features::mosaic;
using toolkit::detect::FaceStatus;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// A picture with a different colour in every pixel, so any mosaic shows.
Image texture(int w, int h, uint8_t alpha = 255) {
    // The casts wrap modulo 256: red at (40, 0) is 280 and is stored as 24. Neighbours in a row
    // still differ, since a step in x moves red by 7.
    return testutil::make_image(w, h, Mode::RGBA, [alpha](int x, int y) {
        return Color(uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(x ^ y), alpha);
    });
}

// Scans every pixel and compares only those that no box contains, so the boxes may overlap. An
// empty box contains no pixel and therefore excuses no change. Both pictures must have the same
// size, because the loops run over the size of a.
bool same_outside(const Image& a, const Image& b, const std::vector<QRect>& boxes) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool inside = false;
            for (const QRect& r : boxes) inside = inside || r.contains(x, y);
            if (!inside && a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    return true;
}

// All settings at their defaults. The face test below rebuilds the same result by hand with block
// 18 and CoarsePixels, so a changed default breaks that comparison.
const MosaicEditor::Settings kCoarse{};

}  // namespace

TEST(MosaicGeometry, FitRect) {
    // A margin of 8 on each side leaves 340 - 16 = 324, so the 100-pixel picture is shown 3.24
    // times as large.
    EXPECT_EQ(features::mosaic::detail::fit_rect({340, 340}, {100, 100}), QRect(8, 8, 324, 324))
        << "small pictures are enlarged";
    // The free area is 500 x 324. Width limits the scale to 0.5, which gives 500 x 250, and the
    // top is (340 - 250) / 2 = 45.
    EXPECT_EQ(features::mosaic::detail::fit_rect({516, 340}, {1000, 500}), QRect(8, 45, 500, 250))
        << "centred in the whole widget";
    // Height limits the size to 284 here. The left edge would be (401 - 284) / 2 = 58.5 and is
    // rounded down to 58.
    EXPECT_EQ(features::mosaic::detail::fit_rect({401, 300}, {100, 100}), QRect(58, 8, 284, 284));
    // The margins use up the whole width of 16. With no room left, or with an empty picture, the
    // result is a null rectangle instead of a division by zero.
    EXPECT_TRUE(features::mosaic::detail::fit_rect({16, 340}, {100, 100}).isNull());
    EXPECT_TRUE(features::mosaic::detail::fit_rect({340, 340}, {0, 0}).isNull());
}

TEST(MosaicGeometry, DragThresholdInPicturePixels) {
    const QRect img_rect(8, 8, 324, 324);
    const QSize image(100, 100);
    EXPECT_FALSE(features::mosaic::detail::map_drag(QRect(QPoint(50, 50), QPoint(50, 50)), img_rect, image))
        << "a click";
    EXPECT_FALSE(features::mosaic::detail::map_drag(QRect(QPoint(50, 50), QPoint(56, 80)), img_rect, image))
        << "6 px map to 1.85";
    // One pixel wider than the refused drag: 7 * 100 / 324 is 2.16 picture pixels, where 6 gave
    // 1.85. The limit applies to the picture's pixels, so the same hand movement can pass or fail
    // depending on the zoom.
    const auto box = features::mosaic::detail::map_drag(QRect(QPoint(50, 50), QPoint(57, 80)), img_rect, image);
    ASSERT_TRUE(box);
    EXPECT_NEAR((*box)[0], 42 * 100.0 / 324, 1e-12);
    // A QRect made from two points includes both corners, so its width() is 8 here. The box must
    // span the distance between the points, 57 - 50 = 7.
    EXPECT_NEAR((*box)[2] - (*box)[0], 7 * 100.0 / 324, 1e-12);
    EXPECT_NEAR((*box)[3], 72 * 100.0 / 324, 1e-12);

    // Shown at a quarter: one widget pixel spans four picture pixels.
    EXPECT_TRUE(
        features::mosaic::detail::map_drag(QRect(QPoint(10, 10), QPoint(11, 11)), QRect(0, 0, 250, 250), {1000, 1000}));
    // A picture rectangle with no width gives no scale to divide by, so the drag is refused.
    EXPECT_FALSE(features::mosaic::detail::map_drag(QRect(0, 0, 50, 50), QRect(0, 0, 0, 250), {1000, 1000}));

    // Beyond the picture: not clamped here.
    const auto out = features::mosaic::detail::map_drag(QRect(QPoint(300, 300), QPoint(400, 420)), img_rect, image);
    ASSERT_TRUE(out);
    // The right edge maps to (400 - 8) * 100 / 324, about 121, in a picture 100 wide. Whoever
    // applies the box has to cut it to the picture.
    EXPECT_GT((*out)[2], 100);
}

TEST(MosaicGeometry, DroppedFileExtensions) {
    for (const char* ok : {"a.png", "b.JPG", "c.d.jpeg", "/x/y.WebP", "z.gif", "q.bmp"}) EXPECT_TRUE(has_image_ext(ok));
    // Only the last suffix of the file name counts: a leading dot alone is no extension, and
    // neither is a dot in a folder name.
    for (const char* no : {"a.txt", ".png", "png", "a.png.txt", "/x.png/y", "a.tif"}) EXPECT_FALSE(has_image_ext(no));
}

TEST(MosaicEditorTest, StepsKeepOnlyTheirAreaAndUndoRestoresExactPixels) {
    Image source = texture(400, 300);
    const Image original = source.clone();
    MosaicEditor ed;
    EXPECT_FALSE(ed.undo()) << "nothing to undo before a picture";
    ed.load(source);
    EXPECT_FALSE(ed.undo()) << "loading empties the history";

    const QRect a = ed.apply({10.7, 20.2, 110.9, 70.5}, kCoarse);
    // The corners are cut to whole pixels, 10, 20, 110 and 70, and the right and bottom edges are
    // exclusive, which leaves 100 x 50.
    EXPECT_EQ(a, QRect(10, 20, 100, 50));
    // A step stores just its own area at four bytes per RGBA pixel, 20000 bytes here, not the
    // whole 400 x 300 picture.
    EXPECT_EQ(ed.undo_bytes(), 100u * 50 * 4);
    const Image after_one = ed.image().clone();
    // This box overlaps the first one from (60, 40) to (110, 70). Undoing it must bring back the
    // first mosaic there, not the original pixels, which the comparison with after_one checks.
    const QRect b = ed.apply({60, 40, 200, 150}, {.block = 9, .pattern = save::processing::MosaicPattern::SmoothBlocks,
                                                         .shape = save::processing::MosaicShape::Circle});
    EXPECT_EQ(b, QRect(60, 40, 140, 110));
    EXPECT_EQ(ed.undo_depth(), 2u);
    EXPECT_TRUE(same_outside(ed.image(), original, {a, b}));
    EXPECT_FALSE(raster::pixels_equal(ed.image(), original));
    EXPECT_TRUE(raster::pixels_equal(source, original)) << "the loaded picture is a copy";

    const std::optional<Image> exported = ed.export_image();
    ASSERT_TRUE(exported);
    // A deep copy of the export. Without it, an export that shared pixels with the editor would
    // change along with the undo and still equal itself.
    const Image snapshot = exported->clone();

    // Undo returns the area it restored, so a caller can redraw just that part. Steps come back
    // newest first.
    EXPECT_EQ(ed.undo(), std::optional<QRect>(b));
    EXPECT_TRUE(raster::pixels_equal(ed.image(), after_one));
    EXPECT_TRUE(raster::pixels_equal(*exported, snapshot)) << "an export does not follow later edits";
    EXPECT_EQ(ed.undo(), std::optional<QRect>(a));
    EXPECT_TRUE(raster::pixels_equal(ed.image(), original));
    EXPECT_FALSE(ed.undo());
}

TEST(MosaicEditorTest, BoxesOffThePictureStillMakeAStep) {
    MosaicEditor ed;
    ed.load(texture(50, 40));
    const QRect changed = ed.apply({49.5, 10, 60, 30}, kCoarse);  // under 2 pixels lie inside
    EXPECT_TRUE(changed.isEmpty());
    // The step counts although it changed nothing and holds no pixels. Its undo returns an empty
    // rectangle, which differs from the nullopt that means there was no history.
    EXPECT_EQ(ed.undo_depth(), 1u);
    EXPECT_EQ(ed.undo_bytes(), 0u);
    const auto undone = ed.undo();
    ASSERT_TRUE(undone);
    EXPECT_TRUE(undone->isEmpty());
}

TEST(MosaicEditorTest, AFailedBoxLeavesPictureAndHistory) {
    MosaicEditor ed;
    ed.load(texture(80, 60));
    ed.apply({0, 0, 30, 30}, kCoarse);
    const Image before = ed.image().clone();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first box is valid and the second has a NaN corner. The whole call must count as one
    // step that fails, so the valid box may not leave its mosaic behind.
    EXPECT_THROW(ed.apply_all({{20, 20, 70, 50}, {nan, 0, 10, 10}}, kCoarse), std::invalid_argument);
    EXPECT_TRUE(raster::pixels_equal(ed.image(), before));
    EXPECT_EQ(ed.undo_depth(), 1u);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out of AddressSanitizer builds, since the sanitizer reserves a huge address range of its
// own and does not go together with a cap on address space.
TEST(MosaicEditorTest, NoMemoryForTheUndoPixelsRefusesTheStep) {
    // A real allocation failure: the address space is capped just above what
    // is in use, so the copy of a 64 MB area cannot be made.
    MosaicEditor ed;
    ed.load(Image(4096, 4096, Mode::RGBA, Color(10, 20, 30, 40)));
    // Copied before the cap is set, because this clone needs 64 MB too.
    const Image before = ed.image().clone();
    bool refused = false;
    {
        // 4096 * 4096 * 4 bytes is 64 MB against 32 MB of headroom. The inner scope lifts the cap
        // before the checks below, which may need memory themselves.
        testutil::MemoryCap cap(32u << 20);
        ASSERT_TRUE(cap.ok());
        try {
            ed.apply({0, 0, 4096, 4096}, kCoarse);
        } catch (const StepRefused&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(ed.undo_depth(), 0u);
    EXPECT_TRUE(raster::pixels_equal(ed.image(), before));
}
#endif

using MosaicFaces = testutil::YunetModelTest;

namespace {

// Translucent black with pure colour patches the test model reads as faces.
Image faces_picture() {
    Image img(256, 192, Mode::RGBA, Color(0, 0, 0, 180));
    // Column and row count cells of the given stride: {16, 4, 4} paints 16 x 16 pixels at (64,
    // 64), {8, 24, 3} 8 x 8 at (192, 24), and {32, 6, 1} 32 x 32 at (192, 32).
    for (auto [stride, col, row] : {std::tuple{16, 4, 4}, std::tuple{8, 24, 3}, std::tuple{32, 6, 1}}) {
        const Color c = testutil::yunet_colour(stride);
        // The region shares its memory with the picture, so setTo paints straight into img. Alpha
        // stays at 180 to keep the picture evenly translucent.
        img.mat()(cv::Rect(col * stride, row * stride, stride, stride)).setTo(cv::Scalar(c.r, c.g, c.b, 180));
    }
    return img;
}

}  // namespace

TEST_F(MosaicFaces, EveryFaceIsPixelatedAsOneStep) {
    auto cache = cache_at(_model);
    const Image original = faces_picture();
    MosaicEditor ed;
    // Without a picture the count is -1, which keeps this case apart from a picture with 0 faces.
    EXPECT_EQ(ed.mosaic_faces(kCoarse, cache).count, -1);
    ed.load(original);

    const FaceRun run = ed.mosaic_faces(kCoarse, cache);
    EXPECT_EQ(run.status, FaceStatus::Detected);
    ASSERT_EQ(run.count, 3);
    EXPECT_EQ(ed.undo_depth(), 1u);

    // The same boxes pixelated one after another by hand.
    Image want = original.clone();
    std::vector<QRect> boxes;
    const auto scan = toolkit::detect::face_scan(original, cache);
    const auto padded = toolkit::detect::pad_faces(scan.faces, 256, 192);
    for (size_t i = 0; i < padded.size(); ++i) {
        const auto& b = padded[i];
        // Each face gets a block size of its own, worked out from the setting 18 and its detected
        // box, while the area comes from the padded box. The two lists are read with one index, so
        // pad_faces must keep the order of the faces.
        save::processing::mosaic_region(want, {double(b.x0), double(b.y0), double(b.x1), double(b.y1)},
                                        face_block(18, scan.faces[i].box[2]),
                                        save::processing::MosaicPattern::CoarsePixels);
        boxes.push_back(QRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0));
    }
    EXPECT_TRUE(raster::pixels_equal(ed.image(), want));
    EXPECT_TRUE(same_outside(ed.image(), original, boxes));
    EXPECT_FALSE(raster::pixels_equal(ed.image(), original));
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) ASSERT_EQ(ed.image().pixel(x, y).a, 180) << "alpha stays";

    ASSERT_TRUE(ed.undo());
    EXPECT_TRUE(raster::pixels_equal(ed.image(), original)) << "one undo takes back all three";
}

TEST_F(MosaicFaces, NoFaceOrNoDetectorAddsNoStep) {
    MosaicEditor ed;
    ed.load(testutil::make_image(200, 150, Mode::RGB, [](int x, int y) { return Color::grey(uint8_t((x + y) % 90)); }));
    auto cache = cache_at(_model);
    const Image before = ed.image().clone();
    const FaceRun none = ed.mosaic_faces(kCoarse, cache);
    EXPECT_EQ(none.status, FaceStatus::Detected);
    EXPECT_EQ(none.count, 0);

    auto missing = cache_at(_home->file("no-model.onnx"));
    EXPECT_EQ(ed.mosaic_faces(kCoarse, missing).status, FaceStatus::NoDetector);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the detector tries to read it.
    std::ofstream(_home->file("broken.onnx")) << "not a model";
    auto broken = cache_at(_home->file("broken.onnx"));
    const FaceRun failed = ed.mosaic_faces(kCoarse, broken);
    EXPECT_EQ(failed.status, FaceStatus::Failed);
    // A failed run reports 0 faces just as an empty picture does; only the status tells them
    // apart.
    EXPECT_EQ(failed.count, 0);
    EXPECT_EQ(ed.undo_depth(), 0u);
    EXPECT_TRUE(raster::pixels_equal(ed.image(), before));
}

// At the default strength a real face is hidden alike whatever its pixel
// size: across the face, along the eyes, only a handful of blocks remain.
TEST_F(MosaicFaces, DefaultStrengthHidesARealFaceAtAnySize) {
    // The model file is absent, so detection here rests on the cascade.
    auto cache = cache_at(_home->file("absent.onnx"), toolkit::detect::CASCADE_PATH);
    const Image portrait = testutil::grace_hopper();
    for (int width : {512, 3024}) {
        SCOPED_TRACE(width);
        const double s = width / 512.0;
        const testutil::PortraitTruth t = testutil::scaled(testutil::grace_hopper_truth(), s);
        MosaicEditor ed;
        ed.load(width == 512 ? portrait : testutil::enlarged(portrait, width));
        ASSERT_EQ(ed.mosaic_faces(MosaicEditor::Settings{}, cache).count, 1);
        // From the outer corner of one eye to the other's, and as far again outside.
        const int y = int(t.right_eye.y), x0 = int(t.center_x - 100 * s), x1 = int(t.center_x + 100 * s);
        int blocks = 1;
        for (int x = x0 + 1; x <= x1; ++x) {
            const Color a = ed.image().pixel(x - 1, y), b = ed.image().pixel(x, y);
            // Counts a new block wherever the colour changes from one pixel to the next; two equal
            // neighbours would count as one. Blocks of a fixed 18 pixels would give about 66 at
            // the large size, far above the limit of 9.
            if (a.r != b.r || a.g != b.g || a.b != b.b) ++blocks;
        }
        EXPECT_GE(blocks, 3);
        EXPECT_LE(blocks, 9);
    }
}

// Seven real faces in one picture, each at its own size and tilt: the face
// mosaic covers the eyes and mouth of every one, and leaves every pixel away
// from the faces as it was.
TEST(MosaicRealFaces, EveryFaceOfAGroupIsCoveredAndNothingElseChanges) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto cache = testutil::real_blazeface_cache();
    const testutil::GroupPicture group = testutil::group_picture();
    MosaicEditor ed;
    ed.load(group.picture);
    const FaceRun run = ed.mosaic_faces(MosaicEditor::Settings{}, cache);
    ASSERT_EQ(run.status, FaceStatus::Detected);
    EXPECT_FALSE(run.fallback);
    ASSERT_EQ(run.count, int(group.faces.size()));
    cv::Mat changed;
    cv::absdiff(raster::convert(ed.image(), Mode::RGB).mat(), group.picture.mat(), changed);
    // countNonZero takes a single channel, so the three colour differences are merged into one
    // first.
    cv::cvtColor(changed, changed, cv::COLOR_RGB2GRAY);
    cv::Mat near_faces(changed.size(), CV_8U, cv::Scalar(0));
    for (const testutil::PortraitTruth& t : group.faces) {
        const double eyes = std::hypot(t.left_eye.x - t.right_eye.x, t.left_eye.y - t.right_eye.y);
        // Around each feature the pixels are blocks now: many of them differ.
        for (const raster::Point& p : {t.right_eye, t.left_eye, t.mouth}) {
            // For eyes 50 pixels apart the radius is 10, so the square holds 400 pixels and more
            // than 133 of them must differ by over 8.
            const int r = std::max(2, int(0.2 * eyes));
            const cv::Rect around(int(p.x) - r, int(p.y) - r, 2 * r, 2 * r);
            EXPECT_GT(cv::countNonZero(changed(around) > 8), around.area() / 3) << p.x << "," << p.y;
        }
        cv::circle(near_faces, cv::Point(int((t.right_eye.x + t.left_eye.x) / 2), int(t.mouth.y)), int(2.5 * eyes),
                   cv::Scalar(255), cv::FILLED);
    }
    // Clears the changes allowed around the faces, so whatever is left lies away from them. This
    // has to follow the loop, which still reads the changes at the eyes and mouths.
    changed.setTo(0, near_faces);
    EXPECT_EQ(cv::countNonZero(changed), 0);
}
