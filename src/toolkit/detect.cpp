#include "toolkit/detect.h"

#include "core/assets.h"
#include "core/inference.h"
#include "core/paths.h"
#include "core/resources.h"
#include "raster/convert.h"
#include "toolkit/cv_switch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace toolkit::detect {

const char* const MODEL_REL = "assets/models/face_detection_yunet_2026may.onnx";
const char* const BLAZEFACE_REL = "assets/models/face_detection_back_256x256_barracuda.onnx";

namespace {

constexpr int kDivisor = 32;
constexpr std::array<int, 3> kStrides = {8, 16, 32};

int round_up(int v, int divisor) { return ((v - 1) / divisor + 1) * divisor; }

// Truncates toward zero like a plain int conversion, but stays defined for
// values a damaged model may produce (NaN, huge boxes).
int trunc_int(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return int(std::clamp(v, lo, hi));
}

// The float values of one output, checked against the cell count the input size implies.
const float* head(const cv::Mat& m, size_t cells, int per_cell, const char* name, int stride) {
    if (m.type() != CV_32F || !m.isContinuous() || m.total() != cells * size_t(per_cell))
        CV_Error(cv::Error::StsBadSize, std::string("face model output ") + name + "_" + std::to_string(stride) +
                                            " does not match the input size");
    return m.ptr<float>();
}

// Turns the per-stride heads into face rows (x, y, w, h, 5 landmarks, score),
// then keeps the best non-overlapping ones.
cv::Mat decode(const std::vector<cv::Mat>& outs, cv::Size padded, float score_threshold, float nms_threshold,
               int top_k) {
    cv::Mat faces(0, 15, CV_32F);
    const size_t n = kStrides.size();
    for (size_t i = 0; i < n; ++i) {
        const int s = kStrides[i];
        const int cols = padded.width / s, rows = padded.height / s;
        const size_t cells = size_t(cols) * size_t(rows);
        const float* cls = head(outs[i], cells, 1, "cls", s);
        const float* obj = head(outs[i + n], cells, 1, "obj", s);
        const float* box = head(outs[i + 2 * n], cells, 4, "bbox", s);
        const float* kps = head(outs[i + 3 * n], cells, 10, "kps", s);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const size_t idx = size_t(r) * cols + c;
                const float score = std::sqrt(std::clamp(cls[idx], 0.f, 1.f) * std::clamp(obj[idx], 0.f, 1.f));
                if (score < score_threshold) continue;
                float row[15];
                const float* b = box + idx * 4;
                const float cx = (float(c) + b[0]) * float(s), cy = (float(r) + b[1]) * float(s);
                const float w = std::exp(b[2]) * float(s), h = std::exp(b[3]) * float(s);
                row[0] = cx - w / 2.f;
                row[1] = cy - h / 2.f;
                row[2] = w;
                row[3] = h;
                const float* k = kps + idx * 10;
                for (int p = 0; p < 5; ++p) {
                    row[4 + 2 * p] = (k[2 * p] + float(c)) * float(s);
                    row[5 + 2 * p] = (k[2 * p + 1] + float(r)) * float(s);
                }
                row[14] = score;
                faces.push_back(cv::Mat(1, 15, CV_32F, row));
            }
        }
    }
    if (faces.rows <= 1) return faces;

    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    boxes.reserve(size_t(faces.rows));
    scores.reserve(size_t(faces.rows));
    for (int i = 0; i < faces.rows; ++i) {
        const float* f = faces.ptr<float>(i);
        boxes.emplace_back(trunc_int(f[0]), trunc_int(f[1]), trunc_int(f[2]), trunc_int(f[3]));
        scores.push_back(f[14]);
    }
    std::vector<int> keep;
    cv::dnn::NMSBoxes(boxes, scores, score_threshold, nms_threshold, keep, 1.f, top_k);
    cv::Mat kept(0, 15, CV_32F);
    for (int i : keep) kept.push_back(faces.row(i));
    return kept;
}

}  // namespace


