// Finding a font by its Windows file name in the machine's own font folders
// (the walk is kept between look-ups), and a 16-letter curved text in a font
// named that way, which finds its font once per letter. The limit compared
// against is the walk itself: BM_FontFolderWalk lists the same folders once,
// as every look-up did before the listing was kept.
#include "platform/platform.h"
#include "toolkit/imaging_curved_text.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>

namespace {

void BM_FontFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::font_file(QStringLiteral("malgunbd.ttf")));
    if (platform::font_file(QStringLiteral("malgunbd.ttf")).isEmpty()) state.SkipWithError("no Korean font installed");
}
BENCHMARK(BM_FontFile)->Unit(benchmark::kMicrosecond);

// One listing of the font folders, as a look-up cost when nothing was kept.
void BM_FontFolderWalk(benchmark::State& state) {
    int files = 0;
    for (auto _ : state) {
        files = 0;
        for (const QString& dir : {QDir::homePath() + "/.local/share/fonts", QDir::homePath() + "/.fonts",
                                   QStringLiteral("/usr/local/share/fonts"), QStringLiteral("/usr/share/fonts")}) {
            QDirIterator it(dir, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++files;
            }
        }
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_FontFolderWalk)->Unit(benchmark::kMillisecond);

void BM_CurvedText16(benchmark::State& state) {
    for (auto _ : state) {
        const raster::Image img = toolkit::imaging::make_curved_text("맛집 리뷰 총정리 베스트 모음",
                                                                     "C:\\Windows\\Fonts\\malgunbd.ttf", 48, 40);
        benchmark::DoNotOptimize(img.width());
    }
}
BENCHMARK(BM_CurvedText16)->Unit(benchmark::kMillisecond);

}  // namespace
