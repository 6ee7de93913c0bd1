/*
 * Runs the stored extractor in work() and keeps its colours in _result until the job completes and
 * ok moves them out; a failed job is relayed as fail.
 */
#include "features/palette/palette_worker.h"

#include <utility>

namespace features::palette {

PaletteWorker::PaletteWorker(raster::Image image, int count, Extract extract)
    : _image(std::move(image)), _count(count), _extract(std::move(extract)) {
    qRegisterMetaType<Palette>();
    connect(
        this, &Job::completed, this, [this] { emit ok(std::exchange(_result, {})); }, Qt::DirectConnection);
    connect(this, &Job::failed, this, &PaletteWorker::fail, Qt::DirectConnection);
}

void PaletteWorker::work(const core::jobs::StopToken&) { _result = _extract(_image, _count); }

}  // namespace features::palette
