/*
 * Turns a picture into a subject mask with a segmentation network and can attach that mask as the
 * picture's alpha. The picture is converted to RGB, resized to the network's square input, run
 * through a session, and the output map is scaled back to the picture's size. The overloads taking
 * a path fetch a session from one process-wide cache, then forward to the overloads that do the
 * work.
 */
#include "engines/cutout/bg_remove.h"

#include "raster/convert.h"
#include "raster/resample.h"

#include <opencv2/core.hpp>

namespace engines::cutout::bg_remove {

using core::inference::Session;

core::assets::Asset model_asset() { return core::assets::isnet_model(); }
const std::string MODEL_URL = core::assets::isnet_model().url;

namespace {

// Never destroyed: a worker still running while the program quits keeps using it.
core::inference::SessionCache& session_cache() {
    static auto* cache = new core::inference::SessionCache;
    return *cache;
}

}  // namespace

std::shared_ptr<Session> detail::get_session(const std::filesystem::path& model_path) {
    return session_cache().get(model_path);
}

raster::Image mask_from_output(const cv::Mat& output) {
    const std::vector<int> shape = core::inference::shape_of(output);
    if (output.type() != CV_32F || shape.size() != 4 || shape[0] < 1 || shape[1] < 1 || shape[2] < 1 || shape[3] < 1)
        throw raster::Error(
            "모델 출력의 형태가 맞지 않습니다 (1x1xHxW 필요, 받은 형태 " + core::inference::shape_text(shape) + ")",
            raster::ErrorKind::Internal);
    const int h = shape[2], w = shape[3];
    // A view on the output's own memory, not a copy, so `output` must outlive it. The const_cast
    // only satisfies the constructor; the map is just read.
    const cv::Mat map(h, w, CV_32F, const_cast<float*>(output.ptr<float>(0, 0)));
    double lo = 0, hi = 0;
    cv::minMaxLoc(map, &lo, &hi);
    // The small term keeps a flat map from dividing by zero: every level then becomes 0. With lo
    // -2 and hi 6, a value of 2 gives 4 / 8 = 0.5, stored as 127.
    const float flo = float(lo), denom = float(hi) - float(lo) + 1e-8f;
    cv::Mat mask(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
        const float* in = map.ptr<float>(y);
        uint8_t* out = mask.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) out[x] = core::inference::truncate_level((in[x] - flo) / denom);
    }
    return raster::Image(std::move(mask), raster::Mode::L);
}

raster::Image subject_mask(const raster::Image& image, Session& session) {
    raster::require_nonempty(image, "subject_mask");
    // Any alpha or palette transparency is dropped, not composited.
    const raster::Image src = raster::convert(image, raster::Mode::RGB);
    // Proportions are not kept: a 2000x1000 picture is squeezed to 1024x1024, and the last resize
    // stretches the mask back by the same factors.
    const raster::Image square = raster::resize(src, INPUT_SIZE, INPUT_SIZE, raster::Filter::Lanczos);
    const raster::Image mask = mask_from_output(session.run(core::inference::rgb_tensor(square, INPUT_MEAN, INPUT_STD)));
    return raster::resize(mask, src.width(), src.height(), raster::Filter::Lanczos);
}

raster::Image subject_mask(const raster::Image& image, const std::filesystem::path& model_path) {
    // The temporary shared_ptr lives until the full expression ends, so the session stays valid
    // throughout the run.
    return subject_mask(image, *detail::get_session(model_path));
}

raster::Image remove_background(const raster::Image& image, Session& session) {
    raster::require_nonempty(image, "remove_background");
    return raster::with_alpha(raster::convert(image, raster::Mode::RGB), subject_mask(image, session));
}

raster::Image remove_background(const raster::Image& image, const std::filesystem::path& model_path) {
    return remove_background(image, *detail::get_session(model_path));
}

}  // namespace engines::cutout::bg_remove
