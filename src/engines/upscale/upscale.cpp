#include "engines/upscale/upscale.h"
#include "core/paths.h"

#include "download_urls.h"
#include "platform/platform.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/formats.h"
#include "raster/resample.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace engines::upscale {

const char* const FAILED_TEXT =
    "AI 고화질 업스케일을 실행할 수 없습니다.\n"
    "이 기능은 그래픽 카드(GPU)가 필요합니다. 그래픽 드라이버를 최신으로 업데이트해 보세요.\n\n"
    "GPU가 없어도 [AI 고화질] 체크를 끄고 일반 업스케일을 쓰면 이미지를 키울 수 있습니다.";

namespace {

// Path and QString meet here and nowhere else in this file.
QString qpath(const fs::path& p) { return core::paths::to_qstring(p); }
fs::path fspath(const QString& s) { return core::paths::to_path(s); }

// Runs the engine once; false when it could not start, timed out or exited non-zero.
bool run_engine(const fs::path& exe, const QStringList& args, std::chrono::milliseconds timeout,
                const std::stop_token& stop) {
    QProcess p;
    platform::no_console(p);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(qpath(exe), args);
    if (!p.waitForStarted(10'000)) return false;
    QElapsedTimer clock;
    clock.start();
    while (!p.waitForFinished(50)) {
        if (p.state() == QProcess::NotRunning) break;
        if (stop.stop_requested() || clock.elapsed() >= timeout.count()) {
            p.kill();
            p.waitForFinished(-1);
            if (stop.stop_requested()) throw std::runtime_error("cancelled");
            return false;
        }
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

EngineSource default_engine() {
    EngineSource s;
    s.archive.filename = ENGINE_ZIP;
    s.archive.unzip_dir = ENGINE_DIR;
    s.archive.store = core::assets::Store::Data;
    if constexpr (platform::IS_WINDOWS) {
        s.archive.url = PINDO_WAIFU2X_URL;
        s.archive.sha256 = "3f60ba0b26763c602cb75178c2051bf0c46f3cc9d13975a052a902773988a34b";
        s.exe = "waifu2x-ncnn-vulkan.exe";
        s.model = "models-upconv_7_photo";
    } else {
        // The Linux build lacks the photo model, and its default model gives
        // wrong pictures on the CPU: the anime-style model takes its place.
        s.exe = "waifu2x-ncnn-vulkan";
        s.exe_sha256 = "3bb0294e7bb4c9c713abd2f5924aa179eeff17046dad0b673694bd0e753f9990";
        s.model = "models-upconv_7_anime_style_art_rgb";
    }
    return s;
}

std::optional<fs::path> engine_in(const fs::path& folder, const EngineSource& src) {
    auto exe = core::assets::find_in(folder, src.exe);
    if (!exe) return std::nullopt;
    if (!src.exe_sha256.empty()) {
        try {
            if (core::assets::sha256_file(*exe) != src.exe_sha256) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return exe;
}

std::optional<fs::path> engine_in_cache(const EngineSource& src) {
    const auto folder = core::assets::cached(src.archive);
    if (!folder) return std::nullopt;
    // A folder that no checked archive made, and a program without a digest to check, is not run.
    if (src.archive.sha256.empty() && src.exe_sha256.empty()) return std::nullopt;
    return engine_in(*folder, src);
}

namespace {

cv::Mat colour_of(const raster::Image& image) {
    return raster::convert(image, raster::Mode::RGB).mat();
}

double psnr_of(const cv::Mat& a, const cv::Mat& b) {
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
    if (mse == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

double psnr(const raster::Image& a, const raster::Image& b) { return psnr_of(colour_of(a), colour_of(b)); }

double worst_tile_psnr(const raster::Image& out, const raster::Image& input) {
    const int w = input.width(), h = input.height();
    if (w < 1 || h < 1 || out.width() % w != 0 || out.height() % h != 0 || out.width() / w != out.height() / h)
        throw std::invalid_argument("worst_tile_psnr: not an enlargement by a whole factor");
    const cv::Mat back = colour_of(raster::resize(out, w, h, raster::Filter::Box));
    const cv::Mat in = colour_of(input);
    double worst = std::numeric_limits<double>::infinity();
    for (int y = 0; y < h; y += CHECK_TILE)
        for (int x = 0; x < w; x += CHECK_TILE) {
            const cv::Rect tile(x, y, std::min(CHECK_TILE, w - x), std::min(CHECK_TILE, h - y));
            worst = std::min(worst, psnr_of(back(tile), in(tile)));
        }
    return worst;
}

bool software_vulkan_only(const std::string& summary) {
    static const std::regex kind(R"(deviceType\s*=\s*(\w+))");
    int devices = 0, software = 0;
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), kind); it != std::sregex_iterator(); ++it) {
        ++devices;
        if ((*it)[1] == "PHYSICAL_DEVICE_TYPE_CPU") ++software;
    }
    return devices > 0 && software == devices;
}

bool software_vulkan_only() {
    static const bool answer = [] {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("vulkaninfo"));
        if (tool.isEmpty()) return false;
        QProcess p;
        platform::no_console(p);
        p.start(tool, {QStringLiteral("--summary")});
        if (!p.waitForStarted(10'000) || !p.waitForFinished(20'000)) {
            p.kill();
            p.waitForFinished(-1);
            return false;
        }
        return software_vulkan_only(p.readAllStandardOutput().toStdString());
    }();
    return answer;
}

raster::Image upscale(const raster::Image& pil, int scale, const fs::path& exe, int noise, const RunOptions& opts,
                      std::stop_token stop) {
    if (scale < 1) throw std::invalid_argument("upscale: the factor must be at least 1");
    // QTemporaryDir makes a new folder readable by this user only and removes it with everything in it.
    QTemporaryDir tmp(QDir::tempPath() + "/" + TMP_PREFIX + "XXXXXX");
    if (!tmp.isValid()) throw std::runtime_error("upscale: no temporary folder: " + tmp.errorString().toStdString());
    const fs::path dir = fspath(tmp.path());
    const fs::path src = dir / "in.png", dst = dir / "out.png";
    const raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    raster::save(rgba, src, raster::EncodeOptions{.format = raster::formats::codec(raster::formats::Format::Png)});

    QStringList base{"-i", qpath(src), "-o", qpath(dst), "-s", QString::number(scale), "-n", QString::number(noise)};
    const fs::path models = exe.parent_path() / opts.model;
    std::error_code ec;
    if (!opts.model.empty() && fs::is_directory(models, ec)) base << "-m" << qpath(models);

    // A software Vulkan device is slow and damages pictures: its CPU mode serves better there.
    const bool gpu = opts.gpu == GpuUse::Always || (opts.gpu == GpuUse::Probe && !software_vulkan_only());
    const struct {
        QStringList extra;
        std::chrono::milliseconds timeout;
    } attempts[] = {{{}, opts.gpu_timeout}, {{"-g", "-1"}, opts.cpu_timeout}};
    for (const auto& attempt : attempts) {
        if (!gpu && attempt.extra.isEmpty()) continue;
        fs::remove(dst, ec);
        if (!run_engine(exe, base + attempt.extra, attempt.timeout, stop)) continue;
        if (!fs::is_regular_file(dst, ec)) continue;
        raster::Image out = raster::convert(raster::decode_file(dst), raster::Mode::RGBA);
        // A software Vulkan device can exit 0 with a picture of noise: compare it with the input.
        if (out.width() != rgba.width() * scale || out.height() != rgba.height() * scale) continue;
        if (worst_tile_psnr(out, rgba) < opts.min_psnr) continue;
        return out;
    }
    throw std::runtime_error(FAILED_TEXT);
}

raster::Image cpu_upscale(const raster::Image& pil, int scale) {
    if (scale < 1) throw std::invalid_argument("cpu_upscale: the factor must be at least 1");
    const raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    const raster::Image big =
        raster::resize(rgba, rgba.width() * scale, rgba.height() * scale, raster::Filter::Lanczos);
    std::vector<raster::Image> bands = raster::split(big);
    const raster::Image colour = raster::merge(raster::Mode::RGB, {bands[0], bands[1], bands[2]});
    // "More than 2" levels apart: the raster mask's threshold counts from "at least".
    std::vector<raster::Image> sharp = raster::split(raster::unsharp_mask(colour, 2.0, 130, 3));
    sharp.push_back(bands[3]);
    return raster::merge(raster::Mode::RGBA, sharp);
}

}  // namespace engines::upscale
