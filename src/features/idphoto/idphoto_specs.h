// The ID-photo model: official photo sizes in millimetres, print papers and
// resolutions, the head (crown and chin) estimated from a face, the crop plan
// that places the head at the asked face length, and the rendering of the
// photo and of print sheets with cut lines. Sizes stay in millimetres and
// become whole pixels only at the end. Nothing here changes colours or fills
// in picture area the source does not have. No widgets.
#pragma once

#include "core/decimal.h"
#include "raster/image.h"
#include "toolkit/detect.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace features::idphoto::specs {

inline constexpr double MM_PER_INCH = 25.4;

struct PhotoSpec {
    std::string_view key;
    std::string_view label;
    double w_mm = 0, h_mm = 0;
    double face_min_mm = 0, face_max_mm = 0, face_default_mm = 0;
    double top_gap_mm = 0;
    std::string_view note;
};

inline constexpr std::array<PhotoSpec, 4> SPECS = {{
    {"passport", "여권 · 증명사진 (3.5×4.5cm)", 35, 45, 32, 36, 34, 4,
     "대한민국 여권·주민등록증·운전면허 공통 규격입니다."},
    {"half", "반명함 (3×4cm)", 30, 40, 25, 30, 28, 3.5, "이력서·학생증에 많이 씁니다."},
    {"card", "명함판 (5×7cm)", 50, 70, 45, 55, 50, 6, "액자·가족사진용 큰 판형입니다."},
    {"us_visa", "미국 비자 (2×2인치)", 50.8, 50.8, 25, 35, 30, 8, "미국 비자·그린카드는 정사각형입니다."},
}};
inline constexpr const PhotoSpec& DEFAULT_SPEC = SPECS[0];

struct SheetSpec {
    std::string_view key;
    std::string_view label;
    double w_mm = 0, h_mm = 0;  // landscape: the width is the long side
};

inline constexpr std::array<SheetSpec, 3> SHEETS = {{
    {"4x6", "4×6인치 인화지 (10×15cm)", 152.4, 101.6},
    {"5x7", "5×7인치 인화지 (13×18cm)", 177.8, 127.0},
    {"a4", "A4 용지", 297.0, 210.0},
}};
inline constexpr const SheetSpec& DEFAULT_SHEET = SHEETS[0];

inline constexpr std::array<int, 3> DPI_CHOICES = {300, 350, 600};
inline constexpr int DEFAULT_DPI = 300;

// The record of `key`, or the default for a key outside the table.
const PhotoSpec& spec_by_key(std::string_view key);
const SheetSpec& sheet_by_key(std::string_view key);

// mm / 25.4 * dpi and px * 25.4 / dpi, in that order, not rounded.
double mm_to_px(double mm, int dpi);
double px_to_mm(double px, int dpi);

// The whole pixels of `mm` at `dpi`: the nearest integer, an exact half to
// the even one.
int whole_px(double mm, int dpi);
// The photo's size in pixels at `dpi`, each side at least 1.
std::pair<int, int> output_size(const PhotoSpec& spec, int dpi);

// The head in source pixels, y downwards.
struct Head {
    double crown_y = 0, chin_y = 0, center_x = 0;
    bool automatic = true;  // "auto": from face detection; cleared when the user moves a line
    double length() const { return std::max(1.0, chin_y - crown_y); }
};

// With landmarks: the distance from between the eyes to the mouth is this
// share of the head (crown to chin), and the eyes lie this share of the head
// below the crown. Measured on real portraits of different people (Debian's
// grace_hopper.jpg and astronaut.png): 0.286 and 0.287, 0.559 and 0.535.
inline constexpr double EYE_TO_MOUTH = 0.2865;
inline constexpr double EYE_FROM_CROWN = 0.547;
inline constexpr double BOX_TO_HEAD = 1.45;
inline constexpr double BOX_TOP_ABOVE = 0.42;

