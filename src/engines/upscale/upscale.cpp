#include "engines/upscale/upscale.h"
#include "core/paths.h"

#include "download_urls.h"
#include "platform/platform.h"
#include "raster/codec.h"
#include "raster/compose.h"
#include "raster/convert.h"
#include "raster/filter.h"
#include "raster/formats.h"
#include "raster/resample.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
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

namespace {

// The program's file in `folder`, if any, and whether it passes its check.
struct Lookup {
    std::optional<fs::path> file;
    bool passes = false;
};

Lookup look_in(const fs::path& folder, const EngineSource& src) {
    Lookup l{core::assets::find_in(folder, src.exe)};
    if (!l.file) return l;
    try {
        l.passes = src.exe_sha256.empty() || core::assets::sha256_file(*l.file) == src.exe_sha256;
    } catch (const std::exception&) {
        // A file that cannot be read is not the program either.
    }
    return l;
}

}  // namespace

std::optional<fs::path> engine_in(const fs::path& folder, const EngineSource& src) {
    const Lookup l = look_in(folder, src);
    return l.passes ? l.file : std::nullopt;
}

bool unexpected_engine_in_cache(const EngineSource& src) {
    const Lookup l = look_in(core::assets::target_of(src.archive), src);
    return l.file && !l.passes;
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

namespace {

// The whole factor by which `out` enlarges `input`; raises otherwise.
int factor_of(const raster::Image& out, const raster::Image& input, const char* what) {
    const int w = input.width(), h = input.height();
    if (w < 1 || h < 1 || out.width() % w != 0 || out.height() % h != 0 || out.width() / w != out.height() / h)
        throw std::invalid_argument(std::string(what) + ": not an enlargement by a whole factor");
    return out.width() / w;
}

// What a picture shows, as the check compares it: R, G and B weighted by
// alpha and, with `alpha`, the alpha as a fourth channel. Hidden colour under
// transparent pixels shows nothing, and an enlargement is free to change it.
cv::Mat shown(const raster::Image& image, bool alpha) {
    if (!alpha) return colour_of(image);
    cv::Mat out = raster::convert(image, raster::Mode::RGBA).mat().clone();
    out.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
    });
    return out;
}

// Whether either picture has transparency the check must look at.
bool any_transparent(const raster::Image& a, const raster::Image& b) {
    return !raster::fully_opaque(a) || !raster::fully_opaque(b);
}

// How far along the line from one colour through another, as a multiple of
// the step between them, an enlargement may go (see worst_tile_stray_pixels).
constexpr double OVERSHOOT = 3.0;

// The largest t <= OVERSHOOT at which a + t (b - a) is still a colour, at least 1.
double reach(const cv::Vec4d& a, const cv::Vec4d& b) {
    double t = OVERSHOOT;
    for (int c = 0; c < 4; ++c) {
        const double d = b[c] - a[c];
        if (d > 0) t = std::min(t, (255.0 - a[c]) / d);
        if (d < 0) t = std::min(t, -a[c] / d);
    }
    return std::max(t, 1.0);
}

// The squared distance of `p` from the colours a + t (b - a), 0 <= t <= reach(a, b).
double ray_distance2(const cv::Vec4d& p, const cv::Vec4d& a, const cv::Vec4d& b) {
    const cv::Vec4d d = b - a;
    const double length2 = d.dot(d);
    const double t = length2 > 0 ? std::clamp((p - a).dot(d) / length2, 0.0, reach(a, b)) : 0.0;
    const cv::Vec4d q = a + t * d - p;
    return q.dot(q);
}

cv::Vec4d vec4(const cv::Mat& m, int y, int x) {
    if (m.channels() == 4) return cv::Vec4d(m.at<cv::Vec4b>(y, x));
    const cv::Vec3b& p = m.at<cv::Vec3b>(y, x);
    return {double(p[0]), double(p[1]), double(p[2]), 0.0};
}

}  // namespace

double worst_tile_psnr(const raster::Image& out, const raster::Image& input) {
    factor_of(out, input, "worst_tile_psnr");
    const int w = input.width(), h = input.height();
    const bool alpha = any_transparent(out, input);
    // The box shrink averages colour weighted by alpha, as what shows is compared.
    const cv::Mat back = shown(raster::resize(out, w, h, raster::Filter::Box), alpha);
    const cv::Mat in = shown(input, alpha);
    double worst = std::numeric_limits<double>::infinity();
    for (int y = 0; y < h; y += CHECK_TILE)
        for (int x = 0; x < w; x += CHECK_TILE) {
            const cv::Rect tile(x, y, std::min(CHECK_TILE, w - x), std::min(CHECK_TILE, h - y));
            worst = std::min(worst, psnr_of(back(tile), in(tile)));
        }
    return worst;
}

