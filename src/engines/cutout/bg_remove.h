// Cutting the subject out of a picture with the IS-Net segmentation model: the
// picture comes back as RGBA with the model's mask as its alpha. Used by the
// background-removal page and by the studio's AI subject selection, which
// takes the alpha of the result as its selection mask. Nothing of the picture
// leaves the computer.
#pragma once

#include "core/assets.h"
#include "core/inference.h"
#include "engines/cutout/image_job.h"
#include "raster/image.h"

#include <array>
#include <memory>
#include <string>

namespace engines::cutout::bg_remove {

// The model in the asset cache (its download address is a build setting).
core::assets::Asset model_asset();
extern const std::string MODEL_URL;
inline constexpr char MODEL_FILE[] = "isnet-general-use.onnx";
inline constexpr int MODEL_MB = 170;  // only shown in texts

// The square side the model sees and its input normalisation.
inline constexpr int INPUT_SIZE = 1024;
inline constexpr std::array<float, 3> INPUT_MEAN = {0.5f, 0.5f, 0.5f};
inline constexpr std::array<float, 3> INPUT_STD = {1.0f, 1.0f, 1.0f};

// The model's first output as an 8-bit mask of the map's size: element [0, 0]
// of a 4-D output, normalised by its own minimum and maximum, times 255,
// truncated. Raises raster::Error for any other shape.
raster::Image mask_from_output(const cv::Mat& output);

// The model's mask of a picture (any mode) at the picture's size ("L", 255
// subject, 0 background). Raises on any failure.
raster::Image subject_mask(const raster::Image& image, core::inference::Session& session);
raster::Image subject_mask(const raster::Image& image, const std::filesystem::path& model_path);

// The picture (any mode) as RGBA of its own size: its RGB conversion with the
// model's mask as alpha. Raises on any failure, with no partial result.
raster::Image remove_background(const raster::Image& image, core::inference::Session& session);
// The same through the shared session of `model_path`.
raster::Image remove_background(const raster::Image& image, const std::filesystem::path& model_path);

// One cut-out (the picture with its mask as alpha) on its own thread (see ImageJob): emits
// exactly one of ok and fail.
class Worker : public engines::cutout::ImageJob {
public:
    using ImageJob::ImageJob;

protected:
    raster::Image compute(const raster::Image& image, const std::filesystem::path& model_path) override {
        return remove_background(image, model_path);
    }
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The process's session of the model file at `model_path`, shared by every
// caller while that file holds the same model (core::inference::SessionCache);
// a model replaced at the path is loaded again. Thread-safe.
std::shared_ptr<core::inference::Session> get_session(const std::filesystem::path& model_path);

}  // namespace detail

}  // namespace engines::cutout::bg_remove