namespace {

// The model's anchors: at stride 16, two per cell of a 16 x 16 grid, then at
// stride 32, six per cell of an 8 x 8 grid, cells row by row; every anchor sits
// at its cell's centre. Regressor offsets are in input pixels.
struct AnchorLayer {
    int stride, per_cell;
};
constexpr std::array<AnchorLayer, 2> kAnchorLayers = {{{16, 2}, {32, 6}}};
constexpr int kRegressors = 16;  // box centre and size, then six (x, y) key points

float sigmoid(float logit) { return 1.f / (1.f + std::exp(-std::clamp(logit, -100.f, 100.f))); }

// How much of each face two boxes share: over their union, and over the smaller one.
std::pair<double, double> overlap(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    const double ix = std::max(0.0, std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]));
    const double iy = std::max(0.0, std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]));
    const double inter = ix * iy, aa = a[2] * a[3], ab = b[2] * b[3];
    if (inter <= 0 || aa <= 0 || ab <= 0) return {0.0, 0.0};
    return {inter / (aa + ab - inter), inter / std::min(aa, ab)};
}

// Whether two finds of one face put its eyes in the same places, within a
// share of the eye distance: a real face's eyes stay where they are when it
// is framed anew, the "eyes" of clutter wander. Finds without landmarks agree.
bool eyes_agree(const FaceRecord& a, const FaceRecord& b) {
    if (!a.landmarks || !b.landmarks) return true;
    const auto &p = *a.landmarks, &q = *b.landmarks;
    const double limit = 0.5 * std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
    return std::hypot(p[0].x - q[0].x, p[0].y - q[0].y) < limit && std::hypot(p[1].x - q[1].x, p[1].y - q[1].y) < limit;
}

// The 1 x 256 x 256 x 3 tensor of `window` of `bgr`: RGB scaled to [-1, 1],
// black where the window reaches past the picture.
cv::Mat blazeface_tensor(const cv::Mat& bgr, cv::Rect window) {
    const cv::Rect inside = window & cv::Rect(0, 0, bgr.cols, bgr.rows);
    cv::Mat square(window.size(), CV_8UC3, cv::Scalar::all(0));
    if (!inside.empty()) bgr(inside).copyTo(square(inside - window.tl()));
    cv::Mat sized;
    cv::resize(square, sized, cv::Size(BLAZEFACE_SIDE, BLAZEFACE_SIDE), 0, 0,
               window.width > BLAZEFACE_SIDE ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::cvtColor(sized, sized, cv::COLOR_BGR2RGB);
    const int dims[4] = {1, BLAZEFACE_SIDE, BLAZEFACE_SIDE, 3};
    cv::Mat tensor(4, dims, CV_32F);
    cv::Mat view(BLAZEFACE_SIDE, BLAZEFACE_SIDE, CV_32FC3, tensor.ptr<float>());
    sized.convertTo(view, CV_32FC3, 2.0 / 255.0, -1.0);
    return tensor;
}

}  // namespace