int worst_tile_stray_pixels(const raster::Image& out, const raster::Image& input) {
    const int s = factor_of(out, input, "worst_tile_stray_pixels");
    const int w = input.width(), h = input.height();
    const bool alpha = any_transparent(out, input);
    const cv::Mat in = shown(input, alpha), big = shown(out, alpha);
    const int tiles_x = (w + CHECK_TILE - 1) / CHECK_TILE;
    std::vector<int> counts(size_t(tiles_x) * size_t((h + CHECK_TILE - 1) / CHECK_TILE), 0);
    const double limit2 = STRAY_LEVELS * STRAY_LEVELS;
    // The input pixel nearest to the centre of output pixel `i` along one axis.
    const auto nearest = [s](int i, int size) {
        return std::clamp(int(std::floor((i + 0.5) / s)), 0, size - 1);
    };
    std::array<cv::Vec4d, 9> around;
    for (int y = 0; y < big.rows; ++y) {
        const int cy = nearest(y, h);
        for (int x = 0; x < big.cols; ++x) {
            const int cx = nearest(x, w);
            const cv::Vec4d p = vec4(big, y, x);
            bool near = false;
            size_t n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const cv::Vec4d c = vec4(in, std::clamp(cy + dy, 0, h - 1), std::clamp(cx + dx, 0, w - 1));
                    const cv::Vec4d d = p - c;
                    near = near || d.dot(d) <= limit2;
                    around[n++] = c;
                }
            // Most pixels lie near one of the colours around them; only the rest
            // are measured against the lines through those colours, both ways.
            for (size_t i = 0; i < around.size() && !near; ++i)
                for (size_t j = 0; j < around.size() && !near; ++j)
                    near = i != j && ray_distance2(p, around[i], around[j]) <= limit2;
            if (!near) ++counts[size_t(cy / CHECK_TILE) * size_t(tiles_x) + size_t(cx / CHECK_TILE)];
        }
    }
    return *std::max_element(counts.begin(), counts.end());
}

bool software_vulkan_only(const std::string& summary) {
    static const std::regex kind(R"(deviceType\s*=\s*(\w+))");
    int devices = 0, software = 0;
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), kind); it != std::sregex_iterator(); ++it) {
        ++devices;
        if ((*it)[1] == "PHYSICAL_DEVICE_TYPE_CPU") ++software;
    }
    return software == devices;
}

