#include "features/idphoto/idphoto_specs.h"

#include "raster/codec.h"
#include "raster/geometry.h"
#include "raster/resample.h"
#include "support/real_faces.h"
#include "support/real_photos.h"
#include "support/test_util.h"
#include "support/yunet_fixture.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

using namespace features::idphoto::specs;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace detect = toolkit::detect;

TEST(IdPhotoSpecs, UnitsTablesAndOutputSizes) {
    EXPECT_DOUBLE_EQ(mm_to_px(35, 300), 413.38582677165357);
    EXPECT_EQ(mm_to_px(50.8, 300), 600.0);
    EXPECT_EQ(mm_to_px(152.4, 300), 1800.0000000000002);  // the division comes first
    EXPECT_DOUBLE_EQ(px_to_mm(600, 300), 50.8);
    EXPECT_EQ(spec_by_key("nope").key, "passport");
    EXPECT_EQ(sheet_by_key("").key, "4x6");
    EXPECT_EQ(spec_by_key("card").h_mm, 70);

    const Head head{300, 700, 500};
    const int want[4][3][2] = {{{413, 531}, {482, 620}, {827, 1063}},
                               {{354, 472}, {413, 551}, {709, 945}},
                               {{591, 827}, {689, 965}, {1181, 1654}},
                               {{600, 600}, {700, 700}, {1200, 1200}}};
    for (size_t s = 0; s < SPECS.size(); ++s)
        for (size_t d = 0; d < DPI_CHOICES.size(); ++d) {
            const CropPlan p = plan_crop(4000, 6000, head, SPECS[s], SPECS[s].face_default_mm, DPI_CHOICES[d]);
            EXPECT_EQ(p.out_w, want[s][d][0]) << SPECS[s].key << " " << DPI_CHOICES[d];
            EXPECT_EQ(p.out_h, want[s][d][1]) << SPECS[s].key << " " << DPI_CHOICES[d];
        }
}

TEST(IdPhotoHead, LandmarksBoxAndFallback) {
    // Eyes 62 pixels above the mouth: a head of 62 / 0.2865 pixels, its crown
    // 0.547 of it above the eyes.
    const Head h = head_from_face({0, 0, 10, 10}, {{100, 200}, {160, 200}, {1, 1}, {110, 262}, {150, 262}});
    EXPECT_NEAR(h.crown_y, 81.63, 0.01);
    EXPECT_NEAR(h.chin_y, 298.03, 0.01);
    EXPECT_DOUBLE_EQ(h.center_x, 130);
    EXPECT_TRUE(h.automatic);
    const Head b = head_from_face({100, 150, 80, 100}, {});
    EXPECT_DOUBLE_EQ(b.crown_y, 108);
    EXPECT_DOUBLE_EQ(b.chin_y, 253);
    EXPECT_DOUBLE_EQ(b.center_x, 140);
    // Eyes and mouth one pixel apart, or only four landmarks: the box path.
    EXPECT_DOUBLE_EQ(head_from_face({100, 150, 80, 100}, {{10, 10}, {10, 10}, {0, 0}, {10, 11}, {10, 11}}).crown_y,
                     108);
    EXPECT_DOUBLE_EQ(head_from_face({100, 150, 80, 100}, {{100, 200}, {160, 200}, {1, 1}, {110, 262}}).crown_y, 108);
    const Head f = fallback_head(Image(1000, 1500, Mode::RGB));
    EXPECT_DOUBLE_EQ(f.crown_y, 225);
    EXPECT_DOUBLE_EQ(f.chin_y, 1080);
    EXPECT_DOUBLE_EQ(f.center_x, 500);
    EXPECT_FALSE(f.automatic);
    EXPECT_EQ((Head{10, 10.5, 0}).length(), 1.0);
    EXPECT_EQ((Head{10, 5, 0}).length(), 1.0);
}

