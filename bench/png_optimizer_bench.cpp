// The lossless PNG optimiser on a fixed corpus this program draws itself:
// screenshots with text, photos, flat graphics, transparent logos and grey
// pictures, 24 files, each stored as the program's ordinary PNG encoder writes
// it. Reports the time per level and, as counters, the bytes before and after,
// once file after file with the optimiser's own threads, and once as the
// optimisation page's worker runs the files side by side, with its peak
// memory. Beside the corpus: one call's peak memory against its estimate on a
// photo and on noise, real photographs against optipng, and a screenshot of
// Qt's widgets at level 6 against zopflipng. Runs on Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
// With PINDO_PNG_CORPUS_DIR set, the corpus and the level 2/4/6 outputs are
// also written there, for bench/compare_optipng.sh to set beside optipng.
#include "features/optimize/optimize.h"
#include "features/optimize/png_optimizer.h"
#include "process_stats.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/filter.h"
#include "raster/resample.h"
#include "raster/truetype.h"
#include "real_photo.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_process::children_cpu_seconds;
using bench_process::cpu_seconds;
using bench_process::peak_mib;
using bench_process::reset_peak;
using bench_process::resident_mib;
using raster::Color;
using raster::Image;
using raster::Mode;

struct Sample {
    std::string name;
    std::string png;
};

raster::Font font(int px, bool bold = false) {
    const char* file = bold ? "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"
                            : "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    try {
        return raster::Font::open(file, px);
    } catch (const raster::Error&) {
        return raster::Font::builtin();
    }
}

const char* const kLines[] = {
    "오늘 다녀온 성수동 카페 후기입니다. 분위기 좋고 커피 맛도 훌륭했어요!",
    "Settings · Display · Brightness 80% · Night mode off",
    "주문 번호 2024-0613-0042   결제 금액 38,500원   배송 준비 중",
    "The quick brown fox jumps over the lazy dog 0123456789",
    "댓글 12  공감 148  스크랩 9   #블로그 #리뷰 #맛집",
};

// An application window: title bar, side bar, cards, buttons and lines of text.
Image screenshot(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Image img(w, h, Mode::RGB, Color(246, 247, 250));
    raster::Draw d(img);
    d.rectangle(0, 0, w - 1, 39, Color(32, 36, 48));
    d.rectangle(0, 40, 219, h - 1, Color(236, 239, 244));
    const raster::Font title = font(15, true), body = font(14), small = font(12);
    raster::draw_text(img, 16, 11, "Tolvi - Pindo · 블로그 이미지", title, {.fill = Color(240, 240, 240)});
    for (int i = 0; i < 12; ++i)
        raster::draw_text(img, 24, 60 + 34 * i, i % 2 ? "일괄 배치" : "이미지 용량 최적화", body,
                          {.fill = Color(60, 66, 80)});
    std::uniform_int_distribution<int> pick(0, 4);
    int y = 60;
    for (int card = 0; y + 150 < h; ++card) {
        d.rounded_rectangle(240, y, w - 24, y + 140, 12, Color(255, 255, 255), Color(229, 234, 241), 1);
        raster::draw_text(img, 260, y + 16, kLines[pick(rng)], title, {.fill = Color(15, 23, 42)});
        for (int l = 0; l < 4; ++l)
            raster::draw_text(img, 260, y + 46 + 20 * l, kLines[pick(rng)], small, {.fill = Color(100, 116, 139)});
        d.rounded_rectangle(w - 160, y + 96, w - 40, y + 126, 8, Color(13, 148, 136));
        raster::draw_text(img, w - 140, y + 103, "저장하기", small, {.fill = Color(255, 255, 255)});
        if (card == 1) {
            // A picture inside the page.
            for (int py = 0; py < 110; ++py)
                for (int px = 0; px < 180; ++px)
                    img.set_pixel(w - 400 + px, y + 15 + py,
                                  Color(uint8_t(120 + px / 2), uint8_t(90 + py), uint8_t(160 - px / 3)));
        }
        y += 160;
    }
    return img;
}