namespace detail {

std::vector<cv::Rect> blazeface_windows(int w, int h) {
    std::vector<cv::Rect> windows;
    if (w <= 0 || h <= 0) return windows;
    const int whole = std::max(w, h);
    windows.emplace_back(0, 0, whole, whole);
    // Along one side: windows of `side` at a step of three quarters of it,
    // the last one flush with the far edge.
    auto starts = [](int length, int side) {
        std::vector<int> at;
        if (length <= side) return std::vector<int>{0};
        const int step = std::max(1, side * 3 / 4);
        for (int p = 0; p + side < length; p += step) at.push_back(p);
        at.push_back(length - side);
        return at;
    };
    for (int side = whole / 2; side >= kBlazeSmallestTile; side /= 2)
        for (int y : starts(h, side))
            for (int x : starts(w, side)) windows.emplace_back(x, y, side, side);
    return windows;
}

std::vector<FaceRecord> decode_blazeface(const std::vector<cv::Mat>& outputs, cv::Rect window, int w, int h,
                                         float threshold) {
    // The outputs are told apart by size: OpenCV does not keep the graph's order.
    const float* scores[2] = {nullptr, nullptr};
    const float* regs[2] = {nullptr, nullptr};
    size_t anchors[2];
    for (size_t l = 0; l < kAnchorLayers.size(); ++l) {
        const int cells = BLAZEFACE_SIDE / kAnchorLayers[l].stride;
        anchors[l] = size_t(cells) * size_t(cells) * size_t(kAnchorLayers[l].per_cell);
    }
    for (const cv::Mat& m : outputs) {
        if (m.type() != CV_32F || !m.isContinuous()) continue;
        for (size_t l = 0; l < 2; ++l) {
            if (m.total() == anchors[l]) scores[l] = m.ptr<float>();
            if (m.total() == anchors[l] * kRegressors) regs[l] = m.ptr<float>();
        }
    }
    for (size_t l = 0; l < 2; ++l)
        if (!scores[l] || !regs[l])
            CV_Error(cv::Error::StsBadSize, "the face model's outputs are not BlazeFace's 896 anchors");

    const double unit = double(window.width) / BLAZEFACE_SIDE;  // picture pixels per input pixel
    const double margin = 0.02 * window.width;
    const bool inner_left = window.x > 0, inner_top = window.y > 0;
    const bool inner_right = window.x + window.width < w, inner_bottom = window.y + window.height < h;
    auto to_x = [&](double v) { return window.x + v * unit; };
    auto to_y = [&](double v) { return window.y + v * unit; };

    std::vector<FaceRecord> faces;
    for (size_t l = 0; l < 2; ++l) {
        const AnchorLayer& layer = kAnchorLayers[l];
        const int cells = BLAZEFACE_SIDE / layer.stride;
        size_t i = 0;
        for (int r = 0; r < cells; ++r) {
            for (int c = 0; c < cells; ++c) {
                for (int a = 0; a < layer.per_cell; ++a, ++i) {
                    const float score = sigmoid(scores[l][i]);
                    if (!(score >= threshold)) continue;
                    const float* g = regs[l] + i * kRegressors;
                    const double ax = (c + 0.5) * layer.stride, ay = (r + 0.5) * layer.stride;
                    const double bw = std::abs(g[2]) * unit, bh = std::abs(g[3]) * unit;
                    if (!std::isfinite(bw) || !std::isfinite(bh) || bw < 1 || bh < 1) continue;
                    FaceRecord f;
                    f.box = {to_x(ax + g[0]) - bw / 2, to_y(ay + g[1]) - bh / 2, bw, bh};
                    f.score = score;
                    const auto [x, y, fw, fh] = f.box;
                    if ((inner_left && x < window.x + margin) || (inner_top && y < window.y + margin) ||
                        (inner_right && x + fw > window.x + window.width - margin) ||
                        (inner_bottom && y + fh > window.y + window.height - margin))
                        continue;
                    auto point = [&](int k) { return raster::Point{to_x(ax + g[4 + 2 * k]), to_y(ay + g[5 + 2 * k])}; };
                    const raster::Point right_eye = point(0), left_eye = point(1), nose = point(2), mouth = point(3);
                    if (!plausible_face(right_eye, left_eye, nose, mouth)) continue;
                    // The model marks the mouth's centre; its corners lie about 0.4
                    // of the eye distance to either side, along the eyes' line.
                    const double vx = 0.4 * (left_eye.x - right_eye.x), vy = 0.4 * (left_eye.y - right_eye.y);
                    f.landmarks = std::array<raster::Point, 5>{
                        right_eye, left_eye, nose, raster::Point{mouth.x - vx, mouth.y - vy},
                        raster::Point{mouth.x + vx, mouth.y + vy}};
                    f.mouth_corners_marked = false;
                    faces.push_back(f);
                }
            }
        }
    }
    return faces;
}

bool same_face(const FaceRecord& a, const FaceRecord& b, double iou_limit) {
    // A face seen twice (by two windows, or part of it by a small anchor)
    // overlaps the other much, or lies mostly inside it.
    const auto [iou, inside] = overlap(a.box, b.box);
    return iou > iou_limit || inside > 0.6;
}

std::vector<FaceRecord> suppress_overlaps(std::vector<FaceRecord> faces, double iou_limit) {
    std::stable_sort(faces.begin(), faces.end(), [](const FaceRecord& a, const FaceRecord& b) { return a.score > b.score; });
    std::vector<FaceRecord> kept;
    for (const FaceRecord& f : faces)
        if (std::none_of(kept.begin(), kept.end(), [&](const FaceRecord& k) { return same_face(f, k, iou_limit); }))
            kept.push_back(f);
    return kept;
}

bool plausible_face(raster::Point right_eye, raster::Point left_eye, raster::Point nose, raster::Point mouth) {
    const double ux = left_eye.x - right_eye.x, uy = left_eye.y - right_eye.y;
    const double d = std::hypot(ux, uy);
    if (!(d > 0)) return false;
    // Along the eyes' line (u) and down the face (n), in eye distances from between the eyes.
    const double mx = (right_eye.x + left_eye.x) / 2, my = (right_eye.y + left_eye.y) / 2;
    auto along = [&](raster::Point p) { return ((p.x - mx) * ux + (p.y - my) * uy) / (d * d); };
    auto down = [&](raster::Point p) { return ((p.x - mx) * -uy + (p.y - my) * ux) / (d * d); };
    const double nose_down = down(nose), mouth_down = down(mouth);
    return nose_down > 0.1 && mouth_down > nose_down && mouth_down > 0.5 && mouth_down < 1.8 &&
           std::abs(along(mouth)) < 0.5 && std::abs(along(nose)) < 0.6;
}

bool skin_like(const cv::Mat& bgr, const cv::Rect& box) {
    // The middle of the box: cheeks, nose and mouth, little hair or background.
    const cv::Rect mid = cv::Rect(box.x + box.width / 5, box.y + box.height / 4, box.width * 3 / 5, box.height * 3 / 5) &
                         cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (mid.empty()) return false;
    cv::Mat ycrcb;
    cv::cvtColor(bgr(mid), ycrcb, cv::COLOR_BGR2YCrCb);
    int skin = 0, tinted = 0;
    for (int r = 0; r < ycrcb.rows; ++r) {
        const cv::Vec3b* p = ycrcb.ptr<cv::Vec3b>(r);
        for (int c = 0; c < ycrcb.cols; ++c) {
            const int cr = p[c][1], cb = p[c][2];
            if (std::abs(cr - 128) + std::abs(cb - 128) > 6) ++tinted;
            // Skin of every complexion lies in this chroma box, whatever its lightness.
            if (cr >= 133 && cr <= 180 && cb >= 77 && cb <= 127) ++skin;
        }
    }
    const double n = double(mid.area());
    if (tinted < 0.1 * n) return true;  // a grey picture: colour tells nothing
    return skin >= kCascadeSkinShare * n;
}

}  // namespace detail

