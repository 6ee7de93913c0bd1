// Face detection on the CPU through OpenCV's dnn module, by the first of
// three detectors that is at hand:
//
// - BlazeFace, MediaPipe's full-range face detector, shipped in the assets
//   folder (scripts/fetch-blazeface.sh puts it there; its digest is checked
//   before it is used). It sees 256 x 256 pixels, so a large picture is looked
//   at whole and in overlapping tiles, which finds the small faces of a group.
//   Its six key points give the eyes, the nose and the mouth.
// - YuNet, where its model file is present. OpenCV 4.6's FaceDetectorYN only
//   understands the older YuNet outputs, so the net is run here and the
//   current layout (score, objectness, box and landmark heads at strides 8,
//   16 and 32) is decoded in our own code, with the same semantics: the
//   picture is padded to a multiple of 32, faces below the score threshold are
//   dropped, the rest go through non-maximum suppression and are limited to
//   top_k, best first.
// - Without either model, OpenCV's frontal-face cascade (Debian's
//   opencv-data): it finds boxes only, never landmarks, on the same shrunk
//   picture, mapped back the same way; a box without skin-like colour is
//   dropped, and the scan says that the fallback found the faces.
//
// Without any of them (or with OpenCV switched off) every call finds no face.
// `face_scan` also tells the caller why, and which detector looked.
#pragma once

#include "core/inference.h"
#include "raster/draw.h"
#include "raster/image.h"

#include <opencv2/dnn.hpp>
#include <opencv2/objdetect.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace toolkit::detect {

// The YuNet model, relative to the resource folder.
extern const char* const MODEL_REL;
// The BlazeFace model, relative to the resource folder, and the SHA-256 the
// program accepts it with: another file is not used.
extern const char* const BLAZEFACE_REL;
inline constexpr const char* BLAZEFACE_SHA256 = "427cbbe0fc41448d09e1dc9cfabe2423d997cf2faaeab91fadd09a510b63b8e2";
// The side of BlazeFace's square input.
inline constexpr int BLAZEFACE_SIDE = 256;
// The fallback cascade as Debian's opencv-data installs it.
inline constexpr const char* CASCADE_PATH = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
// Longest side of the picture handed to the detector.
inline constexpr int MAX_SIDE = 1024;

// The cascade's settings: a face needs this many overlapping hits, and its box
// at least this share of the picture's shorter side (never under 24 pixels).
// Looser settings put faces on textures, stars and backgrounds.
inline constexpr int kCascadeNeighbours = 6;
inline constexpr double kCascadeMinFace = 0.08;

// A cascade box is a face only when at least this share of its middle has a
// skin-like colour (a grey picture is not judged by colour).
inline constexpr double kCascadeSkinShare = 0.3;

// BlazeFace's scores are logits; a face needs this probability. Real faces
// down to 25 pixels score above 0.85; boats, leaves and sand that look a
// little like a face stay below 0.75.
inline constexpr float kBlazeScoreThreshold = 0.75f;
// A face only the finest tiles find must be found again, at the same
// threshold and with its eyes in the same places (within half their
// distance), in a square window centred on it of this many times its box
// (one is enough): the model then sees it at 64 and 43 of its 256 pixels.
// Real faces of 20 to 50 pixels are found again at 0.8 to 0.93; a headlight
// that a tile scored 0.78 stays below 0.72.
inline constexpr std::array<double, 2> kBlazeLookAgain = {4.0, 6.0};
// How far above BlazeFace's mouth point the middle of the lips lies, in eye
// distances.
inline constexpr double kBlazeMouthLift = 0.05;
// Tiles are squares of half the side of the level above, overlapping by a
// quarter, down to this side in detector pixels.
inline constexpr int kBlazeSmallestTile = 256;

inline constexpr float kScoreThreshold = 0.7f;
inline constexpr float kNmsThreshold = 0.3f;
inline constexpr int kTopK = 5000;

