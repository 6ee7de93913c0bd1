// Portrait mode: a person matte from the MODNet matting model, and the
// picture rebuilt with the person untouched and only the background blurred,
// greyed, whitened or darkened. The matte is computed once per picture on a
// worker; apply_bg recomposes from it as often as the user changes the mode.
#pragma once

#include "core/assets.h"
#include "core/inference.h"
#include "engines/cutout/image_job.h"
#include "raster/image.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace engines::cutout::portrait_bg {

// The model in the asset cache (its download address is a build setting).
core::assets::Asset model_asset();
extern const std::string MODEL_URL;
inline constexpr char MODEL_FILE[] = "modnet_portrait_matting.onnx";
inline constexpr int MODEL_MB = 25;  // only shown in texts

// The square side the model sees.
inline constexpr int REF_SIZE = 512;

// The background modes, in the order the page lists them: label, key.
struct BgMode {
    std::string_view label;
    std::string_view key;
};
inline constexpr std::array<BgMode, 4> MODES = {{
    {"배경 흐림 (아웃포커스)", "blur"},
    {"배경 흑백", "bw"},
    {"배경 흰색", "white"},
    {"배경 검정", "black"},
}};

// The model's first output as an 8-bit matte of the map's size: the plane
// [0, 0] of a 4-D output, otherwise the output without its axes of length 1,
// which must leave two; clipped to 0..1, times 255, truncated. Raises
// raster::Error for any other shape.
raster::Image matte_from_output(const cv::Mat& output);

// The person matte ("L", the picture's size; 255 person, 0 background) of a
// picture of any mode. Raises on any failure.
raster::Image portrait_matte(const raster::Image& image, core::inference::Session& session);
raster::Image portrait_matte(const raster::Image& image, const std::filesystem::path& model_path);

// The picture (any mode) with its background replaced through `alpha` (its
// matte, the same size) by the mode `key`: an opaque RGBA image. `blur` is
// the Gaussian radius of "blur" (at least 2). An unknown key gives the picture
// itself. Raises raster::Error when the matte's size differs.
raster::Image apply_bg(const raster::Image& image, const raster::Image& alpha, std::string_view mode, int blur = 18);

// Which model a matte comes from: the portrait model, or the general
// background-removal model standing in while the portrait model is missing.
enum class Source { Portrait, General };

// The person matte from `model_path`, a model of the given source (each with
// its own input size and normalisation).
raster::Image matte_from(Source source, const raster::Image& image, const std::filesystem::path& model_path);

// One matte on its own thread (see ImageJob): emits
// exactly one of ok and fail.
class Worker : public engines::cutout::ImageJob {
public:
    Worker(raster::Image image, std::filesystem::path model_path, Source source = Source::Portrait)
        : ImageJob(std::move(image), std::move(model_path)), _source(source) {}

protected:
    raster::Image compute(const raster::Image& image, const std::filesystem::path& model_path) override {
        return matte_from(_source, image, model_path);
    }

private:
    Source _source;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The process's session of the model file at `model_path`, shared while that
// file holds the same model (core::inference::SessionCache). Thread-safe.
std::shared_ptr<core::inference::Session> get_session(const std::filesystem::path& model_path);

}  // namespace detail

}  // namespace engines::cutout::portrait_bg