// Shading, edges and sensor noise, softened like a photo.
Image photo(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0, 6.28);
    std::normal_distribution<double> noise(0, 3.0);
    const double p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
    Image img(w, h, Mode::RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const double u = double(x) / w, v = double(y) / h;
            const double sky = v < 0.45 + 0.08 * std::sin(u * 9 + p1) ? 1 : 0;
            const double r = sky ? 150 + 60 * v : 90 + 50 * std::sin(u * 13 + p2) * std::cos(v * 7);
            const double g = sky ? 185 + 40 * v : 110 + 40 * std::cos(u * 11 + p3);
            const double b = sky ? 235 - 30 * v : 60 + 30 * std::sin(v * 17 + u * 5);
            p[0] = raster::clip_round(r + noise(rng));
            p[1] = raster::clip_round(g + noise(rng));
            p[2] = raster::clip_round(b + noise(rng));
        }
    }
    return raster::gaussian_blur(img, 0.8);
}

// Bars, slices and lines in a handful of colours, without smoothing.
Image chart(int w, int h, uint32_t seed, int colours) {
    std::mt19937 rng(seed);
    const Color palette[] = {Color(13, 148, 136), Color(244, 114, 182), Color(250, 204, 21), Color(59, 130, 246),
                             Color(239, 68, 68),  Color(34, 197, 94),   Color(168, 85, 247), Color(249, 115, 22),
                             Color(20, 184, 166), Color(100, 116, 139), Color(15, 23, 42),   Color(226, 232, 240)};
    Image img(w, h, Mode::RGB, Color(255, 255, 255));
    raster::Draw d(img);
    std::uniform_int_distribution<int> height(h / 8, h * 3 / 4);
    const int bars = 12;
    for (int i = 0; i < bars; ++i) {
        const int x0 = 40 + i * (w / 2 - 60) / bars;
        d.rectangle(x0, h - 40 - height(rng), x0 + (w / 2 - 60) / bars - 6, h - 40, palette[i % colours]);
    }
    double start = 0;
    for (int i = 0; i < colours; ++i) {
        const double sweep = 360.0 / colours * (0.6 + 0.8 * (i % 2));
        d.pieslice(w / 2 + 40, 40, w - 40, w / 2 - 40 + 40, start, std::min(360.0, start + sweep),
                   palette[i % colours]);
        start += sweep;
    }
    std::vector<raster::Point> line;
    for (int x = 40; x < w - 40; x += 25) line.push_back({double(x), h / 2.0 + 60 * std::sin(x * 0.02)});
    d.line(line, palette[colours - 1], 3);
    d.rectangle(0, 0, w - 1, h - 1, std::nullopt, Color(15, 23, 42), 2);
    return img;
}

// A mark on a transparent ground, drawn large and reduced so its edges are smooth.
Image logo(int w, int h, uint32_t seed, bool shadow) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> hue(0, 255);
    const int s = 4;
    Image big(w * s, h * s, Mode::RGBA, Color(0, 0, 0, 0));
    raster::Draw d(big);
    const Color main(uint8_t(hue(rng)), uint8_t(hue(rng)), 200), accent(250, 204, 21);
    if (shadow) d.ellipse(s * w * 0.12, s * h * 0.16, s * w * 0.92, s * h * 0.96, Color(0, 0, 0, 70));
    d.ellipse(s * w * 0.08, s * h * 0.08, s * w * 0.86, s * h * 0.86, main);
    d.rounded_rectangle(s * w * 0.3, s * h * 0.3, s * w * 0.64, s * h * 0.64, s * w * 0.06, accent);
    d.polygon({{s * w * 0.2, s * h * 0.7}, {s * w * 0.5, s * h * 0.2}, {s * w * 0.8, s * h * 0.7}}, std::nullopt,
              Color(255, 255, 255), s * 3);
    return raster::resize(big, w, h, raster::Filter::Lanczos);
}

// A flat mark with hard edges: only fully opaque or fully transparent pixels.
Image sticker(int w, int h) {
    Image img(w, h, Mode::RGBA, Color(0, 0, 0, 0));
    raster::Draw d(img);
    d.ellipse(4, 4, w - 5, h - 5, Color(239, 68, 68));
    d.rectangle(w / 4, h / 2 - 8, w * 3 / 4, h / 2 + 8, Color(255, 255, 255));
    return img;
}