TEST(IdPhotoPlan, WorkedPlans) {
    const PhotoSpec& passport = SPECS[0];
    CropPlan p = plan_crop(1000, 1500, {300, 700, 500}, passport, 34, 300);
    EXPECT_TRUE(p.ok);
    EXPECT_DOUBLE_EQ(p.scale, 1.0039370078740157);
    EXPECT_NEAR(p.box[0], 294.31, 0.01);
    EXPECT_NEAR(p.box[1], 252.94, 0.01);
    EXPECT_NEAR(p.box[2], 705.69, 0.01);
    EXPECT_NEAR(p.box[3], 781.86, 0.01);
    EXPECT_NEAR(p.min_face_mm, 14.0, 1e-9);
    EXPECT_TRUE(p.warnings.empty());

    p = plan_crop(300, 400, {0, 350, 150}, passport, 34, 300);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.box, (std::array<double, 4>{0, 0, 300, 400}));
    EXPECT_EQ(
        p.reason,
        "얼굴 주변 여백이 부족합니다. 이 사진으로는 얼굴 길이를 최소 4.08cm 이상으로 잡아야 규격 안에 들어갑니다.");

    p = plan_crop(400, 600, {100, 300, 200}, passport, 34, 300);
    EXPECT_TRUE(p.ok);
    EXPECT_DOUBLE_EQ(p.scale, 2.0078740157480315);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0],
              "원본이 작아 2.0배 확대됩니다. 인쇄하면 흐릴 수 있습니다. (얼굴 주변이 가로 413px 이상인 "
              "사진을 쓰면 선명합니다.)");

    p = plan_crop(400, 600, {10, 210, 200}, passport, 34, 300);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.box[1], 0.0);
    ASSERT_EQ(p.warnings.size(), 2u);
    EXPECT_EQ(p.warnings[1], "사진 가장자리에 걸려 머리 위 여백이 요청과 다르게 잡혔습니다.");

    p = plan_crop(400, 600, {100, 300, 380}, passport, 34, 300);
    EXPECT_DOUBLE_EQ(p.box[2], 400.0);
    EXPECT_EQ(p.warnings.size(), 1u);

    p = plan_crop(411, 1500, {300, 700, 205}, passport, 34, 300);
    EXPECT_TRUE(p.ok);
    EXPECT_NEAR(p.box[0], -0.38, 0.01);
    EXPECT_DOUBLE_EQ(p.box[2], 411.0);
    EXPECT_NEAR(p.min_face_mm, 34.06, 0.01);

    const std::string outside =
        "머리가 사진 테두리를 벗어납니다. 정수리 위·턱 아래로 여백이 더 있는 원본이 필요합니다.";
    p = plan_crop(1000, 1500, {-20, 380, 500}, passport, 34, 300);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.reason, outside);
    EXPECT_EQ(p.box[1], 0.0);
    EXPECT_EQ(plan_crop(1000, 1500, {300, 700, 500}, passport, 34, 300, 30.0).reason, outside);
    // 0.0 mm of top gap is used as given.
    EXPECT_NEAR(plan_crop(1000, 1500, {300, 700, 500}, passport, 34, 300, 0.0).box[1], 300, 1e-9);
}

TEST(IdPhotoPlan, NumberTexts) {
    EXPECT_EQ(fixed(1.25, 1), "1.2");
    EXPECT_EQ(fixed(1.05, 1), "1.1");
    EXPECT_EQ(fixed(1.03, 1), "1.0");
    EXPECT_EQ(fixed(4.083, 2), "4.08");
    // The enlargement warning starts above 1.02 only.
    const double face_for = [](double scale) { return px_to_mm(scale * 100, 300); }(1.02);
    EXPECT_TRUE(plan_crop(2000, 2000, {500, 600, 1000}, SPECS[0], face_for, 300).warnings.empty());
}

TEST(IdPhotoRender, SizesAndFractionalBox) {
    const Image src = testutil::noise_image(600, 800);
    for (const PhotoSpec& spec : SPECS)
        for (int dpi : DPI_CHOICES) {
            const CropPlan p = plan_crop(600, 800, {200, 400, 300}, spec, spec.face_min_mm, dpi);
            if (!p.ok) continue;
            const Image out = render(src, p);
            EXPECT_EQ(out.size(), cv::Size(p.out_w, p.out_h)) << spec.key << dpi;
            EXPECT_EQ(out.mode(), Mode::RGB);
        }
    CropPlan p;
    p.box = {10.4, 20.7, 423.9, 551.2};
    p.out_w = 413, p.out_h = 531;
    const Image out = render(src, p);
    EXPECT_TRUE(testutil::images_near(
        out, raster::resize_box(src, 413, 531, 10.4, 20.7, 423.9, 551.2, raster::Filter::Lanczos), 0, "fractional"));
    const Image integer = raster::resize(raster::crop(src, 10, 20, 424, 551), 413, 531, raster::Filter::Lanczos);
    EXPECT_GT(testutil::max_channel_diff(out, integer), 0);
}

