#include "engines/cutout/image_job.h"

#include "core/errors.h"

#include <stdexcept>

namespace engines::cutout {

ImageJob::ImageJob(raster::Image image, std::filesystem::path model_path)
    : _image(std::move(image)), _model(std::move(model_path)) {
    // The base emits its signals on the worker thread; these pass them on there.
    connect(
        this, &Job::completed, this, [this] { emit ok(_result); }, Qt::DirectConnection);
    connect(
        this, &Job::failed, this, [this](const QString& text) { emit fail(text); }, Qt::DirectConnection);
}

void ImageJob::work(const core::jobs::StopToken&) {
    try {
        _result = compute(_image, _model);
    } catch (const std::exception& e) {
        // The pages show the failure with its type, as the developer reads it.
        throw std::runtime_error(core::errors::typed_text(e));
    }
}

}  // namespace engines::cutout
