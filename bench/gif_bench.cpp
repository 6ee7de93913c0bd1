// GIF conversion of a 10-second 1080p clip (ffmpeg's testsrc2 pattern) at each
// size preset, through the conversion worker and our one-pass command line,
// beside the plain two-pass palettegen / paletteuse command lines at the same
// frame rate and size. Counters: the GIF's bytes.
#include "features/video_gif/video_gif.h"

#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace features::video_gif;
namespace fs = std::filesystem;

namespace {

const QString& ffmpeg() {
    static const QString path = find_ffmpeg();
    return path;
}

// PINDO_GIF_BENCH_DIR overrides the system's temporary folder. Nothing here creates the folder, so
// it has to exist already.
fs::path folder() {
    const char* dir = std::getenv("PINDO_GIF_BENCH_DIR");
    return dir ? fs::path(dir) : fs::temp_directory_path();
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// True only on a normal exit with code 0; a program that cannot start also gives false. The wait
// has no time limit, and cmd must hold at least the program's name.
bool run(const QStringList& cmd) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(cmd.first(), cmd.mid(1));
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The clip, made once.
const QString& clip() {
    static const QString path = [] {
        const fs::path p = folder() / "pindo_gif_bench_1080p.mp4";
        // A file already at this path is taken as it is, even from an earlier run, so delete it
        // after changing the pattern.
        if (!fs::exists(p))
            run({ffmpeg(), "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "10",
                 "-pix_fmt", "yuv420p", q(p)});
        return q(p);
    }();
    return path;
}

void BM_PresetThroughWorker(benchmark::State& state) {
    const SizePreset& preset = GIF_SIZES[size_t(state.range(0))];
    state.SetLabel(std::string(preset.label));
    const QString out = q(folder() / "pindo_gif_bench_preset.gif");
    const QStringList cmd = build_command(ffmpeg(), clip(), out, 0, 10, preset.id, GifLayout::Original);
    int made = 0;
    for (auto _ : state) {
        fs::remove(out.toStdString());
        GifWorker worker(ffmpeg(), {{cmd, "clip.mp4", out}});
        // Without a receiver object the lambda runs in the thread that emits done, so no event
        // loop is needed. wait() has to return before made is read.
        QObject::connect(&worker, &GifWorker::done, [&](int ok, const QStringList&) { made = ok; });
        worker.start();
        worker.wait();
    }
    if (made != 1) state.SkipWithError("ffmpeg failed");
    state.counters["bytes"] = double(QFileInfo(out).size());
}

void BM_PlainTwoPass(benchmark::State& state) {
    const SizePreset& preset = GIF_SIZES[size_t(state.range(0))];
    state.SetLabel(std::string(preset.label));
    const QString palette = q(folder() / "pindo_gif_bench_palette.png");
    const QString out = q(folder() / "pindo_gif_bench_plain.gif");
    const QString b = QString::number(preset.base);
    // The longer side gets the preset's base and -2 derives the other, keeping the shape and an
    // even number: with a base of 480, 1920x1080 becomes 480x270. The quotes keep the commas
    // inside if() from ending the filter.
    const QString vf = QString("fps=%1,scale='if(gt(iw,ih),%2,-2)':'if(gt(iw,ih),-2,%2)'").arg(preset.fps).arg(b);
    bool ok = true;
    for (auto _ : state) {
        // The second pass reads the palette the first one writes, so it runs only if that
        // succeeded. The old ok comes last: an earlier failure sticks, yet both passes still run.
        ok = run({ffmpeg(), "-y", "-ss", "0", "-t", "10", "-i", clip(), "-vf", vf + ",palettegen", palette}) &&
             run({ffmpeg(), "-y", "-ss", "0", "-t", "10", "-i", clip(), "-i", palette, "-lavfi",
                  vf + "[x];[x][1:v]paletteuse", out}) &&
             ok;
    }
    if (!ok) state.SkipWithError("ffmpeg failed");
    state.counters["bytes"] = double(QFileInfo(out).size());
}

// Wall time, because the encoding happens in ffmpeg's own process, outside this thread's CPU time.
BENCHMARK(BM_PresetThroughWorker)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PlainTwoPass)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