// Black text on white, as a scanned or copied document.
Image document(int w, int h, bool smooth) {
    Image img(w, h, Mode::L, Color::grey(255));
    const raster::Font f = font(16);
    for (int l = 0; 40 + 26 * l < h - 40; ++l)
        raster::draw_text(img, 40, 40 + 26 * l, kLines[l % 5], f, {.fill = Color::grey(0)});
    if (!smooth) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.row(y)[x] = img.row(y)[x] < 128 ? 0 : 255;
    }
    return img;
}

Image grey_photo(int w, int h) {
    Image rgb = photo(w, h, 99);
    Image grey(w, h, Mode::L);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rgb.row(y) + 3 * x;
            grey.row(y)[x] = raster::luma(p[0], p[1], p[2]);
        }
    return grey;
}

// A window of Qt's widgets as the platform draws it, "RGB".
Image widget_screenshot(int w, int h) {
    QWidget window;
    window.resize(w, h);
    auto* layout = new QHBoxLayout(&window);
    auto* side = new QListWidget;
    for (const char* page : {"홈", "붙여넣기 저장", "블로그 프리셋", "이미지 편집", "모자이크", "자막", "이어붙이기",
                             "일괄 변환", "용량 최적화", "콜라주", "GIF 만들기", "사진 보기", "배경 제거", "인물 모드"})
        side->addItem(QString::fromUtf8(page));
    side->setFixedWidth(240);
    layout->addWidget(side);
    auto* table = new QTableWidget(40, 6);
    table->setHorizontalHeaderLabels({"파일 이름", "크기", "형식", "너비", "높이", "상태"});
    for (int r = 0; r < 40; ++r) {
        const QString cells[6] = {QString("성수동_카페_후기_%1.png").arg(r + 1),
                                  QString("%1 KB").arg(137 * (r + 3) % 2000 + 40),
                                  r % 3 ? "PNG" : "JPEG",
                                  QString::number(800 + 37 * r),
                                  QString::number(600 + 23 * r),
                                  r % 4 ? "완료" : "대기 중"};
        for (int c = 0; c < 6; ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table->horizontalHeader()->setStretchLastSection(true);
    auto* tabs = new QTabWidget;
    tabs->addTab(table, "목록");
    tabs->addTab(new QWidget, "메모");
    auto* options = new QGroupBox("저장 옵션");
    auto* row = new QHBoxLayout(options);
    for (const char* option : {"원본 크기 유지", "EXIF 지우기", "덮어쓰지 않기", "하위 폴더"})
        row->addWidget(new QCheckBox(QString::fromUtf8(option)));
    auto* bar = new QProgressBar;
    bar->setValue(64);
    row->addWidget(bar);
    row->addWidget(new QPushButton("최적화 시작"));
    auto* right = new QVBoxLayout;
    right->addWidget(tabs, 1);
    right->addWidget(options);
    layout->addLayout(right, 1);
    window.show();
    QApplication::processEvents();
    const QImage grabbed = window.grab().toImage().convertToFormat(QImage::Format_RGB888);
    Image out(grabbed.width(), grabbed.height(), Mode::RGB);
    for (int y = 0; y < out.height(); ++y) std::memcpy(out.row(y), grabbed.constScanLine(y), size_t(out.width()) * 3);
    return out;
}

const std::vector<Sample>& corpus() {
    static const std::vector<Sample> files = [] {
        std::vector<std::pair<std::string, Image>> pics;
        pics.emplace_back("screen_1920x1080", screenshot(1920, 1080, 1));
        pics.emplace_back("screen_1280x720", screenshot(1280, 720, 2));
        pics.emplace_back("screen_1440x900", screenshot(1440, 900, 3));
        pics.emplace_back("screen_1024x768", screenshot(1024, 768, 4));
        pics.emplace_back("screen_phone_720x1480", screenshot(720, 1480, 5));
        pics.emplace_back("screen_800x600", screenshot(800, 600, 6));
        pics.emplace_back("photo_1200x800", photo(1200, 800, 11));
        pics.emplace_back("photo_1600x1200", photo(1600, 1200, 12));
        pics.emplace_back("photo_800x600", photo(800, 600, 13));
        pics.emplace_back("photo_1080x1350", photo(1080, 1350, 14));
        pics.emplace_back("photo_640x480", photo(640, 480, 15));
        pics.emplace_back("chart_800x600_6c", chart(800, 600, 21, 6));
        pics.emplace_back("chart_1200x630_12c", chart(1200, 630, 22, 12));
        pics.emplace_back("chart_640x480_3c", chart(640, 480, 23, 3));
        pics.emplace_back("chart_1000x1000_8c", chart(1000, 1000, 24, 8));
        pics.emplace_back("logo_512", logo(512, 512, 31, false));
        pics.emplace_back("logo_256_shadow", logo(256, 256, 32, true));
        pics.emplace_back("logo_1000x400", logo(1000, 400, 33, false));
        pics.emplace_back("logo_128", logo(128, 128, 34, true));
        pics.emplace_back("sticker_300", sticker(300, 300));
        pics.emplace_back("doc_grey_1000x1400", document(1000, 1400, true));
        pics.emplace_back("doc_bilevel_1000x1400", document(1000, 1400, false));
        pics.emplace_back("photo_grey_900x600", grey_photo(900, 600));
        pics.emplace_back("screen_rgba_1280x720", raster::convert(screenshot(1280, 720, 7), Mode::RGBA));
        std::vector<Sample> out;
        for (auto& [name, img] : pics) out.push_back({name, raster::encode(img, {.format = "PNG"})});
        if (const char* dir = std::getenv("PINDO_PNG_CORPUS_DIR")) {
            for (const Sample& s : out)
                raster::write_file(std::filesystem::path(dir) / (s.name + ".png"), s.png, raster::WriteMode::Replace);
        }
        return out;
    }();
    return files;
}

// Arguments: level, threads (0 = all).
void BM_OptimizeCorpus(benchmark::State& state) {
    const int level = int(state.range(0));
    const int threads = int(state.range(1));
    const auto& files = corpus();
    const int before_threads = cv::getNumThreads();
    cv::setNumThreads(threads == 0 ? -1 : threads);
    int64_t in = 0, out = 0;
    std::vector<std::string> results(files.size());
    reset_peak();
    const double start = peak_mib();
    for (auto _ : state) {
        in = out = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            results[i] = features::optimize::png_optimizer::optimize_from_memory(files[i].png, level);
            in += int64_t(files[i].png.size());
            out += int64_t(results[i].size());
        }
    }
    cv::setNumThreads(before_threads);
    state.counters["peak_mib"] = peak_mib();
    state.counters["start_mib"] = start;
    state.counters["bytes_in"] = double(in);
    state.counters["bytes_out"] = double(out);
    state.counters["saved_pct"] = 100.0 * double(in - out) / double(in);
    if (const char* dir = std::getenv("PINDO_PNG_CORPUS_DIR"); dir && threads == 0) {
        const std::filesystem::path folder = std::filesystem::path(dir) / "ours" / std::to_string(level);
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < files.size(); ++i)
            raster::write_file(folder / (files[i].name + ".png"), results[i], raster::WriteMode::Replace);
    }
}

