#include "toolkit/imaging_retouch.h"

#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "toolkit/cv_switch.h"
#include "toolkit/imaging_alpha.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace toolkit::imaging {

namespace {

const raster::Color kWhite = raster::Color::grey(255);
const raster::Color kBlack = raster::Color::grey(0);

// Clips a float array to 0..255 and truncates it to 8 bits (OpenCV's own
// conversion rounds, the engine wants truncation).
cv::Mat to_u8_trunc(const cv::Mat& f32) {
    cv::Mat clipped = cv::max(cv::min(f32, 255.0), 0.0);
    cv::Mat out(clipped.size(), CV_MAKETYPE(CV_8U, clipped.channels()));
    const cv::Mat src = clipped.isContinuous() ? clipped : clipped.clone();
    const float* s = src.ptr<float>();
    uint8_t* d = out.ptr<uint8_t>();
    std::transform(s, s + src.total() * size_t(src.channels()), d, [](float v) { return uint8_t(v); });
    return out;
}

void fill_ellipse(raster::Image& mask, double cx, double cy, double rx, double ry, raster::Color c) {
    raster::Draw(mask).ellipse(cx - rx, cy - ry, cx + rx, cy + ry, c);
}

// The softening of a spared eye's edge, as a share of its size `r`: its
// centre stays wholly spared and its edge fades over about a third of it.
constexpr double kSpareSoftness = 0.2;

// Where the lips are kept out, in eye distances: half the width beyond each
// marked corner (a smile pulls the corners out and up), or half the whole
// width about the lips' middle where no corner is marked (a smiling mouth is
// about one eye distance wide); half the height (open lips of a laugh); and
// the softening of the edge, which lies wholly outside that area, so the
// lips themselves are spared whole.
constexpr double kMouthBeyondCorners = 0.14;
constexpr double kMouthHalfWidth = 0.52;
constexpr double kMouthHalfHeight = 0.22;
constexpr double kMouthSoftness = 0.05;
// The edge of a small face's mouth is still softened over a few pixels.
constexpr double kMouthLeastSoftness = 3;
// Without landmarks the mouth and the eye distance both come from the box,
// whose fit to the face varies: a smaller place about the estimate keeps the
// cheeks beside the mouth retouched.
constexpr double kEstimatedMouthShare = 0.75;
// How far the lips of a smile hang below the line between its corners.
constexpr double kLipsBelowCorners = 0.08;

// A place kept out of the smoothing: an ellipse turned with the face, wholly
// spared inside, its edge fading over about three times `soft` outside it.
struct Spared {
    raster::Point centre;
    double half_width = 0, half_height = 0;
    double cos = 1, sin = 0;  // the direction of its width
    double soft = 1;
    double grown = 0;  // how far the drawn ellipse reaches past it before the blur
};

// The lips of one face as a spared place, from the features the detector gives.
Spared mouth_place(const toolkit::detect::FaceFeatures& ff) {
    const double ux = ff.left_eye.x - ff.right_eye.x, uy = ff.left_eye.y - ff.right_eye.y;
    const double d = std::max(1.0, std::hypot(ux, uy));
    const double c = ux / d, s = uy / d;  // along the eyes; (-s, c) points down the face
    Spared m;
    m.cos = c, m.sin = s;
    m.half_height = kMouthHalfHeight * d;
    m.soft = std::max(kMouthSoftness * d, kMouthLeastSoftness);
    m.grown = 2 * m.soft;
    if (ff.mouth_corners) {
        const auto& [right, left] = *ff.mouth_corners;
        const double half = std::hypot(left.x - right.x, left.y - right.y) / 2;
        m.half_width = std::max(half + kMouthBeyondCorners * d, kMouthHalfWidth * d);
        m.centre = {ff.mouth.x - kLipsBelowCorners * d * s, ff.mouth.y + kLipsBelowCorners * d * c};
    } else {
        m.half_width = kMouthHalfWidth * d;
        m.centre = ff.mouth;
    }
    if (ff.estimated) {
        m.half_width *= kEstimatedMouthShare;
        m.half_height *= kEstimatedMouthShare;
    }
    return m;
}

// Marks `places` of one face on `spared`, blurred only around them so faces
// of any size get edges in proportion to themselves.
void spare_places(raster::Image& spared, const std::vector<Spared>& places) {
    for (const Spared& p : places) {
        const double rx = p.half_width + p.grown, ry = p.half_height + p.grown;
        std::vector<raster::Point> outline;
        constexpr int kSides = 72;
        for (int i = 0; i < kSides; ++i) {
            const double t = 2 * std::numbers::pi * i / kSides, ex = rx * std::cos(t), ey = ry * std::sin(t);
            outline.push_back({p.centre.x + ex * p.cos - ey * p.sin, p.centre.y + ex * p.sin + ey * p.cos});
        }
        const double margin = 3 * p.soft + 2, reach = std::max(rx, ry) + margin;
        const cv::Rect area = cv::Rect(cv::Point(int(std::floor(p.centre.x - reach)), int(std::floor(p.centre.y - reach))),
                                       cv::Point(int(std::ceil(p.centre.x + reach)), int(std::ceil(p.centre.y + reach)))) &
                              cv::Rect(0, 0, spared.width(), spared.height());
        if (area.empty()) continue;
        for (raster::Point& q : outline) q = {q.x - area.x, q.y - area.y};
        raster::Image hole(area.width, area.height, raster::Mode::L);
        raster::Draw(hole).polygon(outline, kWhite);
        hole = raster::gaussian_blur(hole, p.soft);
        cv::Mat target = spared.mat()(area);
        cv::max(target, hole.mat(), target);
    }
}

}  // namespace