TEST(IdPhotoSheet, GridsCutLinesAndTiles) {
    const std::pair<int, int> grids[4][3] = {
        {{4, 2}, {4, 2}, {7, 4}}, {{4, 2}, {5, 2}, {9, 4}}, {{2, 1}, {3, 1}, {5, 2}}, {{2, 1}, {3, 2}, {5, 3}}};
    for (size_t s = 0; s < 4; ++s)
        for (size_t p = 0; p < 3; ++p) EXPECT_EQ(sheet_grid(SHEETS[p], SPECS[s]), grids[s][p]) << s << p;

    const Image photo(413, 531, Mode::RGB, Color(10, 20, 30));
    const Image page = sheet(photo, SPECS[0]);
    ASSERT_EQ(page.size(), cv::Size(1800, 1200));
    const Color cut(185, 190, 198), white(255, 255, 255), ph(10, 20, 30);
    for (int x : {36, 462, 899, 1336, 1763}) EXPECT_EQ(page.pixel(x, 5), cut) << x;
    for (int y : {55, 599, 1144}) EXPECT_EQ(page.pixel(5, y), cut) << y;
    for (int x : {38, 475, 912, 1349}) {
        EXPECT_EQ(page.pixel(x, 57), ph);
        EXPECT_EQ(page.pixel(x, 612), ph);
    }
    EXPECT_EQ(page.pixel(37, 300), white);  // one white column between the outer line and the block
    EXPECT_EQ(page.pixel(1762, 300), white);
    EXPECT_EQ(page.pixel(37, 56), white);

    const Image plain = sheet(photo, SPECS[0], nullptr, 300, 2.0, 3.0, false);
    EXPECT_EQ(plain.pixel(36, 5), white);
    // A photo of another size is stretched to the cell.
    EXPECT_EQ(sheet(Image(20, 20, Mode::RGB, Color(1, 2, 3)), SPECS[0]).pixel(38 + 400, 57 + 500), Color(1, 2, 3));
    // Too small a paper: a blank sheet.
    const SheetSpec stamp{"s", "s", 20, 20};
    const Image blank = sheet(photo, SPECS[0], &stamp);
    EXPECT_EQ(cv::countNonZero(blank.mat().clone().reshape(1) != 255), 0);
}

TEST(IdPhotoSource, LoadsUprightAsRgb) {
    testutil::TempHome home;
    Image rgba(30, 20, Mode::RGBA, Color(200, 100, 50, 128));
    const auto path = home.file("사진.png");
    const std::string bytes = raster::encode(rgba, {.format = "PNG"});
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const Image got = load_source(path);
    EXPECT_EQ(got.mode(), Mode::RGB);
    EXPECT_EQ(got.size(), cv::Size(30, 20));
    EXPECT_THROW(load_source(home.file("없음.png")), raster::Error);
}

TEST(IdPhotoSource, PhoneOrientationComesOutUpright) {
    testutil::TempHome home;
    const auto path = home.file("phone.jpg");
    raster::save(Image(40, 30, Mode::RGB, Color(90, 90, 90)), path, {.format = "JPEG"});
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(6);
    file->setExifData(exif);
    file->writeMetadata();
    const Image got = load_source(path);
    EXPECT_EQ(got.size(), cv::Size(30, 40));
    EXPECT_EQ(got.mode(), Mode::RGB);
}

using IdPhotoHeadWithModel = testutil::YunetModelTest;

TEST_F(IdPhotoHeadWithModel, SurestFaceNotLargestBoxOrNothing) {
    auto cache = cache_at(_model);
    auto missing = cache_at(_home->file("missing.onnx"));
    Image img(320, 256, Mode::RGB, Color(128, 128, 128));
    EXPECT_FALSE(estimate_head(img, cache));
    // Two large boxes the detector is less sure of, and a smaller face (stride
    // 16) it is surest of: the smaller one frames the photo.
    const auto put = [&](int stride, int x, int y, uint8_t level) {
        const raster::Color c = testutil::yunet_colour(stride, level);
        img.mat()(cv::Rect(x, y, stride, stride)).setTo(cv::Scalar(c.r, c.g, c.b));
    };
    put(32, 32, 64, 200);
    put(32, 224, 64, 220);
    put(16, 160, 208, 255);
    const std::optional<Head> h = estimate_head(img, cache);
    ASSERT_TRUE(h);
    const detect::FaceRecord want = testutil::yunet_face(16, 10, 13);
    std::vector<std::pair<double, double>> marks;
    for (const raster::Point& p : *want.landmarks) marks.emplace_back(p.x, p.y);
    const Head expected = head_from_face(want.box, marks);
    EXPECT_NEAR(h->crown_y, expected.crown_y, 1e-3);
    EXPECT_NEAR(h->center_x, expected.center_x, 1e-3);
    EXPECT_TRUE(h->automatic);
    EXPECT_FALSE(estimate_head(img, missing));  // no model: nothing, and no error
}

