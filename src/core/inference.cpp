#include "core/inference.h"

#include "core/paths.h"
#include "raster/file_io.h"

#include <opencv2/core/utils/logger.hpp>

#include <QCryptographicHash>

#include <sstream>
#include <stdexcept>

namespace core::inference {

namespace {

// The net of an ONNX file's bytes, set to the CPU; `path` names it in messages.
cv::dnn::Net net_of(const std::string& bytes, const std::filesystem::path& path) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    if (net.empty()) throw std::runtime_error("모델을 읽을 수 없습니다: " + core::paths::to_utf8(path));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

std::string sha256_of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

cv::dnn::Net load_onnx(const std::filesystem::path& path) {
    // OpenCV opens a file by a narrow name, which Windows reads in the local
    // code page; the bytes read through the path reach it whole instead.
    return net_of(raster::read_file(path), path);
}

std::vector<int> shape_of(const cv::Mat& tensor) {
    std::vector<int> shape;
    for (int d = 0; d < tensor.dims; ++d) shape.push_back(tensor.size[d]);
    return shape;
}

std::string shape_text(const std::vector<int>& shape) {
    std::ostringstream s;
    for (size_t i = 0; i < shape.size(); ++i) s << (i ? "x" : "") << shape[i];
    return shape.empty() ? std::string("(scalar)") : s.str();
}

cv::Mat rgb_tensor(const raster::Image& rgb, const std::array<float, 3>& mean, const std::array<float, 3>& std) {
    if (rgb.mode() != raster::Mode::RGB) throw std::invalid_argument("rgb_tensor takes an RGB picture");
    const int h = rgb.height(), w = rgb.width();
    const int dims[4] = {1, 3, h, w};
    cv::Mat tensor(4, dims, CV_32F);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) planes.emplace_back(h, w, CV_32F, tensor.ptr<float>(0, c));
    std::vector<cv::Mat> bytes;
    cv::split(rgb.mat(), bytes);
    for (int c = 0; c < 3; ++c) {
        // (v / 255 - mean) / std, written straight into the tensor's plane.
        const double scale = 1.0 / (255.0 * double(std[size_t(c)]));
        const double shift = -double(mean[size_t(c)]) / double(std[size_t(c)]);
        bytes[size_t(c)].convertTo(planes[size_t(c)], CV_32F, scale, shift);
    }
    return tensor;
}

Session::Session(const std::filesystem::path& path) : Session(raster::read_file(path), path) {}

Session::Session(const std::string& bytes, const std::filesystem::path& path) : _net(net_of(bytes, path)) {
    _outputs = _net.getUnconnectedOutLayersNames();
    const std::vector<cv::String>& outs = _outputs;
    if (outs.empty()) throw std::runtime_error("모델에 출력이 없습니다: " + core::paths::to_utf8(path));
    // OpenCV lists the unconnected layers in its own order, not the graph's:
    // a model with side outputs is converted to keep its first output only
    // (scripts/convert-isnet.py), so that this is the one the graph names first.
    _first_output = outs.front();
}

cv::Mat Session::run(const cv::Mat& input) {
    std::lock_guard lock(_mutex);
    _net.setInput(input);
    // forward() hands out the net's own buffer, which the next run overwrites.
    return _net.forward(_first_output).clone();
}

std::vector<cv::Mat> Session::run_all(const cv::Mat& input) {
    std::lock_guard lock(_mutex);
    _net.setInput(input);
    std::vector<cv::Mat> outs;
    _net.forward(outs, _outputs);
    for (cv::Mat& m : outs) m = m.clone();
    return outs;
}

std::shared_ptr<Session> SessionCache::get(const std::filesystem::path& path) {
    std::lock_guard lock(_mutex);
    // Size and time are taken before the bytes: a file changed after this
    // look shows another size or time at the next call and is read again.
    std::error_code size_error, time_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    const std::filesystem::file_time_type mtime = std::filesystem::last_write_time(path, time_error);
    const bool same_path = _session && path == _path;
    if (same_path && !size_error && !time_error && size == _size && mtime == _mtime) return _session;

    // Another spelling of the path, or a file rewritten with the same bytes,
    // is the same model: the digest decides.
    const std::string bytes = raster::read_file(path);
    std::string digest = sha256_of(bytes);
    if (!_session || digest != _digest) {
        _session = std::make_shared<Session>(bytes, path);
        _digest = std::move(digest);
    }
    _path = path;
    _size = size;
    _mtime = mtime;
    return _session;
}

}  // namespace core::inference