// One run of the optimisation page's worker over `files`, as a user starts
// it: the files go through side by side on all cores. Reports the run's peak
// resident memory (peak_mib) and cores_busy, its CPU time over its wall time.
void run_worker(benchmark::State& state, const std::vector<Sample>& files, const std::string& folder_name) {
    const int level = int(state.range(0));
    static QTemporaryDir folder;
    const std::filesystem::path dir = std::filesystem::path(folder.path().toStdString()) / folder_name;
    std::filesystem::create_directories(dir);
    QStringList paths;
    for (const Sample& s : files) {
        const std::filesystem::path p = dir / (s.name + ".png");
        if (!std::filesystem::exists(p)) raster::write_file(p, s.png, raster::WriteMode::Replace);
        paths << QString::fromStdString(p.string());
    }
    double peak = 0, before = 0, busy = 0;
    int written = 0;
    int64_t in = 0, out = 0;
    for (const Sample& s : files) in += int64_t(s.png.size());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir into;
        state.ResumeTiming();
        reset_peak();
        before = peak_mib();
        const double cpu = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        features::optimize::Worker worker(paths, {.out_dir = into.path().toStdString(), .level = level});
        written = 0;
        out = 0;
        QObject::connect(
            &worker, &features::optimize::Worker::one, &worker,
            [&](const QString&, qint64, qint64 after) {
                ++written;
                out += after;
            },
            Qt::DirectConnection);
        worker.start();
        worker.wait();
        busy = (cpu_seconds() - cpu) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, peak_mib());
    }
    if (written != paths.size()) state.SkipWithError("not every file was optimised");
    state.counters["peak_mib"] = peak;
    state.counters["start_mib"] = before;  // held before the run: the corpus and freed memory
    state.counters["cores_busy"] = busy;
    state.counters["bytes_in"] = double(in);
    state.counters["bytes_out"] = double(out);
    state.counters["saved_pct"] = 100.0 * double(in - out) / double(in);
}

