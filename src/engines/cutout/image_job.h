// The worker both cut-out models run on: one picture in, one image out.
#pragma once

#include "core/jobs.h"
#include "raster/image.h"

#include <QString>

#include <filesystem>
#include <string>

namespace engines::cutout {

// Computes one image on its own thread and emits exactly one of ok (the
// image) and fail ("<type name>: <message>" of what the computation threw).
// Create it without a parent, hold it with keep_alive, connect with the
// receiver as context and start it once.
class ImageJob : public core::jobs::Job {
    Q_OBJECT
public:
    ImageJob(raster::Image image, std::filesystem::path model_path);

signals:
    void ok(const raster::Image& result);
    void fail(const QString& text);

protected:
    // The computation, on the worker thread.
    virtual raster::Image compute(const raster::Image& image, const std::filesystem::path& model_path) = 0;

private:
    void work(const core::jobs::StopToken& stop) final;

    // Held until the job ends: the page may replace its own picture meanwhile.
    raster::Image _image;
    std::filesystem::path _model;
    raster::Image _result;
};

}  // namespace engines::cutout
