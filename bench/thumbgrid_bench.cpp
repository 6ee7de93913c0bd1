// Picture lists: adding ten 12-megapixel phone photos to the thumbnail grid
// and to the paste page's gallery, and turning one such photo into a pixmap
// and into an icon. Run with QT_QPA_PLATFORM=offscreen; "peak_MiB" is the
// process's peak resident size after the run.
#include "features/paste_save/ui/paste_save_page.h"
#include "process_stats.h"
#include "raster/codec.h"
#include "raster/image.h"
#include "toolkit/imaging_qt.h"
#include "widgets/thumbgrid.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kPhotos = 10;

// A photo-like picture: smooth gradients with a little fine texture, so the
// JPEG decoder has real work.
raster::Image photo(int seed) {
    raster::Image img(kWidth, kHeight, raster::Mode::RGB);
    uint32_t s = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < kWidth; ++x) {
            s = s * 1664525u + 1013904223u;
            const int n = int(s >> 28);
            p[3 * x + 0] = uint8_t((x * 255 / kWidth + n + seed * 20) & 255);
            p[3 * x + 1] = uint8_t((y * 255 / kHeight + n) & 255);
            p[3 * x + 2] = uint8_t(((x + y) * 128 / kWidth + n) & 255);
        }
    }
    return img;
}

const QStringList& photo_files() {
    static QTemporaryDir dir;
    static QStringList files = [] {
        QStringList out;
        for (int i = 0; i < kPhotos; ++i) {
            const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
            raster::save(photo(i), std::filesystem::path(path.toStdString()), {.format = "JPEG", .quality = 90});
            out << path;
        }
        return out;
    }();
    return files;
}

// Drops `files` on the paste page, as a file manager would.
void drop_on(QWidget& page, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &drop);
}

void BM_GridAddTenPhotos(benchmark::State& state) {
    const QStringList& files = photo_files();
    for (auto _ : state) {
        widgets::thumbgrid::ThumbGrid grid;
        QEventLoop opened;
        grid.add_paths(files, [&](int added, std::exception_ptr) {
            benchmark::DoNotOptimize(added);
            opened.quit();
        });
        opened.exec();
    }
    state.counters["peak_MiB"] = bench_process::peak_mib();
}
BENCHMARK(BM_GridAddTenPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PastePageAddTenPhotos(benchmark::State& state) {
    const QStringList& files = photo_files();
    for (auto _ : state) {
        features::paste_save::PasteSavePage page;
        drop_on(page, files);
        while (page.images().size() < size_t(files.size()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(page.images().size());
    }
    state.counters["peak_MiB"] = bench_process::peak_mib();
}
BENCHMARK(BM_PastePageAddTenPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saving seven photos as PNG from the paste page. "stall_ms" is the longest
// time the event loop stood still, i.e. the window went unpainted; the
// closing notice is answered as soon as it shows.
void BM_PastePageSaveSevenPhotosAsPng(benchmark::State& state) {
    const QStringList& files = photo_files();
    features::paste_save::PasteSavePage page;
    drop_on(page, files.mid(0, 7));
    page.findChild<QComboBox*>(QStringLiteral("format"))->setCurrentText(QStringLiteral("PNG"));
    QPushButton* save = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("변환 후 저장")) save = b;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::AcceptRole) return b->click();
    });
    answer.start(20);
    qint64 stall = 0;
    QElapsedTimer since;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { stall = std::max(stall, since.restart()); });
    for (auto _ : state) {
        QTemporaryDir out;
        page.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(out.path());
        since.start();
        tick.start(5);
        save->click();
        tick.stop();
    }
    state.counters["stall_ms"] = double(stall);
}
BENCHMARK(BM_PastePageSaveSevenPhotosAsPng)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PixmapOf12MP(benchmark::State& state) {
    const raster::Image img = photo(1);
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::imaging::pil_to_qpixmap(img));
}
BENCHMARK(BM_PixmapOf12MP)->Unit(benchmark::kMillisecond);

}  // namespace