void BM_OptimizeRun(benchmark::State& state) { run_worker(state, corpus(), "corpus"); }

// The corpus with real photographs among its files (Debian's mate-backgrounds:
// a tall 1920 x 3172 cut, a 2560 x 1440 cut and a 1200 x 1600 cut, stored as
// the program's ordinary PNG encoder writes them), 27 files as a blogger's
// folder holds them: the photos' long final deflates beside the others' work.
void BM_OptimizeRunWithRealPhotos(benchmark::State& state) {
    const Image* whole = bench_photos::real_photo_or_skip(state);
    if (!whole) return;
    static const std::vector<Sample> files = [&] {
        std::vector<Sample> out;
        const auto cut = [&](const std::string& name, int x, int y, int w, int h) {
            out.push_back({name, raster::encode(raster::crop(*whole, x, y, x + w, y + h), {.format = "PNG"})});
        };
        cut("real_1920x3172", 1800, 0, 1920, 3172);
        for (size_t i = 0; i < corpus().size(); ++i) {
            out.push_back(corpus()[i]);
            if (i == 8) cut("real_2560x1440", 3000, 1500, 2560, 1440);
            if (i == 16) cut("real_1200x1600", 200, 900, 1200, 1600);
        }
        return out;
    }();
    run_worker(state, files, "with_photos");
}
BENCHMARK(BM_OptimizeRunWithRealPhotos)
    ->ArgName("level")
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Every sample its own, alpha included: noise, which no coder shrinks, so
// every stream and result of the optimiser is as large as it gets.
Image rgba_noise(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Image img(w, h, Mode::RGBA);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < 4 * w; ++x) p[x] = uint8_t(rng());
    }
    return img;
}