BlazeFace::BlazeFace(const std::filesystem::path& model_path)
    : _session(std::make_unique<core::inference::Session>(model_path)) {
    // A model of other outputs fails here, not on the user's first picture.
    detect(cv::Mat(BLAZEFACE_SIDE, BLAZEFACE_SIDE, CV_8UC3, cv::Scalar::all(0)));
}

std::vector<FaceRecord> BlazeFace::look(const cv::Mat& bgr, cv::Rect window) {
    return detail::decode_blazeface(_session->run_all(blazeface_tensor(bgr, window)), window, bgr.cols, bgr.rows,
                                    kBlazeScoreThreshold);
}

std::vector<FaceRecord> BlazeFace::detect(const cv::Mat& bgr) {
    CV_CheckTypeEQ(bgr.type(), CV_8UC3, "face detection takes an 8-bit BGR picture");
    const std::vector<cv::Rect> windows = detail::blazeface_windows(bgr.cols, bgr.rows);
    // The finest tiles see the picture in its full detail, where clutter of
    // the background can pass for a small face; the coarser views do not.
    const int finest = windows.size() > 1 ? windows.back().width : 0;
    std::vector<FaceRecord> found, coarse;
    for (const cv::Rect& window : windows) {
        const std::vector<FaceRecord> faces = look(bgr, window);
        found.insert(found.end(), faces.begin(), faces.end());
        if (window.width != finest) coarse.insert(coarse.end(), faces.begin(), faces.end());
    }
    std::vector<FaceRecord> kept;
    for (const FaceRecord& f : detail::suppress_overlaps(std::move(found), kNmsThreshold)) {
        const auto same = [&](const FaceRecord& g) { return detail::same_face(f, g, kNmsThreshold); };
        if (std::any_of(coarse.begin(), coarse.end(), same) || found_again(bgr, f)) kept.push_back(f);
    }
    return kept;
}