// One detected face, in pixels of the image passed in (not rounded, not clamped).
struct FaceRecord {
    std::array<double, 4> box{};  // x, y, w, h
    // right eye, left eye, nose, right mouth corner, left mouth corner; absent
    // when the fallback cascade found the face
    std::optional<std::array<raster::Point, 5>> landmarks;
    // Whether landmarks 3 and 4 are mouth corners the detector marked itself.
    // BlazeFace marks one point under the middle of the lips; its two corners
    // are then placed to either side of that point, for callers that only
    // take their middle.
    bool mouth_corners_marked = true;
    // How sure the detector is: the model's score, or the cascade's weight at its
    // last stage; higher is surer, comparable only within one scan.
    double score = 0.0;
};

// Where the eyes and the mouth of a face are: its landmarks, or without them
// (the cascade's box) the places a frontal face has them in such a box.
// `mouth` is the middle of the lips; `mouth_corners` (right, then left) are
// there only when the detector marked them.
struct FaceFeatures {
    raster::Point right_eye, left_eye, mouth;
    bool estimated = false;  // from the box's proportions, not from landmarks
    std::optional<std::array<raster::Point, 2>> mouth_corners;
};
FaceFeatures face_features(const FaceRecord& face);

// One face the cascade found, in pixels of the picture it looked at.
struct CascadeFace {
    cv::Rect box;
    double weight = 0.0;
};

// A face box grown by the padding and clamped to the image: [x0, x1) x [y0, y1).
struct PaddedBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PaddedBox&) const = default;
};

// Which detector looked.
enum class Detector {
    None,
    BlazeFace,
    YuNet,
    Cascade,  // the fallback
};

enum class FaceStatus {
    Detected,    // the detector ran; `faces` may still be empty (no face in the picture)
    NoDetector,  // the model file is missing or OpenCV is switched off
    Failed,      // the model could not be loaded or the detection raised
};

struct FaceScan {
    FaceStatus status = FaceStatus::NoDetector;
    std::vector<FaceRecord> faces;
    bool fallback = false;  // the frontal-face cascade ran in place of the missing model
    Detector detector = Detector::None;
};

// The YuNet detector proper: one net, one input size at a time. Not thread-safe
// (a dnn net must not run two forward passes at once); DetectorCache serialises it.
class YuNet {
public:
    // Reads the model; raises cv::Exception when it is unreadable.
    YuNet(const std::filesystem::path& model_path, cv::Size input_size, float score_threshold, float nms_threshold, int top_k);

    void set_input_size(cv::Size size);
    cv::Size input_size() const { return _input; }
    // `bgr`: 8-bit BGR picture of exactly the input size. One row per face:
    // x, y, w, h, five landmark (x, y) pairs, score (CV_32F); empty when no face.
    cv::Mat detect(const cv::Mat& bgr);

private:
    cv::dnn::Net _net;
    cv::Size _input;
    float _score_threshold;
    float _nms_threshold;
    int _top_k;
};

// BlazeFace over one shared inference session. Thread-safe.
class BlazeFace {
public:
    // Reads the model; raises when it is unreadable or has other outputs.
    explicit BlazeFace(const std::filesystem::path& model_path);

    // The faces of `bgr` (8-bit BGR, any size), surest first, in its pixels.
    // A face that only the finest tiles find is kept only when it is found
    // again in a window centred on it (see kBlazeLookAgain).
    std::vector<FaceRecord> detect(const cv::Mat& bgr);

private:
    // The faces of one window of `bgr` (which may reach past the picture).
    std::vector<FaceRecord> look(const cv::Mat& bgr, cv::Rect window);
    bool found_again(const cv::Mat& bgr, const FaceRecord& face);

    std::unique_ptr<core::inference::Session> _session;
};

