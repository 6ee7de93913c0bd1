/*
 * Enlarges one picture as a background job, by the external engine if it works and otherwise on
 * the CPU. work() leaves its outcome in _result, and the job's own completed and failed signals
 * are passed on as ok and fail.
 */
#include "features/editor/ai_upscale_worker.h"

#include <stdexcept>
#include <utility>

namespace features::editor {

AiUpscaleWorker::AiUpscaleWorker(raster::Image image, int factor, std::optional<std::filesystem::path> exe,
                                   engines::upscale::RunOptions opts)
    : _image(std::move(image)), _factor(factor), _exe(std::move(exe)), _opts(std::move(opts)) {
    // A queued connection can carry UpscaleResult to another thread only once the type is
    // registered.
    qRegisterMetaType<UpscaleResult>();
    connect(
        this, &Job::completed, this, [this] { emit ok(std::exchange(_result, {})); }, Qt::DirectConnection);
    connect(this, &Job::failed, this, &AiUpscaleWorker::fail, Qt::DirectConnection);
}

void AiUpscaleWorker::work(const core::jobs::StopToken& stop) {
    if (stop.stop_requested()) throw std::runtime_error("stopped");
    if (_exe && !_exe->empty()) {
        engines::upscale::GpuRun gpu_run = engines::upscale::GpuRun::NotTried;
        // Any std::exception from the engine is swallowed here, so the stop check is repeated
        // before the CPU way.
        try {
            raster::Image out = engines::upscale::upscale(_image, _factor, *_exe, 1, _opts, stop, &gpu_run);
            _result = {std::move(out), QStringLiteral("gpu"), gpu_run == engines::upscale::GpuRun::Failed};
            return;
        } catch (const std::exception&) {
            // The engine does not work here: the CPU way follows.
        }
    }
    if (stop.stop_requested()) throw std::runtime_error("stopped");  // a stop ends the run as cancelled
    _result = {engines::upscale::cpu_upscale(_image, _factor), QStringLiteral("cpu")};
}

}  // namespace features::editor