std::optional<std::string> detail::vulkan_summary(const fs::path& tool, std::chrono::milliseconds wait) {
    QProcess p;
    platform::no_console(p);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(qpath(tool), {QStringLiteral("--summary")});
    if (!p.waitForStarted(10'000)) return std::nullopt;
    if (!p.waitForFinished(int(wait.count()))) {
        p.kill();
        p.waitForFinished(-1);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput().toStdString();
}

bool software_vulkan_only() {
    // Without an answer nothing says a real GPU is there, and the GPU run on a
    // software device is slow and damages pictures: the CPU run is the safe guess.
    static const bool answer = [] {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("vulkaninfo"));
        if (tool.isEmpty()) return true;
        const std::optional<std::string> summary = detail::vulkan_summary(fspath(tool), std::chrono::seconds(20));
        return !summary || software_vulkan_only(*summary);
    }();
    return answer;
}

namespace {

std::atomic<bool> g_gpu_failed{false};

// Whether `out` is the engine's faithful enlargement of `input` by `scale`.
bool acceptable(const raster::Image& out, const raster::Image& input, int scale, const RunOptions& opts) {
    // A software Vulkan device can exit 0 with a picture of noise or with speckles: compare it with the input.
    if (out.width() != input.width() * scale || out.height() != input.height() * scale) return false;
    return worst_tile_psnr(out, input) >= opts.min_psnr && worst_tile_stray_pixels(out, input) <= opts.max_stray_pixels;
}

}  // namespace

bool gpu_run_failed_here() { return g_gpu_failed.load(); }

raster::Image upscale(const raster::Image& pil, int scale, const fs::path& exe, int noise, const RunOptions& opts,
                      std::stop_token stop, GpuRun* gpu_run) {
    if (scale < 1) throw std::invalid_argument("upscale: the factor must be at least 1");
    if (gpu_run) *gpu_run = GpuRun::NotTried;
    // QTemporaryDir makes a new folder readable by this user only and removes it with everything in it.
    QTemporaryDir tmp(QDir::tempPath() + "/" + TMP_PREFIX + "XXXXXX");
    if (!tmp.isValid()) throw std::runtime_error("upscale: no temporary folder: " + tmp.errorString().toStdString());
    const fs::path dir = fspath(tmp.path());
    const fs::path src = dir / "in.png", dst = dir / "out.png";
    // The engine is built to enlarge three channels, and its CPU mode crashes
    // on four-channel pictures of a few hundred pixels: it always gets RGB
    // (grey as RGB), and transparency is enlarged here and joined to its colour.
    // A colour key or a transparent palette entry is alpha from here on.
    const raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    const int out_w = rgba.width() * scale, out_h = rgba.height() * scale;
    const std::optional<raster::Image> alpha =
        raster::fully_opaque(rgba)
            ? std::nullopt
            : std::optional(raster::resize(raster::alpha_band(rgba), out_w, out_h, raster::Filter::Lanczos));
    // The engine reaches across edges: the colour stored under clear pixels
    // (black under white text, white round black lines) would rim the edges
    // it enlarges, so it sees the colour of the nearest visible pixels there.
    raster::save(raster::convert(raster::fill_hidden(rgba), raster::Mode::RGB), src,
                 raster::EncodeOptions{.format = raster::formats::codec(raster::formats::Format::Png)});

    QStringList base{"-i", qpath(src), "-o", qpath(dst), "-s", QString::number(scale), "-n", QString::number(noise)};
    const fs::path models = exe.parent_path() / opts.model;
    std::error_code ec;
    if (!opts.model.empty() && fs::is_directory(models, ec)) base << "-m" << qpath(models);

    // A software Vulkan device is slow and damages pictures, and a GPU run that
    // failed once fails again: the CPU mode serves better there.
    const bool gpu = opts.gpu == GpuUse::Always ||
                     (opts.gpu == GpuUse::Probe && !gpu_run_failed_here() && !software_vulkan_only());
    const struct {
        bool on_gpu;
        QStringList extra;
        std::chrono::milliseconds timeout;
    } attempts[] = {{true, {}, opts.gpu_timeout}, {false, {"-g", "-1"}, opts.cpu_timeout}};
    for (const auto& attempt : attempts) {
        if (attempt.on_gpu && !gpu) continue;
        fs::remove(dst, ec);
        std::optional<raster::Image> out;
        if (run_engine(exe, base + attempt.extra, attempt.timeout, stop) && fs::is_regular_file(dst, ec)) {
            try {
                const raster::Image colour = raster::convert(raster::decode_file(dst), raster::Mode::RGB);
                // A picture of another size is a failed run, and has no place for the alpha.
                if (colour.width() == out_w && colour.height() == out_h)
                    out = alpha ? raster::with_alpha(colour, *alpha) : raster::convert(colour, raster::Mode::RGBA);
            } catch (const raster::Error&) {
                // A file that does not decode is a failed run like any other.
            }
            if (out && !acceptable(*out, rgba, scale, opts)) out.reset();
        }
        if (attempt.on_gpu) {
            if (!out) g_gpu_failed = true;
            if (gpu_run) *gpu_run = out ? GpuRun::Produced : GpuRun::Failed;
        }
        if (out) {
            // The engine writes numbers in the colour space it was given, without saying which.
            out->info() = rgba.info();
            return *out;
        }
    }
    throw std::runtime_error(FAILED_TEXT);
}

raster::Image cpu_upscale(const raster::Image& pil, int scale) {
    if (scale < 1) throw std::invalid_argument("cpu_upscale: the factor must be at least 1");
    const raster::Image rgba = raster::convert(pil, raster::Mode::RGBA);
    // The mask's blur reaches across edges: under clear pixels it sees the
    // colour beside them, not the black the resampling leaves there.
    const raster::Image big = raster::fill_hidden(
        raster::resize(rgba, rgba.width() * scale, rgba.height() * scale, raster::Filter::Lanczos));
    std::vector<raster::Image> bands = raster::split(big);
    const raster::Image colour = raster::merge(raster::Mode::RGB, {bands[0], bands[1], bands[2]});
    // "More than 2" levels apart: the raster mask's threshold counts from "at least".
    std::vector<raster::Image> sharp = raster::split(raster::unsharp_mask(colour, 2.0, 130, 3));
    sharp.push_back(bands[3]);
    raster::Image out = raster::merge(raster::Mode::RGBA, sharp);
    out.info() = rgba.info();  // larger, in the same colour space
    return out;
}

}  // namespace engines::upscale