bool BlazeFace::found_again(const cv::Mat& bgr, const FaceRecord& face) {
    // A real face is found again when it lies in the middle of a window that
    // shows it larger; clutter that passed in one tile's framing mostly is not.
    const auto [x, y, w, h] = face.box;
    const double cx = x + w / 2, cy = y + h / 2;
    for (double times : kBlazeLookAgain) {
        const int side = std::max(8, int(std::lround(times * std::max(w, h))));
        const cv::Rect window(int(std::lround(cx - side / 2.0)), int(std::lround(cy - side / 2.0)), side, side);
        const std::vector<FaceRecord> again = look(bgr, window);
        if (std::any_of(again.begin(), again.end(), [&](const FaceRecord& g) {
                return detail::same_face(face, g, kNmsThreshold) && eyes_agree(face, g);
            }))
            return true;
    }
    return false;
}

YuNet::YuNet(const std::filesystem::path& model_path, cv::Size input_size, float score_threshold, float nms_threshold, int top_k)
    : _net(core::inference::load_onnx(model_path)),
      _input(input_size),
      _score_threshold(score_threshold),
      _nms_threshold(nms_threshold),
      _top_k(top_k) {}

void YuNet::set_input_size(cv::Size size) { _input = size; }

cv::Mat YuNet::detect(const cv::Mat& bgr) {
    if (bgr.empty()) return {};
    CV_CheckTypeEQ(bgr.type(), CV_8UC3, "face detection takes an 8-bit BGR picture");
    CV_CheckEQ(bgr.size(), _input, "picture size differs from the detector's input size");
    const cv::Size padded(round_up(_input.width, kDivisor), round_up(_input.height, kDivisor));
    cv::Mat pad;
    cv::copyMakeBorder(bgr, pad, 0, padded.height - bgr.rows, 0, padded.width - bgr.cols, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    _net.setInput(cv::dnn::blobFromImage(pad));
    static const std::vector<cv::String> names = {"cls_8",  "cls_16",  "cls_32",  "obj_8", "obj_16", "obj_32",
                                                  "bbox_8", "bbox_16", "bbox_32", "kps_8", "kps_16", "kps_32"};
    std::vector<cv::Mat> outs;
    _net.forward(outs, names);
    return decode(outs, padded, _score_threshold, _nms_threshold, _top_k);
}

DetectorCache::DetectorCache(std::function<std::filesystem::path()> model_path, std::function<std::string()> cascade_path,
                             std::function<std::filesystem::path()> blazeface_path)
    : _model_path(std::move(model_path)),
      _cascade_path(std::move(cascade_path)),
      _blazeface_path(std::move(blazeface_path)) {}

std::shared_ptr<BlazeFace> DetectorCache::blazeface() {
    std::lock_guard lock(_blazeface_mutex);
    if (!_blazeface && _blazeface_path) {
        const std::filesystem::path path = _blazeface_path();
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
        // A file of another digest (damaged, replaced) is not run; the next
        // detector looks instead, and the file is checked again next time.
        if (core::assets::sha256_file(path) != BLAZEFACE_SHA256) return nullptr;
        _blazeface = std::make_shared<BlazeFace>(path);
    }
    return _blazeface;
}

std::optional<std::vector<CascadeFace>> DetectorCache::cascade_faces(const cv::Mat& bgr) {
    std::lock_guard lock(_cascade_mutex);
    if (!_cascade) {
        const std::string path = _cascade_path();
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(core::paths::to_path_utf8(path), ec))
            return std::nullopt;
        auto made = std::make_unique<cv::CascadeClassifier>();
        if (!made->load(path)) throw raster::Error("the face cascade cannot be read", raster::ErrorKind::Input);
        _cascade = std::move(made);
    }
    // The cascade works on grey levels; evening them out helps dim and flat photos.
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    const int min_side = std::max(24, int(std::min(grey.cols, grey.rows) * kCascadeMinFace));
    std::vector<cv::Rect> boxes;
    std::vector<int> levels;
    std::vector<double> weights;
    _cascade->detectMultiScale(grey, boxes, levels, weights, 1.1, kCascadeNeighbours, 0, cv::Size(min_side, min_side),
                               cv::Size(), true);
    std::vector<CascadeFace> faces;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (detail::skin_like(bgr, boxes[i])) faces.push_back({boxes[i], i < weights.size() ? weights[i] : 0.0});
    std::stable_sort(faces.begin(), faces.end(),
                     [](const CascadeFace& a, const CascadeFace& b) { return a.weight > b.weight; });
    return faces;
}

