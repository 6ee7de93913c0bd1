// One drag step on the collage page with nine 12-megapixel photos (4032 × 3024,
// real ones when installed, see collage_photos.h)
// in the largest output (1080 × 1350): the whole path the preview's `panned`
// runs (focus arithmetic, composition with the kept pieces, the watermark,
// the scaled pixmap), per layout, with and without the centre shape.
#include "collage_photos.h"
#include "features/collage/ui/collage_options.h"
#include "features/collage/ui/collage_page.h"
#include "features/collage/ui/collage_preview.h"
#include "widgets/thumbgrid.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using features::collage::CollagePage;

CollagePage& page() {
    static CollagePage* p = [] {
        auto* pg = new CollagePage;
        pg->resize(1180, 820);
        for (const raster::Image& img : bench_collage::nine_photos().list)
            pg->findChild<widgets::thumbgrid::ThumbGrid*>("photos")->add_pil(img);
        pg->findChild<QComboBox*>("size")->setCurrentIndex(2);
        pg->findChild<QCheckBox*>("wm_on")->setChecked(true);
        pg->findChild<QLineEdit*>("wm_text")->setText("pindo.example");
        return pg;
    }();
    return *p;
}

void BM_CollagePageDragStep(benchmark::State& state) {
    CollagePage& p = page();
    // The preview's signals, as a drag and a wheel on a photo emit them.
    auto* preview = p.findChild<features::collage::CollagePreview*>("preview");
    p.findChild<QComboBox*>("layout")->setCurrentIndex(int(state.range(0)));
    p.findChild<QCheckBox*>("ov_on")->setChecked(state.range(1) != 0);
    emit preview->zoomed(4, 6.0);  // slack on both axes
    double dir = 1;
    int n = 0;
    for (auto _ : state) {
        if (++n % 40 == 0) dir = -dir;
        emit preview->panned(4, 3.0 * dir, 2.0 * dir);
    }
    for (QPushButton* b : p.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("전체 원래대로")) b->click();
    state.SetLabel(std::string(p.findChild<features::collage::CollageOptionsPanel*>()->current_layout().label) +
                   (state.range(1) ? " + 중앙 도형" : "") +
                   (bench_collage::nine_photos().real ? " (real photos)" : " (synthetic)"));
}
BENCHMARK(BM_CollagePageDragStep)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({15, 0})
    ->Args({22, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