// With the cascade alone, the real portrait's measured crown and chin land
// inside every photo size's rule, as taken and at a phone's size: the face
// length in its range, and the real crown where the plan puts the estimated
// one (its top gap, where the picture has room above the head; this portrait
// has little), give or take a third of that gap.
TEST_F(IdPhotoHeadWithModel, CascadeHeadLinesKeepEveryRuleOnARealPortrait) {
    auto cache = cache_at(_home->file("absent.onnx"), detect::CASCADE_PATH);
    const Image portrait = testutil::grace_hopper();
    for (int width : {512, 3024}) {
        const double s = width / 512.0;
        const testutil::PortraitTruth t = testutil::scaled(testutil::grace_hopper_truth(), s);
        const Image picture = width == 512 ? portrait : testutil::enlarged(portrait, width);
        const std::optional<Head> head = estimate_head(picture, cache);
        ASSERT_TRUE(head) << width;
        for (const PhotoSpec& spec : SPECS) {
            SCOPED_TRACE(std::string(spec.key) + " at " + std::to_string(width));
            CropPlan plan = plan_crop(picture.width(), picture.height(), *head, spec, spec.face_default_mm);
            // A square photo may need a larger face than the default for this
            // portrait's narrow margins, as the plan says.
            if (!plan.ok && plan.min_face_mm < spec.face_max_mm)
                plan = plan_crop(picture.width(), picture.height(), *head, spec, std::ceil(plan.min_face_mm + 0.5));
            ASSERT_TRUE(plan.ok) << plan.reason;
            const auto mm = [&](double src_y) { return px_to_mm((src_y - plan.box[1]) * plan.scale, plan.dpi); };
            const double face = mm(t.chin_y) - mm(t.crown_y);
            EXPECT_GE(face, spec.face_min_mm);
            EXPECT_LE(face, spec.face_max_mm);
            EXPECT_NEAR(mm(t.crown_y), mm(head->crown_y), 0.33 * spec.top_gap_mm);
            EXPECT_NEAR(std::abs(head->center_x - t.center_x) * plan.scale / plan.out_w, 0.0, 0.03);
        }
    }
}

namespace {

// Where the head lands in the photo, in millimetres, for the truth's crown and chin.
double real_head_mm(const CropPlan& plan, const testutil::PortraitTruth& t) {
    return px_to_mm((t.chin_y - t.crown_y) * plan.scale, plan.dpi);
}

}  // namespace

// Two real people, each at four sizes, found by the shipped model and by the
// cascade alone: the estimated crown and chin lie on the lines measured by eye,
// and the crop each photo size's rule asks for gives a real head inside its
// band, in the middle half of it.
TEST(IdPhotoRealHeads, EveryRuleGetsItsHeadSizeOnRealPortraits) {
    PINDO_REQUIRE_REAL_BLAZEFACE();
    auto model = testutil::real_blazeface_cache();
    auto cascade = testutil::cascade_only_cache();
    const struct {
        const char* who;
        Image picture;
        testutil::PortraitTruth truth;
    } portraits[] = {{"grace_hopper", testutil::grace_hopper(), testutil::grace_hopper_truth()},
                     {"astronaut", testutil::astronaut(), testutil::astronaut_truth()}};
    for (const auto& p : portraits) {
        for (int width : {512, 1024, 2048, 3024}) {
            const double s = double(width) / p.picture.width();
            const testutil::PortraitTruth t = testutil::scaled(p.truth, s);
            const Image picture = width == p.picture.width() ? p.picture : testutil::enlarged(p.picture, width);
            for (auto* cache : {&model, &cascade}) {
                SCOPED_TRACE(std::string(p.who) + " at " + std::to_string(width) +
                             (cache == &model ? " by the model" : " by the cascade"));
                const std::optional<Head> head = estimate_head(picture, *cache);
                ASSERT_TRUE(head);
                const double length = t.chin_y - t.crown_y;
                EXPECT_NEAR(head->crown_y, t.crown_y, 0.035 * length);
                EXPECT_NEAR(head->chin_y, t.chin_y, 0.025 * length);
                EXPECT_NEAR(head->center_x, t.center_x, 0.06 * length);
                for (const PhotoSpec& spec : SPECS) {
                    SCOPED_TRACE(spec.key);
                    const CropPlan plan =
                        plan_crop(picture.width(), picture.height(), *head, spec, spec.face_default_mm);
                    const double quarter = (spec.face_max_mm - spec.face_min_mm) / 4;
                    const double mm = real_head_mm(plan, t);
                    EXPECT_GE(mm, spec.face_min_mm + quarter);
                    EXPECT_LE(mm, spec.face_max_mm - quarter);
                    // Where the picture is too narrow for the photo the page still says so.
                    if (!plan.ok) {
                        EXPECT_FALSE(plan.reason.empty());
                    }
                }
            }
        }
    }
}
