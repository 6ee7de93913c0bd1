/*
 * Turns a detected face into a print-ready ID photo. A face scan gives a box and perhaps
 * landmarks; a box without landmarks is first corrected by looking for crown and chin in the
 * pixels, and either way a head with crown, chin and centre comes out. plan_crop sets that head
 * against a photo size in millimetres and returns a source rectangle, or a reason why none fits.
 * render resamples the rectangle, and sheet repeats the finished photo on paper. The functions
 * keep no state of their own.
 */
#include "features/idphoto/idphoto_specs.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/resample.h"

#include <opencv2/imgproc.hpp>
#include "toolkit/detect.h"
#include "toolkit/imaging_open.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace features::idphoto::specs {

// The reference points into a constant table, so callers may keep it for the whole run.
const PhotoSpec& spec_by_key(std::string_view key) {
    for (const PhotoSpec& s : SPECS)
        if (s.key == key) return s;
    return DEFAULT_SPEC;
}

const SheetSpec& sheet_by_key(std::string_view key) {
    for (const SheetSpec& s : SHEETS)
        if (s.key == key) return s;
    return DEFAULT_SHEET;
}

double mm_to_px(double mm, int dpi) { return mm / MM_PER_INCH * dpi; }
double px_to_mm(double px, int dpi) { return px * MM_PER_INCH / dpi; }

int whole_px(double mm, int dpi) { return int(std::nearbyint(mm_to_px(mm, dpi))); }

// The passport size, 35 x 45 mm, gives 413 x 531 pixels at 300 dpi (from 413.39 and 531.50, the
// latter just below the half).
std::pair<int, int> output_size(const PhotoSpec& spec, int dpi) {
    return {std::max(1, whole_px(spec.w_mm, dpi)), std::max(1, whole_px(spec.h_mm, dpi))};
}

std::optional<Head> estimate_head(const raster::Image& picture, toolkit::detect::DetectorCache& detector) {
    return estimate_head(picture, toolkit::detect::face_scan(picture, detector));
}

std::optional<Head> estimate_head(const raster::Image& picture, const toolkit::detect::FaceScan& scan) {
    const std::vector<toolkit::detect::FaceRecord>& faces = scan.faces;
    if (faces.empty()) return std::nullopt;
    // The surest face, not the largest box: a large box on a background
    // object must never frame the photo.
    const toolkit::detect::FaceRecord* best = &faces[0];
    for (const toolkit::detect::FaceRecord& f : faces)
        if (f.score > best->score) best = &f;
    std::vector<std::pair<double, double>> marks;
    // A face without landmarks is treated as a cascade box. The empty list makes head_from_face
    // take its box branch, which expects the converted box.
    if (!best->landmarks) return head_from_face(model_box_from_cascade(picture, best->box), marks);
    for (const raster::Point& p : *best->landmarks) marks.emplace_back(p.x, p.y);
    return head_from_face(best->box, marks);
}