namespace detail {

// The square windows BlazeFace looks through on a w x h picture: the whole
// picture first (padded to a square), then each level of tiles.
std::vector<cv::Rect> blazeface_windows(int w, int h);

// Faces from one run of the model on `window` of the picture: the raw scores
// (1 x 512 x 1 and 1 x 384 x 1) and regressors (1 x 512 x 16, 1 x 384 x 16)
// decoded over the model's anchors, the faces with at least `threshold`, in
// picture pixels. A face touching an edge of the window that lies inside the
// picture (w x h) is left to the window that sees it whole.
std::vector<FaceRecord> decode_blazeface(const std::vector<cv::Mat>& outputs, cv::Rect window, int w, int h,
                                         float threshold);

// Whether two finds are one face: their boxes overlap by more than
// `iou_limit`, or one lies mostly inside the other.
bool same_face(const FaceRecord& a, const FaceRecord& b, double iou_limit);

// The faces that overlap no surer face, surest first.
std::vector<FaceRecord> suppress_overlaps(std::vector<FaceRecord> faces, double iou_limit);

// Whether BlazeFace's key points are laid out as a face's: the nose below the
// eyes' line, the mouth below the nose, about one eye distance under the eyes
// and between them.
bool plausible_face(raster::Point right_eye, raster::Point left_eye, raster::Point nose, raster::Point mouth);

// Whether the middle of `box` in `bgr` looks like skin (always true on a grey picture).
bool skin_like(const cv::Mat& bgr, const cv::Rect& box);

}  // namespace detail

// Exclusive use of a cached detector; the cache stays locked while this lives.
class DetectorLease {
public:
    DetectorLease(std::unique_lock<std::mutex> lock, YuNet& detector) : _lock(std::move(lock)), _detector(&detector) {}
    YuNet* operator->() const { return _detector; }
    YuNet& operator*() const { return *_detector; }

private:
    std::unique_lock<std::mutex> _lock;
    YuNet* _detector;
};

// Holds one detector, created from the model file on first use. A missing file
// or a failed creation caches nothing, so the file is looked for again on the
// next call; once created the detector stays for the life of the cache.
class DetectorCache {
public:
    // `model_path` is asked each time no detector is held yet; so is
    // `cascade_path` each time the fallback is needed and none is held.
    // So is `blazeface_path` each time no BlazeFace is held (empty: none).
    explicit DetectorCache(
        std::function<std::filesystem::path()> model_path,
        std::function<std::string()> cascade_path = [] { return std::string(CASCADE_PATH); },
        std::function<std::filesystem::path()> blazeface_path = {});

    // The detector set to w x h, or nothing when the model file is missing.
    // Raises when the model exists but cannot be loaded.
    std::optional<DetectorLease> get(int w, int h);
    std::filesystem::path model_path() const { return _model_path(); }

    // The shipped face model when its file is there with the accepted digest,
    // else nothing. Raises when that file cannot be loaded.
    std::shared_ptr<BlazeFace> blazeface();

    // The fallback's faces in pixels of `bgr` (8-bit BGR), surest first, or
    // nothing when the cascade file is missing. Raises when it exists but
    // cannot be loaded.
    std::optional<std::vector<CascadeFace>> cascade_faces(const cv::Mat& bgr);

private:
    std::function<std::filesystem::path()> _model_path;
    std::function<std::string()> _cascade_path;
    std::mutex _mutex;
    std::unique_ptr<YuNet> _detector;
    std::function<std::filesystem::path()> _blazeface_path;
    std::mutex _blazeface_mutex;
    std::shared_ptr<BlazeFace> _blazeface;
    std::mutex _cascade_mutex;
    std::unique_ptr<cv::CascadeClassifier> _cascade;
};

// The process-wide cache over the shipped model.
DetectorCache& shared_detector_cache();

// The size the detector sees for a w x h picture, and the factor it was shrunk by.
struct DetectionSize {
    int width = 0, height = 0;
    double scale = 1.0;
};
DetectionSize detection_size(int w, int h);

// Finds the faces of `image` (any mode), surest first, and says whether
// detection could run. Large pictures are shrunk by area averaging, which keeps
// the fine texture of a phone photo from aliasing into face-like patterns.
FaceScan face_scan(const raster::Image& image, DetectorCache& cache = shared_detector_cache());
// The faces of `image`; empty when there is none or detection is unavailable.
std::vector<FaceRecord> face_data(const raster::Image& image);
// Face boxes grown by `padding` of their width / height on each side, clamped to the image.
std::vector<PaddedBox> detect_faces(const raster::Image& image, double padding = 0.12);
std::vector<PaddedBox> pad_faces(const std::vector<FaceRecord>& faces, int width, int height, double padding = 0.12);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The shared detector at w x h, or nothing when the model file is missing.
std::optional<DetectorLease> get_detector(int w, int h);

}  // namespace detail

}  // namespace toolkit::detect
