#include "toolkit/detect.h"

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

DetectorCache::DetectorCache(std::function<std::filesystem::path()> model_path, std::function<std::string()> cascade_path)
    : _model_path(std::move(model_path)), _cascade_path(std::move(cascade_path)) {}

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
    for (size_t i = 0; i < boxes.size(); ++i) faces.push_back({boxes[i], i < weights.size() ? weights[i] : 0.0});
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
        [] { return core::paths::to_path(core::resources::resource_path(QString::fromUtf8(MODEL_REL))); });
    return cache;
}

std::optional<DetectorLease> _get_detector(int w, int h) { return shared_detector_cache().get(w, h); }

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
    try {
        auto detector = cache.get(small.cols, small.rows);
        if (detector) {
            rows = (*detector)->detect(small);
        } else {
            boxes = cache.cascade_faces(small);
            if (!boxes) return {FaceStatus::NoDetector, {}};
        }
    } catch (const std::exception&) {
        return {FaceStatus::Failed, {}};
    }

    if (boxes) {
        FaceScan scan{FaceStatus::Detected, {}, true};
        for (const CascadeFace& c : *boxes) {
            const cv::Rect& r = c.box;
            FaceRecord rec;
            rec.box = {r.x / ds.scale, r.y / ds.scale, r.width / ds.scale, r.height / ds.scale};
            rec.score = c.weight;
            scan.faces.push_back(rec);
        }
        return scan;
    }

    FaceScan scan{FaceStatus::Detected, {}};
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
        return {lm[0], lm[1], {(lm[3].x + lm[4].x) / 2, (lm[3].y + lm[4].y) / 2}, false};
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
