// The palette page's extraction off the GUI thread: one run of
// extract_palette, reported by exactly one of `ok` (the colours) and `fail`
// (the error's message alone).
#pragma once

#include "core/jobs.h"
#include "features/palette/palette.h"

#include <QMetaType>

#include <functional>

namespace features::palette {

using Palette = std::vector<Rgb>;

// How a run takes its colours: extract_palette unless a test gives another.
using Extract = std::function<Palette(const raster::Image& image, int count)>;

class PaletteWorker : public core::jobs::Job {
    Q_OBJECT
public:
    PaletteWorker(raster::Image image, int count, Extract extract = extract_palette);

signals:
    void ok(const features::palette::Palette& colors);
    void fail(const QString& message);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    const raster::Image _image;  // only read
    const int _count;
    const Extract _extract;
    Palette _result;
};

}  // namespace features::palette

Q_DECLARE_METATYPE(features::palette::Palette)