namespace {

// The crown above a face box: scanning up from the box top through the middle
// of the face, the head's rows are busy (hair, headwear), the background above
// it quiet. The crown is the first row above a quiet run, or nothing when no
// quiet run comes within the reach.
std::optional<double> crown_above(const raster::Image& picture, const std::array<double, 4>& box) {
    const auto [x, y, w, h] = box;
    const raster::Image rgb = raster::convert(picture, raster::Mode::RGB);
    // Only the middle 40% of the face width is scanned, which leaves out the background beside the
    // head.
    const int x0 = std::max(0, int(x + 0.3 * w)), x1 = std::min(rgb.width(), int(x + 0.7 * w));
    const int top = int(y), nearest = int(y - CASCADE_CROWN_NEAREST * h);
    // For a box with top 400 and height 200, the crown may lie between rows 370 and 220. The limit
    // is at least 1 because activity() also reads the row above. A face too close to the picture's
    // top leaves no range and gives nothing.
    const int farthest = std::max(1, int(y - CASCADE_CROWN_FARTHEST * h));
    if (x1 - x0 < 4 || top >= rgb.height() || nearest <= farthest) return std::nullopt;
    cv::Mat soft;
    rgb.mat().convertTo(soft, CV_32FC3);
    // The blur grows with the face, so fine grain does not count as activity in a large picture.
    cv::GaussianBlur(soft, soft, cv::Size(0, 0), std::max(1.0, h / 150));
    // Mean colour change between a row and the one above it, across the band.
    auto activity = [&](int row) {
        double sum = 0;
        for (int c = x0; c < x1; ++c) sum += cv::norm(soft.at<cv::Vec3f>(row, c) - soft.at<cv::Vec3f>(row - 1, c));
        return sum / (x1 - x0);
    };
    const int from = std::min(top, rgb.height() - 1);
    std::vector<double> head_rows;
    // Samples the rows just above the box top, 400 down to 341 in the example, as a measure of how
    // busy this head is.
    for (int r = from; r > std::max(farthest, int(y - 0.3 * h)); --r) head_rows.push_back(activity(r));
    if (head_rows.empty()) return std::nullopt;
    std::nth_element(head_rows.begin(), head_rows.begin() + head_rows.size() / 2, head_rows.end());
    // A quarter of the median makes the threshold relative to the picture's own contrast, and a
    // few extreme rows hardly shift it.
    const double quiet = 0.25 * head_rows[head_rows.size() / 2];
    // The quiet rows have to be consecutive, 6 of them for a height of 200, so one smooth strand
    // of hair does not end the head.
    const int run = std::max(3, int(0.03 * h));
    int quiet_rows = 0;
    for (int r = from; r >= farthest; --r) {
        if (activity(r) < quiet) {
            if (++quiet_rows >= run) {
                // Steps back to the row below the run: with rows 300 to 295 quiet, r is 295 and
                // the crown 301.
                const double crown = r + quiet_rows;
                if (crown > nearest) return std::nullopt;  // the quiet rows are the face itself
                return crown;
            }
        } else {
            quiet_rows = 0;
        }
    }
    return std::nullopt;
}

// The chin below a cascade box: down the middle of the face the lower face is
// lit and the jaw casts a shadow onto the neck (or meets a dark collar). The
// chin is the first row that falls below CASCADE_CHIN_SHADOW of the brightest
// row above it, looked for between the nearest and the farthest reach; nothing
// when the band stays lit (a flat light, a pale collar).
std::optional<double> chin_below(const raster::Image& picture, const std::array<double, 4>& box) {
    const auto [x, y, w, h] = box;
    const raster::Image rgb = raster::convert(picture, raster::Mode::RGB);
    const int x0 = std::max(0, int(x + 0.4 * w)), x1 = std::min(rgb.width(), int(x + 0.6 * w));
    // With top 400 and height 200 the search covers rows 580 to 680.
    const int from = std::max(0, int(y + CASCADE_CHIN_NEAREST * h));
    const int to = std::min(rgb.height() - 1, int(y + CASCADE_CHIN_FARTHEST * h));
    if (x1 - x0 < 2 || to - from < 4) return std::nullopt;
    cv::Mat grey;
    cv::cvtColor(rgb.mat()(cv::Rect(x0, from, x1 - x0, to - from + 1)), grey, cv::COLOR_RGB2GRAY);
    cv::Mat rows;
    // Reduces the strip to one mean grey level per row; the kernel of width 1 below then smooths
    // only down the column.
    cv::reduce(grey, rows, 1, cv::REDUCE_AVG, CV_32F);
    cv::GaussianBlur(rows, rows, cv::Size(1, 0), 1.0, std::max(0.5, h / 150));
    float brightest = 0;
    for (int r = 0; r < rows.rows; ++r) {
        const float level = rows.at<float>(r);
        // The first row can never match, as brightest is still 0. Once a row of 180 has been seen,
        // the first row under 99 is the chin; adding from turns it back into a picture row.
        if (level < CASCADE_CHIN_SHADOW * brightest) return from + r;
        brightest = std::max(brightest, level);
    }
    return std::nullopt;
}

}  // namespace

std::array<double, 4> model_box_from_cascade(const raster::Image& picture, const std::array<double, 4>& box) {
    const auto [x, y, w, h] = box;
    const double chin = chin_below(picture, box).value_or(y + CASCADE_CHIN * h);
    const double crown = crown_above(picture, box).value_or(y - CASCADE_CROWN * h);
    // Inverts the box branch of head_from_face, so that branch returns the same crown and chin.
    // Crown 330 and chin 620 give a height of 290 / 1.45 = 200 and a top of 330 + 84 = 414; going
    // back, 414 - 84 = 330 and 330 + 290 = 620. BOX_TO_HEAD and BOX_TOP_ABOVE have to stay the
    // same in both places.
    const double mh = (chin - crown) / BOX_TO_HEAD;
    return {x, crown + BOX_TOP_ABOVE * mh, w, mh};
}

