// Face detection on a 12-megapixel photo with a small model of YuNet's shape,
// the shipped BlazeFace model on a real portrait enlarged to 12 megapixels
// (the whole picture and every tile), and portrait retouch of a full-HD
// picture with each engine.
#include "build_paths.h"
#include "toolkit/cv_switch.h"
#include "core/paths.h"
#include "toolkit/detect.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_retouch.h"
#include "raster/resample.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

raster::Image noisy_picture(int w, int h) {
    raster::Image img(w, h, raster::Mode::RGB);
    cv::Mat& m = img.mat();
    cv::randu(m, cv::Scalar::all(60), cv::Scalar::all(170));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 3);
    return img;
}

// The generator lives with the tests; the model is written to a temporary folder
// that lasts for the whole run.
toolkit::detect::DetectorCache& synthetic_detector() {
    static QTemporaryDir dir;
    static const std::filesystem::path model = [] {
        const QString out = dir.filePath("yunet.onnx");
        QProcess p;
        p.start("/usr/bin/python3", {QString(PINDO_SOURCE_DIR "/tests/fixtures/make_yunet_model.py"), out});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "make_yunet_model.py failed: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        return core::paths::to_path(out);
    }();
    static toolkit::detect::DetectorCache cache([] { return model; });
    return cache;
}

void BM_DetectFaces_4032x3024(benchmark::State& state) {
    auto& cache = synthetic_detector();
    raster::Image img = noisy_picture(4032, 3024);
    img.mat()(cv::Rect(1600, 1200, 256, 256)).setTo(cv::Scalar(255, 0, 0));  // one face for the model
    if (toolkit::detect::face_scan(img, cache).faces.size() != 1) state.SkipWithError("expected one face");
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::detect::face_scan(img, cache));
}
BENCHMARK(BM_DetectFaces_4032x3024)->Unit(benchmark::kMillisecond);

// The real model on Debian's grace_hopper.jpg at 4032 pixels wide; the run is
// valid only when it finds her one face.
void BM_BlazeFace_RealPortrait_4032(benchmark::State& state) {
    const std::filesystem::path model = std::filesystem::path(PINDO_SOURCE_DIR) / toolkit::detect::BLAZEFACE_REL;
    if (!std::filesystem::is_regular_file(model)) {
        state.SkipWithError("no face model in assets/models (bash scripts/fetch-blazeface.sh)");
        return;
    }
    toolkit::detect::DetectorCache cache([] { return std::filesystem::path(); }, [] { return std::string(); },
                                         [model] { return model; });
    const raster::Image portrait =
        toolkit::imaging::open_image("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    const raster::Image img = raster::resize(portrait, 4032, 4725, raster::Filter::Lanczos);
    const toolkit::detect::FaceScan first = toolkit::detect::face_scan(img, cache);
    if (first.detector != toolkit::detect::Detector::BlazeFace || first.faces.size() != 1) {
        state.SkipWithError("expected one face found by the model");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::detect::face_scan(img, cache));
}
BENCHMARK(BM_BlazeFace_RealPortrait_4032)->Unit(benchmark::kMillisecond);

void BM_PortraitRetouch_1920x1080(benchmark::State& state) {
    const bool opencv = state.range(0) != 0;
    const bool previous = toolkit::opencv_enabled();
    toolkit::set_opencv_enabled(opencv);
    state.SetLabel(opencv ? "opencv engine" : "fallback engine");
    // One face, retouched through the precise face mask: every step of the retouch runs.
    raster::Image img = noisy_picture(1920, 1080);
    img.mat()(cv::Rect(896, 416, 128, 128)).setTo(cv::Scalar(255, 0, 0));
    auto& cache = synthetic_detector();
    for (auto _ : state) benchmark::DoNotOptimize(toolkit::imaging::portrait_retouch(img, 0.5, true, true, cache));
    toolkit::set_opencv_enabled(previous);
}
BENCHMARK(BM_PortraitRetouch_1920x1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