int detail::face_feather(int width, int height) { return std::max(6, std::min(width, height) / 30); }
int detail::eye_mask_blur(int width, int height) { return std::max(3, std::min(width, height) / 60); }

std::optional<raster::Image> detail::retouch_cv(const raster::Image& rgb, double strength) {
    if (!toolkit::opencv_enabled()) return std::nullopt;
    const float s = float(strength);

    cv::Mat bgr, img, low;
    cv::cvtColor(rgb.mat(), bgr, cv::COLOR_RGB2BGR);
    bgr.convertTo(img, CV_32F);
    cv::Mat low8;
    cv::bilateralFilter(bgr, low8, 0, 45, 9);
    low8.convertTo(low, CV_32F);
    const cv::Mat high = img - low;
    cv::Mat low_s;
    cv::GaussianBlur(low, low_s, cv::Size(0, 0), 6, 6);
    const cv::Mat smoothed = cv::max(cv::min(low_s + high, 255.0), 0.0);
    const cv::Mat out = to_u8_trunc(img * (1.f - s) + smoothed * s);

    cv::Mat back;
    cv::cvtColor(out, back, cv::COLOR_BGR2RGB);
    raster::Image res(std::move(back), raster::Mode::RGB);
    res = raster::brightness(res, 1.0 + 0.06 * strength);
    res = detail::warm(res, 10.0 * strength);
    return raster::sharpness(res, 1.1 + 0.2 * strength);
}

raster::Image detail::detail_mask(const raster::Image& rgb) {
    const raster::Image gray = raster::convert(rgb, raster::Mode::L);
    const raster::Image blurred = raster::gaussian_blur(gray, 2);
    raster::Image hp(gray.width(), gray.height(), raster::Mode::L);
    cv::absdiff(gray.mat(), blurred.mat(), hp.mat());
    hp = raster::point(hp, raster::make_table([](int v) { return std::min(255, v * 6); }));
    return raster::max_filter(hp, 3);
}

raster::Image detail::retouch_core(const raster::Image& rgb, double strength) {
    if (auto out = detail::retouch_cv(rgb, strength)) return *out;

    const raster::Image smoothed = raster::gaussian_blur(raster::median_filter(rgb, 3), 2.2);
    const raster::Image detail = detail::detail_mask(rgb);
    const raster::Image base = raster::blend(rgb, smoothed, 0.85 * strength);
    raster::Image result = raster::composite(rgb, base, detail);
    const raster::Image soft = raster::gaussian_blur(result, 3);
    result = raster::blend(result, soft, 0.45 * strength);
    result = raster::brightness(result, 1.0 + 0.08 * strength);
    result = detail::warm(result, 12.0 * strength);
    return raster::sharpness(result, 1.15 + 0.25 * strength);
}