Head head_from_face(const std::array<double, 4>& box, const std::vector<std::pair<double, double>>& landmarks) {
    const auto [x, y, w, h] = box;
    if (landmarks.size() >= 5) {
        const double ex = (landmarks[0].first + landmarks[1].first) / 2,
                     ey = (landmarks[0].second + landmarks[1].second) / 2;
        const double mx = (landmarks[3].first + landmarks[4].first) / 2,
                     my = (landmarks[3].second + landmarks[4].second) / 2;
        // The straight distance between the two midpoints also holds for a tilted head. A span of
        // 57.3 pixels means a head of 200; with the eyes at 300 the crown is at 190.6 and the chin
        // at 390.6.
        const double span = std::hypot(mx - ex, my - ey);
        if (span > 1.0) {
            const double length = span / EYE_TO_MOUTH;
            const double crown = ey - length * EYE_FROM_CROWN;
            return {crown, crown + length, ex, true};
        }
    }
    const double length = h * BOX_TO_HEAD;
    const double crown = y - h * BOX_TOP_ABOVE;
    return {crown, crown + length, x + w / 2, true};
}

Head fallback_head(const raster::Image& picture) {
    // A picture 1000 pixels high starts with the crown at 150 and the chin at 720, marked as not
    // automatic since no face was found.
    return {picture.height() * 0.15, picture.height() * 0.72, picture.width() / 2.0, false};
}

// Works in source pixels: the asked face length fixes the scale, the scale the crop size, and the
// head its position. The crop is only ever moved to stay inside the picture, never resized, so the
// face length holds whenever ok stays true.
CropPlan plan_crop(int src_w, int src_h, const Head& head, const PhotoSpec& spec, double face_mm, int dpi,
                   std::optional<double> top_gap_mm, double center_shift_x) {
    const double gap = top_gap_mm ? *top_gap_mm : spec.top_gap_mm;
    CropPlan plan;
    std::tie(plan.out_w, plan.out_h) = output_size(spec, dpi);
    plan.dpi = dpi;
    plan.face_mm = face_mm;
    const double length = head.length();
    // The face length at which the crop just fills the tighter side. A 400-pixel head in a 1000 x
    // 1200 picture gives 15 mm for the passport size, from 400 x max(0.035, 0.0375). It is set
    // before the first return, so a refused plan carries it too.
    plan.min_face_mm = length * std::max(spec.w_mm / src_w, spec.h_mm / src_h);
    plan.scale = mm_to_px(face_mm, dpi) / length;
    const double cw = plan.out_w / plan.scale, ch = plan.out_h / plan.scale;
    // Half a pixel of tolerance keeps rounding of the output size from refusing a crop that fits
    // exactly.
    if (cw > src_w + 0.5 || ch > src_h + 0.5) {
        plan.box = {0, 0, double(src_w), double(src_h)};
        plan.ok = false;
        plan.reason = "얼굴 주변 여백이 부족합니다. 이 사진으로는 얼굴 길이를 최소 " + fixed(plan.min_face_mm / 10, 2) +
                      "cm 이상으로 잡아야 규격 안에 들어갑니다.";
        return plan;
    }
    const double gap_px = mm_to_px(gap, dpi) / plan.scale;
    double x0 = head.center_x + center_shift_x - cw / 2;
    double y0 = head.crown_y - gap_px;
    // Slides the crop back inside. Within that tolerance the upper limit can be as low as -0.5, so
    // the box may start slightly outside; render clamps it.
    x0 = std::min(std::max(0.0, x0), src_w - cw);
    y0 = std::min(std::max(0.0, y0), src_h - ch);
    plan.box = {x0, y0, x0 + cw, y0 + ch};
    // Moving the crop may have cut off the head, so this is tested after the clamping.
    if (head.crown_y < y0 - 0.5 || head.chin_y > y0 + ch + 0.5) {
        plan.ok = false;
        plan.reason = "머리가 사진 테두리를 벗어납니다. 정수리 위·턱 아래로 여백이 더 있는 원본이 필요합니다.";
        return plan;
    }
    if (plan.scale > 1.02)
        plan.warnings.push_back("원본이 작아 " + fixed(plan.scale, 1) +
                                "배 확대됩니다. 인쇄하면 흐릴 수 있습니다. (얼굴 주변이 가로 " +
                                std::to_string(plan.out_w) + "px 이상인 사진을 쓰면 선명합니다.)");
    // Differs only when y0 was clamped: a crown at 20 with a gap of 47 puts y0 at 0, 27 pixels
    // off. The plan stays usable, with a warning.
    if (std::abs(y0 + gap_px - head.crown_y) > 1.0)
        plan.warnings.push_back("사진 가장자리에 걸려 머리 위 여백이 요청과 다르게 잡혔습니다.");
    return plan;
}

raster::Image load_source(const std::filesystem::path& path) {
    return raster::convert(toolkit::imaging::open_image(path), raster::Mode::RGB);
}