std::optional<DetectorLease> DetectorCache::get(int w, int h) {
    std::unique_lock lock(_mutex);
    if (!_detector) {
        const std::filesystem::path path = _model_path();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        _detector = std::make_unique<YuNet>(path, cv::Size(w, h), kScoreThreshold, kNmsThreshold, kTopK);
    }
    _detector->set_input_size(cv::Size(w, h));
    return DetectorLease(std::move(lock), *_detector);
}

DetectorCache& shared_detector_cache() {
    static DetectorCache cache(
        [] { return core::paths::to_path(core::resources::resource_path(QString::fromUtf8(MODEL_REL))); },
        [] { return std::string(CASCADE_PATH); },
        [] { return core::paths::to_path(core::resources::resource_path(QString::fromUtf8(BLAZEFACE_REL))); });
    return cache;
}

std::optional<DetectorLease> detail::get_detector(int w, int h) { return shared_detector_cache().get(w, h); }

DetectionSize detection_size(int w, int h) {
    const int longest = std::max(w, h);
    if (longest <= MAX_SIDE) return {w, h, 1.0};
    const double scale = double(MAX_SIDE) / double(longest);
    return {std::max(1, int(w * scale)), std::max(1, int(h * scale)), scale};
}

FaceScan face_scan(const raster::Image& image, DetectorCache& cache) {
    if (!toolkit::opencv_enabled()) return {FaceStatus::NoDetector, {}};

    // Conversion and shrinking errors are the caller's; only the detector is guarded.
    cv::Mat bgr;
    cv::cvtColor(raster::convert(image, raster::Mode::RGB).mat(), bgr, cv::COLOR_RGB2BGR);
    const DetectionSize ds = detection_size(bgr.cols, bgr.rows);
    cv::Mat small = bgr;
    if (ds.scale != 1.0) cv::resize(bgr, small, cv::Size(ds.width, ds.height), 0, 0, cv::INTER_AREA);

    cv::Mat rows;
    std::optional<std::vector<CascadeFace>> boxes;
    std::vector<FaceRecord> blazed;
    std::shared_ptr<BlazeFace> blazeface;
    try {
        blazeface = cache.blazeface();
        if (blazeface) {
            blazed = blazeface->detect(small);
        } else if (auto detector = cache.get(small.cols, small.rows)) {
            rows = (*detector)->detect(small);
        } else {
            boxes = cache.cascade_faces(small);
            if (!boxes) return {FaceStatus::NoDetector, {}};
        }
    } catch (const std::exception&) {
        return {FaceStatus::Failed, {}};
    }

    if (blazeface) {
        FaceScan scan{FaceStatus::Detected, {}, false, Detector::BlazeFace};
        for (FaceRecord& f : blazed) {
            for (double& v : f.box) v /= ds.scale;
            for (raster::Point& p : *f.landmarks) p = {p.x / ds.scale, p.y / ds.scale};
            scan.faces.push_back(f);
        }
        return scan;
    }

    if (boxes) {
        FaceScan scan{FaceStatus::Detected, {}, true, Detector::Cascade};
        for (const CascadeFace& c : *boxes) {
            const cv::Rect& r = c.box;
            FaceRecord rec;
            rec.box = {r.x / ds.scale, r.y / ds.scale, r.width / ds.scale, r.height / ds.scale};
            rec.score = c.weight;
            scan.faces.push_back(rec);
        }
        return scan;
    }

    FaceScan scan{FaceStatus::Detected, {}, false, Detector::YuNet};
    scan.faces.reserve(size_t(rows.rows));
    for (int i = 0; i < rows.rows; ++i) {
        const float* v = rows.ptr<float>(i);
        FaceRecord rec;
        for (int k = 0; k < 4; ++k) rec.box[size_t(k)] = double(v[k]) / ds.scale;
        auto& marks = rec.landmarks.emplace();
        for (int p = 0; p < 5; ++p)
            marks[size_t(p)] = {double(v[4 + 2 * p]) / ds.scale, double(v[5 + 2 * p]) / ds.scale};
        rec.score = double(v[14]);
        scan.faces.push_back(rec);
    }
    return scan;
}

