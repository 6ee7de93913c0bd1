/*
 * Computes a person matte with a matting network and rebuilds the picture over a new background
 * through it. The matte step resizes the RGB picture to the network's square, runs a session,
 * turns the output into 8-bit levels and resizes them to the picture's size. Recomposing needs
 * only the picture and a finished matte, so it runs no model. A matte can also come from the
 * general background-removal code, which delivers the same kind of image.
 */
#include "engines/cutout/portrait_bg.h"

#include "engines/cutout/bg_remove.h"

#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/filter.h"
#include "raster/resample.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace engines::cutout::portrait_bg {

using core::inference::Session;

core::assets::Asset model_asset() { return core::assets::portrait_model(); }
const std::string MODEL_URL = core::assets::portrait_model().url;

namespace {

// Never destroyed: a worker still running while the program quits keeps using it.
core::inference::SessionCache& session_cache() {
    // A cache of its own, separate from the one in bg_remove. Initialisation of a local static
    // runs once even when several threads arrive together.
    static auto* cache = new core::inference::SessionCache;
    return *cache;
}

// Channels in R, G, B order mapped to -1..1.
constexpr std::array<float, 3> kMean = {0.5f, 0.5f, 0.5f};
constexpr std::array<float, 3> kStd = {0.5f, 0.5f, 0.5f};

}  // namespace

std::shared_ptr<Session> detail::get_session(const std::filesystem::path& model_path) {
    return session_cache().get(model_path);
}

raster::Image matte_from_output(const cv::Mat& output) {
    const std::vector<int> shape = core::inference::shape_of(output);
    std::vector<int> plane;
    // A 4-D output is read by position, so a map side of length 1 survives and extra channels are
    // ignored: 1x3x512x512 gives 512x512. With an empty batch or channel axis `plane` stays empty
    // and the check below rejects it.
    if (shape.size() == 4) {
        if (shape[0] >= 1 && shape[1] >= 1) plane = {shape[2], shape[3]};
    } else {
        // Other ranks lose their axes of length 1: 1x512x512 gives 512x512, while 3x512x512 keeps
        // three axes and is refused.
        std::copy_if(shape.begin(), shape.end(), std::back_inserter(plane), [](int n) { return n != 1; });
    }
    if (output.type() != CV_32F || plane.size() != 2 || plane[0] < 1 || plane[1] < 1)
        throw raster::Error(
            "모델 출력의 형태가 맞지 않습니다 (HxW 맵 필요, 받은 형태 " + core::inference::shape_text(shape) + ")",
            raster::ErrorKind::Internal);
    const int h = plane[0], w = plane[1];
    // Batch 0, channel 0 comes first in memory, and dropping axes of length 1
    // does not move any value: either way the map is the first h * w floats.
    const float* in = output.ptr<float>();
    cv::Mat matte(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = matte.ptr<uint8_t>(y);
        // Values are clamped, not stretched to the map's own range as in bg_remove, so a picture
        // without a person can keep a dark matte: 0.5 becomes 127 and 1.3 becomes 255. The size_t
        // cast makes the index arithmetic wider than int.
        for (int x = 0; x < w; ++x)
            out[x] = core::inference::truncate_level(std::clamp(in[size_t(y) * w + x], 0.f, 1.f));
    }
    return raster::Image(std::move(matte), raster::Mode::L);
}

raster::Image portrait_matte(const raster::Image& image, Session& session) {
    raster::require_nonempty(image, "portrait_matte");
    const raster::Image src = raster::convert(image, raster::Mode::RGB);
    const raster::Image square = raster::resize(src, REF_SIZE, REF_SIZE, raster::Filter::Lanczos);
    const raster::Image matte = matte_from_output(session.run(core::inference::rgb_tensor(square, kMean, kStd)));
    return raster::resize(matte, src.width(), src.height(), raster::Filter::Lanczos);
}

raster::Image portrait_matte(const raster::Image& image, const std::filesystem::path& model_path) {
    return portrait_matte(image, *detail::get_session(model_path));
}

raster::Image matte_from(Source source, const raster::Image& image, const std::filesystem::path& model_path) {
    // `model_path` must belong to `source`, because each branch prepares its input for its own
    // network. Both return an "L" image of the picture's size, as apply_bg requires.
    return source == Source::General ? bg_remove::subject_mask(image, model_path) : portrait_matte(image, model_path);
}

raster::Image apply_bg(const raster::Image& image, const raster::Image& alpha, std::string_view mode, int blur) {
    raster::require_nonempty(image, "apply_bg");
    if (alpha.size() != image.size())
        throw raster::Error("매트의 크기(" + std::to_string(alpha.width()) + "x" + std::to_string(alpha.height()) +
                            ")가 사진(" + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
                            ")과 다릅니다.");
    // The picture's own alpha is dropped here, which is why the result comes out opaque in every
    // mode.
    const raster::Image src = raster::convert(image, raster::Mode::RGB);
    raster::Image background;
    if (mode == "blur")
        background = raster::gaussian_blur(src, std::max(2, blur));
    else if (mode == "bw")
        background = raster::convert(raster::convert(src, raster::Mode::L), raster::Mode::RGB);
    else if (mode == "white")
        background = raster::Image(src.width(), src.height(), raster::Mode::RGB, raster::Color(255, 255, 255));
    else if (mode == "black")
        background = raster::Image(src.width(), src.height(), raster::Mode::RGB, raster::Color(20, 20, 20));
    else
        return raster::convert(src, raster::Mode::RGBA);
    // The matte weighs the two layers: 255 keeps the photo's pixel, 0 takes the background's, and
    // levels between mix them, which keeps soft edges such as hair gradual.
    const raster::Image matte = alpha.mode() == raster::Mode::L ? alpha : raster::convert(alpha, raster::Mode::L);
    raster::Image out = raster::convert(raster::composite(src, background, matte), raster::Mode::RGBA);
    // The photo over a background made of it or of plain colours: the photo's metadata describes the result.
    out.info() = src.info();
    // The result carries a real alpha channel, so a transparency entry copied along with the
    // photo's metadata must not remain beside it.
    out.info().transparency.reset();
    return out;
}

}  // namespace engines::cutout::portrait_bg