raster::Image render(const raster::Image& source, const CropPlan& plan) {
    const raster::Image src = raster::convert(source, raster::Mode::RGB);
    const double W = src.width(), H = src.height();
    double x0 = plan.box[0], y0 = plan.box[1], x1 = plan.box[2], y1 = plan.box[3];
    // The start is clamped first because the end is then held at least one pixel beyond it, so the
    // resampler gets no empty box.
    x0 = std::max(0.0, std::min(x0, W));
    y0 = std::max(0.0, std::min(y0, H));
    x1 = std::max(x0 + 1.0, std::min(x1, W));
    y1 = std::max(y0 + 1.0, std::min(y1, H));
    return raster::resize_box(src, std::max(1, plan.out_w), std::max(1, plan.out_h), x0, y0, x1, y1,
                              raster::Filter::Lanczos);
}

std::pair<int, int> sheet_grid(const SheetSpec& sheet, const PhotoSpec& spec, double gap_mm, double margin_mm) {
    // One gap is added because n copies have only n - 1 gaps between them. Passport photos on 4x6
    // paper give 148.4 / 37 and 97.6 / 47, so 4 columns and 2 rows.
    const int cols = int(std::floor((sheet.w_mm - 2 * margin_mm + gap_mm) / (spec.w_mm + gap_mm)));
    const int rows = int(std::floor((sheet.h_mm - 2 * margin_mm + gap_mm) / (spec.h_mm + gap_mm)));
    return {std::max(0, cols), std::max(0, rows)};
}

raster::Image sheet(const raster::Image& photo, const PhotoSpec& spec, const SheetSpec* sheet_spec, int dpi,
                    double gap_mm, double margin_mm, bool cut_marks) {
    const SheetSpec& paper = sheet_spec ? *sheet_spec : DEFAULT_SHEET;
    const int sw = std::max(1, whole_px(paper.w_mm, dpi));
    const int sh = std::max(1, whole_px(paper.h_mm, dpi));
    const auto [cw, ch] = output_size(spec, dpi);
    const int gap = std::max(0, whole_px(gap_mm, dpi));
    const auto [cols, rows] = sheet_grid(paper, spec, gap_mm, margin_mm);
    // Multiplied in 64 bits so that the product cannot overflow, and checked before the sheet is
    // allocated.
    if (int64_t(sw) * sh > raster::MAX_IMAGE_PIXELS) throw raster::Error("the sheet is too large");
    raster::Image out(sw, sh, raster::Mode::RGB, raster::Color(255, 255, 255));
    // The sheet is copies of the photo on white, which is white in any colour space: the photo's profile describes it.
    out.info().icc = photo.info().icc;
    // When no copy fits, the result is a blank sheet, not an error.
    if (cols <= 0 || rows <= 0) return out;

    const raster::Image tile =
        photo.width() == cw && photo.height() == ch
            ? photo
            : raster::resize(raster::convert(photo, raster::Mode::RGB), cw, ch, raster::Filter::Lanczos);
    // In that example at 300 dpi the block is 4 x 413 + 3 x 24 = 1724 wide on 1800 pixels, so it
    // starts at column 38.
    const int block_w = cols * cw + (cols - 1) * gap, block_h = rows * ch + (rows - 1) * gap;
    // The grid is counted in millimetres but laid out in rounded pixels, so the difference can
    // turn negative. Plain division would round -3 / 2 to -1; this gives -2, the floor.
    auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    const int ox = floor_half(sw - block_w), oy = floor_half(sh - block_h);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) raster::paste(out, tile, ox + c * (cw + gap), oy + r * (ch + gap));
    if (!cut_marks) return out;

    raster::Draw d(out);
    const raster::Color line(185, 190, 198);
    for (int c = 0; c <= cols; ++c) {
        // The outer lines leave one blank column beside the photos: 36 before the block at 38, and
        // 1763 after its last column, 1761. An inner line runs in the middle of its gap, column
        // 462 in the gap from 451 to 474, so it never touches a photo there.
        const int x = c == 0 ? ox - 2 : c == cols ? ox + block_w + 1 : ox + c * (cw + gap) - gap / 2 - 1;
        d.line({{double(x), 0}, {double(x), double(sh)}}, line, 1);
    }
    for (int r = 0; r <= rows; ++r) {
        const int y = r == 0 ? oy - 2 : r == rows ? oy + block_h + 1 : oy + r * (ch + gap) - gap / 2 - 1;
        d.line({{0, double(y)}, {double(sw), double(y)}}, line, 1);
    }
    return out;
}

}  // namespace features::idphoto::specs