// One call on a 3-megapixel photo (picture 0) or on 3 megapixels of noise
// (picture 1) with all cores, its peak memory above what the process held
// before (peak_mib) against what the optimiser counts for it (estimate_mib),
// which the page's budget admits files by: peak_vs_estimate must stay at 1 or
// below.
void BM_OptimizeCallPeak(benchmark::State& state) {
    const int level = int(state.range(0));
    static const std::string pngs[2] = {raster::encode(photo(2000, 1500, 41), {.format = "PNG"}),
                                        raster::encode(rgba_noise(2000, 1500, 42), {.format = "PNG"})};
    const std::string& png = pngs[state.range(1)];
    double peak = 0;
    size_t out = 0;
    for (auto _ : state) {
        reset_peak();
        const double before = resident_mib();
        out = features::optimize::png_optimizer::optimize_from_memory(png, level).size();
        peak = std::max(peak, peak_mib() - before);
    }
    const double estimate =
        double(features::optimize::png_optimizer::peak_bytes(2000, 1500, level, cv::getNumThreads())) / double(1 << 20);
    state.counters["peak_mib"] = peak;
    state.counters["estimate_mib"] = estimate;
    state.counters["peak_vs_estimate"] = peak / estimate;
    state.counters["bytes_in"] = double(png.size());
    state.counters["bytes_out"] = double(out);
}
BENCHMARK(BM_OptimizeCallPeak)
    ->ArgNames({"level", "picture"})
    ->ArgsProduct({{2, 4, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A real screenshot: a 1920 x 1080 window of Qt's own widgets (a list, a
// table of Korean file names and figures, tabs, check boxes, a progress bar
// and a button) as the offscreen platform draws it, which the corpus's drawn
// screenshots are not, at level 6 with all cores. cpu_s: the CPU time of the
// call over all threads; vs_zopflipng_cpu and vs_zopflipng_size against
// zopflipng at its defaults on the same file in the same run; lossless = 1
// when the file decodes to the screenshot's pixels.
void BM_OptimizeScreenshot(benchmark::State& state) {
    static const Image shot = widget_screenshot(1920, 1080);
    const std::string png = raster::encode(shot, {.format = "PNG"});
    namespace po = features::optimize::png_optimizer;
    std::string out;
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        out = po::optimize_from_memory(png, po::LEVEL_MAX);
        cpu = cpu_seconds() - start;
    }
    QTemporaryDir dir;
    const std::string in = dir.filePath("shot.png").toStdString(), peer = dir.filePath("zopflipng.png").toStdString();
    std::ofstream(in, std::ios::binary) << png;
    const double before = children_cpu_seconds();
    const bool ran = std::system(("zopflipng -y " + in + " " + peer + " > /dev/null").c_str()) == 0;
    if (ran) {
        state.counters["vs_zopflipng_cpu"] = cpu / (children_cpu_seconds() - before);
        state.counters["vs_zopflipng_size"] = double(out.size()) / double(std::filesystem::file_size(peer));
    }
    state.counters["cpu_s"] = cpu;
    state.counters["bytes_in"] = double(png.size());
    state.counters["bytes_out"] = double(out.size());
    state.counters["lossless"] = raster::pixels_equal(raster::convert(raster::decode(out), Mode::RGB), shot);
}
BENCHMARK(BM_OptimizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(1);

// One real photograph (Debian's mate-backgrounds, a 1920 x 3172 cut of a
// 5640 x 3172 photo, stored as the program's ordinary PNG encoder writes it)
// at level 2, once with every core and once on one thread, beside optipng -o2
// on the same file in the same run. cores_speedup: the one-thread time over
// the all-core time; vs_one_thread_size: the all-core file over the
// one-thread file (at most 1 + a cut's bytes); vs_optipng_time and
// vs_optipng_size against optipng; lossless = 1 when the file decodes to the
// photo's pixels.
void BM_OptimizeRealPhoto(benchmark::State& state) {
    const Image* whole = bench_photos::real_photo_or_skip(state);
    if (!whole) return;
    const Image photo = raster::crop(*whole, 1800, 0, 1800 + 1920, 3172);
    const std::string png = raster::encode(photo, {.format = "PNG"});
    namespace po = features::optimize::png_optimizer;
    const auto timed = [&](std::string& out) {
        const auto start = std::chrono::steady_clock::now();
        out = po::optimize_from_memory(png, po::LEVEL_FAST);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string spread, alone;
    double all_cores = 0, one = 0;
    for (auto _ : state) {
        all_cores = timed(spread);
        const int threads = cv::getNumThreads();
        cv::setNumThreads(1);
        one = timed(alone);
        cv::setNumThreads(threads);
        state.SetIterationTime(all_cores);
    }
    QTemporaryDir dir;
    const std::string in = dir.filePath("photo.png").toStdString(), out = dir.filePath("optipng.png").toStdString();
    std::ofstream(in, std::ios::binary) << png;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = std::system(("optipng -quiet -o2 -out " + out + " " + in).c_str()) == 0;
    const double optipng = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cores_speedup"] = one / all_cores;
    state.counters["vs_one_thread_size"] = double(spread.size()) / double(alone.size());
    if (ran) {
        state.counters["vs_optipng_time"] = all_cores / optipng;
        state.counters["vs_optipng_size"] = double(spread.size()) / double(std::filesystem::file_size(out));
    }
    state.counters["bytes_out"] = double(spread.size());
    state.counters["lossless"] = raster::pixels_equal(raster::convert(raster::decode(spread), Mode::RGB), photo);
}
BENCHMARK(BM_OptimizeRealPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK(BM_OptimizeRun)->ArgName("level")->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_OptimizeCorpus)
    ->ArgNames({"level", "threads"})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({6, 0})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