// The cascade's box sits tighter than the model's, and lower on the head: its
// top is near the brows. How far down the chin lies varies from face to face
// (0.99 to 1.20 box heights on real portraits), so it is looked for below the
// box: the jaw is where the lit face gives way to the shadow under it. Where
// the picture shows no such edge, CASCADE_CHIN box heights below the top is
// taken. The crown (top of the hair) lies between 0.3 and 0.6 of a box height
// above the top; CASCADE_CROWN is used where the picture shows no clear top of
// the head inside that reach.
inline constexpr double CASCADE_CHIN = 1.1;
inline constexpr double CASCADE_CHIN_NEAREST = 0.9, CASCADE_CHIN_FARTHEST = 1.4;
// The shadow under the jaw: the first row darker than this share of the
// brightest row of the lower face above it.
inline constexpr double CASCADE_CHIN_SHADOW = 0.55;
inline constexpr double CASCADE_CROWN = 0.45;
inline constexpr double CASCADE_CROWN_NEAREST = 0.15, CASCADE_CROWN_FARTHEST = 0.9;

// The cascade's box (x, y, w, h) of a face in `picture` turned into a box of the
// model's convention, so that head_from_face's constants apply to it: the chin
// at the jaw's edge below the box, else from the box; the crown where the hair or headwear above the box gives way to
// a quiet background, else from the box.
std::array<double, 4> model_box_from_cascade(const raster::Image& picture, const std::array<double, 4>& box);

// The head of the surest detected face (the first among equals), or nothing.
std::optional<Head> estimate_head(const raster::Image& picture,
                                  toolkit::detect::DetectorCache& detector = toolkit::detect::shared_detector_cache());
// The same from the faces a scan of `picture` found.
std::optional<Head> estimate_head(const raster::Image& picture, const toolkit::detect::FaceScan& scan);
// The head from a face box (x, y, w, h) and its landmarks (right eye, left
// eye, nose, right and left mouth corner); the box alone with fewer than five
// landmarks or eyes and mouth at most one pixel apart.
Head head_from_face(const std::array<double, 4>& box, const std::vector<std::pair<double, double>>& landmarks);
// A starting position for a picture without a face.
Head fallback_head(const raster::Image& picture);

struct CropPlan {
    std::array<double, 4> box{};  // x0, y0, x1, y1 in source pixels
    int out_w = 0, out_h = 0;
    int dpi = DEFAULT_DPI;
    double scale = 1.0;  // output pixels per source pixel
    double face_mm = 0, min_face_mm = 0;
    bool ok = true;
    std::string reason;
    std::vector<std::string> warnings;
};

// The crop of a src_w x src_h picture that gives `face_mm` from crown to chin
// at `dpi`, the crown `top_gap_mm` (none: the photo size's own) below the top edge.
CropPlan plan_crop(int src_w, int src_h, const Head& head, const PhotoSpec& spec, double face_mm, int dpi = DEFAULT_DPI,
                   std::optional<double> top_gap_mm = std::nullopt, double center_shift_x = 0.0);

// The picture file upright by its EXIF orientation, as RGB. Throws raster::Error.
raster::Image load_source(const std::filesystem::path& path);

// The plan's box resampled in one step to out_w x out_h (RGB).
raster::Image render(const raster::Image& source, const CropPlan& plan);

// (columns, rows) of copies of `spec` that fit on `sheet`.
std::pair<int, int> sheet_grid(const SheetSpec& sheet, const PhotoSpec& spec, double gap_mm = 2.0,
                               double margin_mm = 3.0);

// A white sheet at `dpi` with the copies of `photo` centred in a grid and,
// with cut_marks, 1-pixel cut lines across the whole sheet in the gaps.
raster::Image sheet(const raster::Image& photo, const PhotoSpec& spec, const SheetSpec* sheet_spec = nullptr,
                    int dpi = DEFAULT_DPI, double gap_mm = 2.0, double margin_mm = 3.0, bool cut_marks = true);

// A number with exactly `digits` decimals and a point as the sign.
using core::decimal::fixed;

}  // namespace features::idphoto::specs
