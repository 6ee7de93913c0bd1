// The one inference layer: ONNX models run on the CPU through OpenCV's dnn
// module. A model is loaded once per process into a Session, which serialises
// its runs (a dnn net must not run two forward passes at once), so any thread
// may call it. Pages and engines see only this header, so another runtime can
// take its place without touching them.
#pragma once

#include "raster/image.h"

#include <opencv2/dnn.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core::inference {

// Reads an ONNX file into a net set to the CPU. The bytes are read here, so a
// Korean path opens on every system. The first call also turns OpenCV's own
// logging down to errors. Raises raster::Error when the file cannot be read
// and cv::Exception when it is no model OpenCV can read.
cv::dnn::Net load_onnx(const std::filesystem::path& path);

// The shape of a tensor (an N-dimensional float Mat), outermost axis first.
std::vector<int> shape_of(const cv::Mat& tensor);

// A text such as "1x3x512x512" for messages.
std::string shape_text(const std::vector<int>& shape);

// The 1 x 3 x H x W float tensor of an "RGB" picture, channels in R, G, B
// order, each value (v / 255 - mean[c]) / std[c].
cv::Mat rgb_tensor(const raster::Image& rgb, const std::array<float, 3>& mean, const std::array<float, 3>& std);

// A model's value of 0..1 as an 8-bit level: times 255, truncated toward zero
// (0.999 is 254; only 1 is 255), clipped to 0..255; NaN is 0.
inline uint8_t truncate_level(float v) {
    const float level = v * 255.0f;
    return level > 0.0f ? (level < 255.0f ? uint8_t(level) : uint8_t(255)) : uint8_t(0);
}

// One loaded model. run() is safe from several threads at once.
class Session {
public:
    explicit Session(const std::filesystem::path& path);
    // The model whose file held `bytes` (read from `path`, named in messages).
    Session(const std::string& bytes, const std::filesystem::path& path);

    // Feeds `input` to the model's first input and returns its first output
    // (a copy the caller owns, of the model's own shape).
    cv::Mat run(const cv::Mat& input);
    // Feeds `input` and returns every output the model leaves unconnected
    // (copies, in OpenCV's order of those outputs: tell them apart by shape).
    std::vector<cv::Mat> run_all(const cv::Mat& input);

private:
    std::mutex _mutex;
    cv::dnn::Net _net;
    std::string _first_output;
    std::vector<cv::String> _outputs;
};

// The session of one model in the process, for the model file a caller
// names. The file is known by its identity: its path, and its content's
// SHA-256, which is read again only when the file's size or modification time
// has changed. The same model gives the same session to every caller; a file
// replaced at the path, or another path holding another model, loads that
// model instead, and the cache then lets the old one go (callers still
// holding it keep it alive).
// Two threads arriving together get one session; a failed load caches
// nothing, so the next call tries again.
class SessionCache {
public:
    std::shared_ptr<Session> get(const std::filesystem::path& path);

private:
    std::mutex _mutex;
    std::filesystem::path _path;
    std::uintmax_t _size = 0;
    std::filesystem::file_time_type _mtime;
    std::string _digest;
    std::shared_ptr<Session> _session;
};

}  // namespace core::inference