raster::Image detail::eye_brighten(const raster::Image& rgb, const std::vector<toolkit::detect::FaceRecord>& faces) {
    const raster::Image bright = raster::brightness(rgb, 1.13);
    raster::Image m(rgb.width(), rgb.height(), raster::Mode::L);
    for (const auto& f : faces) {
        const toolkit::detect::FaceFeatures ff = toolkit::detect::face_features(f);
        const double r = 0.1 * f.box[2];
        for (const raster::Point& eye : {ff.right_eye, ff.left_eye}) fill_ellipse(m, eye.x, eye.y, r, 0.75 * r, kWhite);
    }
    m = raster::gaussian_blur(m, detail::eye_mask_blur(rgb.width(), rgb.height()));
    return raster::composite(bright, rgb, m);
}

raster::Image detail::face_mask(int width, int height, const std::vector<toolkit::detect::FaceRecord>& faces,
                                bool precise) {
    raster::Image mask(width, height, raster::Mode::L);
    // Where the eyes and the mouth are kept out (255: kept wholly). It is a
    // layer of its own, softened by the size of each face: the face's feather
    // follows the whole picture and would fill holes the size of an eye.
    raster::Image spared(width, height, raster::Mode::L);
    for (const auto& f : faces) {
        const auto [x, y, fw, fh] = f.box;
        const double x0 = x - 0.12 * fw, y0 = y - 0.12 * fh, x1 = x + 1.12 * fw, y1 = y + 1.12 * fh;
        raster::Draw(mask).ellipse(x0, y0, x1, y1, kWhite);
        if (!precise) continue;
        // A later face is retouched over an earlier face's eyes, as its ellipse covers them.
        raster::Draw(spared).ellipse(x0, y0, x1, y1, kBlack);
        // Without landmarks the places come from the box's proportions, so the
        // eyes and the mouth stay sharp whichever detector found the face.
        const toolkit::detect::FaceFeatures ff = toolkit::detect::face_features(f);
        const double r = (ff.estimated ? 0.18 : 0.15) * fw;  // estimated places are less exact: keep more around them
        std::vector<Spared> places;
        for (const raster::Point& eye : {ff.right_eye, ff.left_eye})
            places.push_back({eye, r, 0.7 * r, 1, 0, kSpareSoftness * r, 0});
        places.push_back(mouth_place(ff));
        spare_places(spared, places);
    }
    mask = raster::gaussian_blur(mask, detail::face_feather(width, height));
    if (!precise) return mask;
    cv::Mat kept;
    cv::subtract(cv::Scalar(255), spared.mat(), kept);
    cv::Mat out;
    cv::multiply(mask.mat(), kept, out, 1.0 / 255);
    return raster::Image(out, raster::Mode::L);
}

raster::Image portrait_retouch(const raster::Image& image, double strength, bool face_only, bool precise,
                               toolkit::detect::DetectorCache& detector, bool* by_fallback) {
    if (by_fallback) *by_fallback = false;
    strength = std::clamp(strength, 0.0, 1.0);
    const auto [rgb, a] = detail::split_alpha(image);
    const raster::Image retouched = detail::retouch_core(rgb, strength);
    if (!face_only) return detail::merge_alpha(retouched, a);

    std::vector<toolkit::detect::FaceRecord> faces;
    try {
        toolkit::detect::FaceScan scan = toolkit::detect::face_scan(image, detector);
        if (by_fallback) *by_fallback = scan.fallback;
        faces = std::move(scan.faces);
    } catch (const std::exception&) {
        // Detection is optional: a failure retouches the whole picture.
    }
    if (faces.empty()) return detail::merge_alpha(retouched, a);

    const raster::Image mask = detail::face_mask(rgb.width(), rgb.height(), faces, precise);
    raster::Image out = raster::composite(retouched, rgb, mask);
    if (precise) out = detail::eye_brighten(out, faces);
    return detail::merge_alpha(out, a);
}

raster::Image portrait_retouch(const raster::Image& image, double strength, bool face_only, bool precise) {
    return portrait_retouch(image, strength, face_only, precise, toolkit::detect::shared_detector_cache());
}

}  // namespace toolkit::imaging
