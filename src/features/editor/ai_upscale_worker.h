// The AI enlargement off the GUI thread: the engine when a path is given,
// else (or when the engine fails) the sharpened Lanczos enlargement. One run
// reports exactly one of `ok` (the picture and "gpu" or "cpu") and `fail` (the
// CPU way's error text), or, once stopped, the job's cancelled.
#pragma once

#include "core/jobs.h"
#include "engines/upscale/upscale.h"
#include "raster/image.h"

#include <QMetaType>
#include <QString>

#include <filesystem>
#include <optional>

namespace features::editor {

struct UpscaleResult {
    raster::Image image;
    QString method;  // "gpu" or "cpu"
    // The engine's GPU run was tried and failed (its picture, if any, refused):
    // a "gpu" result then came from the engine's processor mode.
    bool gpu_failed = false;
};

class AiUpscaleWorker : public core::jobs::Job {
    Q_OBJECT
public:
    // `opts` sets the engine's time limits (tests shorten them).
    AiUpscaleWorker(raster::Image image, int factor, std::optional<std::filesystem::path> exe,
                     engines::upscale::RunOptions opts = {});

    // Stops the run: a running engine process is killed, no CPU way follows,
    // and the run ends as cancelled. Any thread.
    void stop() { cancel(); }

signals:
    void ok(const features::editor::UpscaleResult& result);
    void fail(const QString& err);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    const raster::Image _image;  // private copy, only read
    const int _factor;
    const std::optional<std::filesystem::path> _exe;
    const engines::upscale::RunOptions _opts;
    UpscaleResult _result;
};

}  // namespace features::editor

Q_DECLARE_METATYPE(features::editor::UpscaleResult)
