// The studio's interactive costs on a 12-megapixel picture: one pointer move
// of a stroke (its dab, the tiles saved for undo and the partial refresh of
// the displayed pixmap), per tool; and a colour-wand selection.
// Goals: a move under 4 ms so strokes follow the pointer; the wand under 40 ms.
#include "engines/brush/brushes.h"
#include "features/studio/history.h"
#include "features/studio/selection.h"
#include "features/studio/strokes.h"
#include "raster/geometry.h"
#include "toolkit/imaging_qt.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>

using namespace features::studio;

namespace {

void ensure_gui() {
    static QGuiApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_studio";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

raster::Image photo() {
    raster::Image img(4000, 3000, raster::Mode::RGBA);
    cv::randu(img.mat(), cv::Scalar::all(0), cv::Scalar::all(256));
    img.mat().reshape(1, 0).col(3).setTo(255);
    return img;
}

// 100 pointer moves, each one step long, as the canvas handles them.
void BM_StrokeMove(benchmark::State& state) {
    ensure_gui();
    const ToolKind& tool = TOOLS[size_t(state.range(0))];
    state.SetLabel(std::string(tool.label));
    raster::Image pic = photo();
    QPixmap pix = toolkit::imaging::pil_to_qpixmap_fast(pic);
    BrushSettings s;
    s.tool = tool.id;
    const double r = brush_radius(s.size);
    const CloneState clone{PointF{500, 500}, PointF{1000, 1500}};
    for (auto _ : state) {
        TileRecorder rec;
        rec.begin(pic.width(), pic.height());
        std::optional<PointF> last = PointF{1000, 1500};
        for (int i = 1; i <= 100; ++i) {
            const PointF to{1000 + i * 8.0, 1500 + i * 2.0};
            for (const Dab& d : stroke_dabs(last, to, r)) {
                const IBox reach = dab_reach(d.x, d.y, r);
                rec.cover(pic, reach.x0, reach.y0, reach.x1, reach.y1);
                apply_dab(real_engine(), pic, s, clone, d);
            }
            const double m = r * 2.6 + 6;
            const int x0 = int(std::min(last->x, to.x) - m), y0 = int(std::min(last->y, to.y) - m);
            const int x1 = int(std::max(last->x, to.x) + m), y1 = int(std::max(last->y, to.y) + m);
            const QPixmap part = toolkit::imaging::pil_to_qpixmap_fast(raster::crop(pic, x0, y0, x1, y1));
            QPainter p(&pix);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawPixmap(x0, y0, part);
            last = to;
        }
        benchmark::DoNotOptimize(rec.take());
    }
    state.SetItemsProcessed(state.iterations() * 100);  // moves per second
}
BENCHMARK(BM_StrokeMove)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

void BM_Wand(benchmark::State& state) {
    const raster::Image pic = photo();
    for (auto _ : state) benchmark::DoNotOptimize(wand_mask(pic, 10, 10, wand_tolerance(0.6)));
}
BENCHMARK(BM_Wand)->Unit(benchmark::kMillisecond);

}  // namespace
