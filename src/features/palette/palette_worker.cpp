#include "features/palette/palette_worker.h"

#include <utility>

namespace features::palette {

PaletteWorker::PaletteWorker(raster::Image image, int count) : _image(std::move(image)), _count(count) {
    qRegisterMetaType<Palette>();
    connect(
        this, &Job::completed, this, [this] { emit ok(std::exchange(_result, {})); }, Qt::DirectConnection);
    connect(this, &Job::failed, this, &PaletteWorker::fail, Qt::DirectConnection);
}

void PaletteWorker::work(const core::jobs::StopToken&) { _result = extract_palette(_image, _count); }

}  // namespace features::palette