std::vector<FaceRecord> face_data(const raster::Image& image) { return face_scan(image).faces; }

FaceFeatures face_features(const FaceRecord& face) {
    if (face.landmarks) {
        const auto& lm = *face.landmarks;
        const raster::Point middle{(lm[3].x + lm[4].x) / 2, (lm[3].y + lm[4].y) / 2};
        if (face.mouth_corners_marked) return {lm[0], lm[1], middle, false, std::array<raster::Point, 2>{lm[3], lm[4]}};
        // BlazeFace's one mouth point lies under the lips, on the lower lip or
        // below it: the lips' middle is a share of the eye distance up the
        // face from there (measured on frontal portraits).
        const double ux = lm[1].x - lm[0].x, uy = lm[1].y - lm[0].y;  // along the eyes; (uy, -ux) points up the face
        return {lm[0], lm[1], {middle.x + kBlazeMouthLift * uy, middle.y - kBlazeMouthLift * ux}, false};
    }
    // Measured on frontal portraits: in the cascade's box the eyes lie about
    // 0.4 of its height down and 0.2 of its width either side of the middle,
    // the mouth about 0.8 down.
    const auto [x, y, w, h] = face.box;
    const double cx = x + w / 2;
    return {{cx - 0.21 * w, y + 0.40 * h}, {cx + 0.21 * w, y + 0.40 * h}, {cx, y + 0.80 * h}, true};
}

std::vector<PaddedBox> pad_faces(const std::vector<FaceRecord>& faces, int width, int height, double padding) {
    std::vector<PaddedBox> out;
    out.reserve(faces.size());
    for (const FaceRecord& f : faces) {
        const auto [x, y, fw, fh] = f.box;
        const double px = fw * padding, py = fh * padding;
        out.push_back({std::max(0, trunc_int(x - px)), std::max(0, trunc_int(y - py)),
                       std::min(width, trunc_int(x + fw + px)), std::min(height, trunc_int(y + fh + py))});
    }
    return out;
}

std::vector<PaddedBox> detect_faces(const raster::Image& image, double padding) {
    return pad_faces(face_data(image), image.width(), image.height(), padding);
}

}  // namespace toolkit::detect
