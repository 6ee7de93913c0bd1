#include "features/video_gif/video_gif.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/resources.h"
#include "platform/platform.h"
#include "raster/codec.h"
#include "raster/formats.h"
#include "save/processing.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_resize.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace features::video_gif {

namespace {

// A failure the work threw, as the page shows it: a reason the program wrote
// in Korean as it is, anything else (a library's English) as the Korean sentence.
QString for_user(const QString& why) {
    return core::errors::has_hangul(why) ? why : core::errors::user_text(core::errors::Kind::Internal);
}

}  // namespace

using core::paths::to_path;
using core::paths::to_path_utf8;

const core::image_kinds::ExtensionSet& VIDEO_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Video);

namespace {

const SizePreset& preset(GifSize size) {
    for (const SizePreset& p : GIF_SIZES)
        if (p.id == size) return p;
    return GIF_SIZES[1];
}

// Seconds as the shortest decimal that reads back as the same value, always
// with a fractional part (5 -> "5.0", 2.5 -> "2.5").
QString seconds_text(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".ni") == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

// How one child program ended.
struct ChildRun {
    bool started = false;
    bool ok = false;      // exited normally with code 0
    QString error;        // why it could not start, or how it ended badly
    QByteArray err_text;  // its standard error, when asked for
};

// Runs `cmd` (program first) to its end without a shell or console window;
// standard input and output go nowhere, standard error too unless kept.
// A stop request kills the program.
ChildRun run_child(const QStringList& cmd, const core::jobs::StopToken& stop, bool keep_stderr) {
    ChildRun r;
    QProcess p;
    p.setProgram(cmd.value(0));
    p.setArguments(cmd.mid(1));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!keep_stderr) p.setStandardErrorFile(QProcess::nullDevice());
    platform::no_console(p);
    p.start();
    if (!p.waitForStarted(-1)) {
        r.error = p.errorString();
        return r;
    }
    r.started = true;
    bool stopped = false;
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning) break;
        if (stop.stop_requested()) {
            p.kill();
            p.waitForFinished(-1);
            stopped = true;
            break;
        }
    }
    if (keep_stderr) r.err_text = p.readAllStandardError();
    r.ok = !stopped && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok)
        r.error =
            p.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(p.exitCode()) : p.errorString();
    return r;
}

}  // namespace

QString find_ffmpeg() {
    const QString exe = platform::executable_file_name(QStringLiteral("ffmpeg"));
    QStringList candidates;
    if (core::resources::is_frozen())
        candidates << QFileInfo(platform::executable_path()).absolutePath() + QStringLiteral("/tools/") + exe;
    candidates << core::resources::resource_path(QStringLiteral("tools") + QDir::separator() + exe);
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) return c;
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!on_path.isEmpty()) return on_path;
    const QString fixed = platform::fixed_ffmpeg_path();
    if (!fixed.isEmpty() && QFileInfo(fixed).isFile()) return fixed;
    return {};
}

std::optional<std::pair<int, int>> detail::target_dims(int base, GifLayout layout) {
    const int side = base / 16 * 9 / 2 * 2;
    switch (layout) {
    case GifLayout::Portrait: return std::pair{side, base};
    case GifLayout::Landscape: return std::pair{base, side};
    case GifLayout::Square: return std::pair{base, base};
    case GifLayout::Original: break;
    }
    return std::nullopt;
}

QString detail::overlay_expr(save::processing::WmPosition position, int margin) {
    // The same anchors as the still-picture watermark: the first letter places
    // x, the second y; an edge letter sits `margin` from that edge.
    const std::string_view anchor = save::processing::wm_anchor(position);
    const QString m = QString::number(margin);
    const auto axis = [&m](char letter, char start, char end, const QString& area, const QString& item) {
        if (letter == start) return m;
        if (letter == end) return area + '-' + item + '-' + m;
        return '(' + area + '-' + item + ")/2";
    };
    return axis(anchor[0], 'l', 'r', "W", "w") + ':' + axis(anchor[1], 't', 'b', "H", "h");
}

QStringList build_command(const QString& ffmpeg, const QString& src, const QString& out, double start, double duration,
                          GifSize size, GifLayout layout, const QString& wm_path, int wm_width,
                          save::processing::WmPosition wm_pos, int wm_margin) {
    const SizePreset& p = preset(size);
    const QString fps = QString::number(p.fps);
    QString vf;
    if (const auto dims = detail::target_dims(p.base, layout)) {
        const QString wh = QString::number(dims->first) + ':' + QString::number(dims->second);
        vf = "fps=" + fps + ",scale=" + wh + ":force_original_aspect_ratio=increase,crop=" + wh;
    } else {
        const QString b = QString::number(p.base);
        vf = "fps=" + fps + ",scale='if(gt(iw,ih)," + b + ",-2)':'if(gt(iw,ih),-2," + b + ")'";
    }
    QStringList cmd{ffmpeg, "-y", "-ss", seconds_text(start), "-t", seconds_text(duration), "-i", src};
    const QString colors = QString::number(p.colors);
    QString fc;
    if (core::paths::is_file(wm_path)) {
        cmd << "-i" << wm_path;
        fc = "[1:v]scale=" + QString::number(wm_width) + ":-1[wm];[0:v]" + vf +
             "[base];[base][wm]overlay=" + detail::overlay_expr(wm_pos, wm_margin) +
             "[ov];[ov]split[a][b];[a]palettegen=max_colors=" + colors + "[p];[b][p]paletteuse=dither=sierra2_4a";
    } else {
        fc =
            "[0:v]" + vf + ",split[a][b];[a]palettegen=max_colors=" + colors + "[p];[b][p]paletteuse=dither=sierra2_4a";
    }
    cmd << "-filter_complex" << fc << out;
    return cmd;
}

bool detail::is_video(const QString& path) {
    return VIDEO_EXT.contains(core::paths::extension_of(core::paths::to_path(path)));
}

QString output_path(const QString& folder, const QString& src, int index, int total) {
    // The source name's own bytes, whatever their code page.
    std::string name = core::paths::to_utf8(core::paths::to_path(core::paths::file_name_of(src)));
    name.resize(name.size() - core::paths::extension_of(core::paths::to_path_utf8(name)).size());
    const std::string stem = toolkit::imaging::sanitize(name);
    const std::string mark = total > 1 ? "_" + QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0')).toStdString() : "";
    return core::paths::to_qstring(toolkit::imaging::available_path(core::paths::to_path(folder), stem, ".gif", mark));
}

QString resolve_watermark(const QString& value, const QString& tmp_dir) {
    const QString text = value.trimmed();
    if (text.isEmpty()) return {};
    if (core::paths::is_file(text)) return text;
    try {
        const std::optional<raster::Image> tile = save::processing::text_to_watermark(text.toStdString(), 64);
        if (!tile) return {};
        // A folder of this user alone, so nobody can put a link where the
        // picture is written; the rename of the write replaces a link, never
        // what it points to.
        if (!platform::make_private_dir(tmp_dir).isEmpty()) return {};
        const QString path = tmp_dir + QStringLiteral("/wm_text.png");
        raster::save(*tile, to_path(path), {.format = raster::formats::codec(raster::formats::Format::Png)},
                     raster::WriteMode::Replace);
        return path;
    } catch (const raster::Error&) {
        return {};
    }
}

QString watermark_dir() { return QDir::tempPath() + QStringLiteral("/Tolvi-Pindo-wm"); }

QString download_root() { return QDir::tempPath() + QStringLiteral("/Tolvi-Pindo-dl"); }

bool detail::is_download_copy(const QString& path) {
    const fs::path p = to_path(path).lexically_normal();
    const fs::path root = to_path(download_root()).lexically_normal();
    if (p.filename().empty() || p.parent_path().parent_path() != root) return false;
    std::error_code ec;
    return !fs::is_symlink(root, ec) && !fs::is_symlink(p.parent_path(), ec);
}

void detail::remove_empty_download_root() {
    std::error_code ec;
    const fs::path root = to_path(download_root());
    // Removing a folder that holds anything fails, so a download whose folder
    // is already there keeps it; a link standing in its place is left alone.
    if (fs::is_directory(fs::symlink_status(root, ec))) fs::remove(root, ec);
}

void detail::remove_drawn_watermark(const QString& path) {
    const fs::path file = to_path(path);
    if (path.isEmpty() || file.filename() != "wm_text.png") return;
    std::error_code ec;
    fs::remove(file, ec);
    // The folder is shared by every run: it goes only when nothing else is in it.
    fs::remove(file.parent_path(), ec);
}

GifWorker::GifWorker(QString ffmpeg, std::vector<GifJob> jobs, QString drawn_watermark)
    : _ffmpeg(std::move(ffmpeg)), _jobs(std::move(jobs)), _drawn_watermark(std::move(drawn_watermark)) {
    connect(
        this, &Job::step, this, [this](int, int, const QString& text) { emit progress(text); }, Qt::DirectConnection);
    connect(
        this, &Job::completed, this, [this]() { emit done(_ok, _fails); }, Qt::DirectConnection);
    connect(
        this, &Job::failed, this, [this](const QString& why) { emit done(_ok, _fails << for_user(why)); },
        Qt::DirectConnection);
}

namespace {

// ffmpeg is handed its file as text, which it gets in UTF-8: the temporary
// name shows a stem that is not UTF-8 with U+FFFD, and only the move gives the
// GIF its own bytes.
QString _part_path(const QString& out) {
    const fs::path target = to_path(out);
    const QString name = QStringLiteral(".%1.%2.part.gif")
                             .arg(core::paths::shown(target.stem()), QUuid::createUuid().toString(QUuid::Id128));
    return core::paths::to_qstring(target.parent_path() / to_path(name));
}

// ffmpeg takes its files' names as UTF-8 text: a file whose name is not UTF-8
// is handed to it as a link of a plain name in a private folder of the run,
// which goes with the run (the links only, never what they point to).
class PlainNames {
public:
    QStringList of(QStringList cmd) {
        for (QString& arg : cmd) {
            if (core::paths::shown(arg) == arg || !core::paths::is_file(arg)) continue;
            if (!_dir) _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Tolvi-Pindo-in-XXXXXX"));
            if (!_dir->isValid()) continue;
            std::error_code ec;
            const fs::path target = fs::absolute(to_path(arg), ec);
            const fs::path link = to_path(_dir->path()) / ("input" + std::to_string(++_count));
            if (!ec) fs::create_symlink(target, link, ec);
            if (!ec) arg = core::paths::to_qstring(link);
        }
        return cmd;
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    int _count = 0;
};

// Whether the video is a regular file, as the picture doors require, or
// missing (ffmpeg then says so at once).
bool regular_or_missing(const QString& video) {
    try {
        raster::require_regular_file(to_path(video));
        return true;
    } catch (const raster::Error&) {
        return false;
    }
}

bool _land(const QString& part, const QString& out) {
    std::filesystem::path target = to_path(out);
    const std::filesystem::path folder = target.parent_path();
    const std::string stem = core::paths::to_utf8(target.stem());
    // Each lost race means another file took the name: ask for the next free one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
            raster::move_new(to_path(part), target);
            return true;
        } catch (const raster::FileExists&) {
            target = toolkit::imaging::available_path(folder, stem, ".gif");
        } catch (const raster::Error&) {
            return false;
        }
    }
    return false;
}

}  // namespace

void GifWorker::work(const core::jobs::StopToken& stop) {
    _ok = 0;
    _fails.clear();
    // The drawn watermark is this run's alone: it goes when the run ends,
    // whether it finished, failed or was stopped.
    struct DropWatermark {
        const QString& path;
        ~DropWatermark() { detail::remove_drawn_watermark(path); }
    } drop{_drawn_watermark};
    PlainNames plain;
    const int n = int(_jobs.size());
    for (int i = 0; i < n && !stop.stop_requested(); ++i) {
        const GifJob& job = _jobs[size_t(i)];
        report(i, n, QStringLiteral("변환 중... %1/%2  %3").arg(i + 1).arg(n).arg(job.name));
        // ffmpeg writes into a temporary sibling of the GIF, which is moved onto
        // a free name only once it is complete: a failed or stopped run leaves
        // no half-written GIF, and a file that appeared under the name in the
        // meantime is never overwritten (the GIF takes the next free name).
        if (!job.src.isEmpty() && !regular_or_missing(job.src)) {
            _fails << job.name + QStringLiteral(" — 변환 실패");
            continue;
        }
        QStringList cmd = plain.of(job.cmd);
        const bool ours = !job.out.isEmpty() && !cmd.isEmpty() && cmd.back() == job.out;
        const QString part = ours ? _part_path(job.out) : job.out;
        if (ours) cmd.back() = part;
        const ChildRun r = run_child(cmd, stop, false);
        bool made = r.started && r.ok && core::paths::is_file(part);
        if (made && ours) made = _land(part, job.out);
        if (ours) {
            std::error_code ec;
            fs::remove(to_path(part), ec);
        }
        if (!r.started)
            _fails << job.name + QStringLiteral(" — 변환 프로그램(ffmpeg)을 실행하지 못했습니다");
        else if (made)
            ++_ok;
        else
            _fails << job.name + QStringLiteral(" — 변환 실패");
    }
}

QString detail::short_err(const QString& msg) {
    struct Keyword {
        const char* text;
        bool whole_word;  // must not stand inside a longer word
    };
    struct Group {
        std::vector<Keyword> words;
        const char* result;
    };
    // "age" (age-restricted videos) is a word of its own here: inside
    // "webpage", "message" or "image" it says nothing about access.
    static const std::vector<Group> groups = {
        {{{"login", false},
          {"log in", false},
          {"sign in", false},
          {"private", false},
          {"cookies", false},
          {"age", true}},
         "비공개이거나 로그인이 필요한 영상은 가져올 수 없습니다."},
        {{{"unsupported url", false}, {"no video", false}, {"not a valid url", false}, {"unable to extract", false}},
         "지원하지 않는 링크이거나 영상을 찾을 수 없습니다."},
        // The last three are how a failed name look-up reads (no network, no DNS).
        {{{"network", false},
          {"timed out", false},
          {"connection", false},
          {"failed to resolve", false},
          {"temporary failure in name resolution", false},
          {"name or service not known", false}},
         "네트워크 오류로 다운로드하지 못했습니다. 잠시 후 다시 시도해 주세요."},
    };
    const QString low = msg.toLower();
    auto has = [&](const Keyword& k) {
        const QString word = QString::fromUtf8(k.text);
        for (qsizetype at = low.indexOf(word); at >= 0; at = low.indexOf(word, at + 1)) {
            if (!k.whole_word) return true;
            const qsizetype end = at + word.size();
            const bool letter_before = at > 0 && low[at - 1].isLetter();
            const bool letter_after = end < low.size() && low[end].isLetter();
            if (!letter_before && !letter_after) return true;
        }
        return false;
    };
    for (const Group& g : groups)
        for (const Keyword& k : g.words)
            if (has(k)) return QString::fromUtf8(g.result);
    QString s = msg;
    s.remove(QStringLiteral("ERROR:"), Qt::CaseSensitive);
    s = s.trimmed();
    // yt-dlp's own English says nothing to the user; a reason in Korean (the
    // program's own) is kept.
    if (!s.isEmpty() && !core::errors::has_hangul(s))
        return QStringLiteral("영상을 받지 못했습니다. 링크를 확인한 뒤 다시 시도해 주세요.");
    const QList<uint> points = s.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                             qMin<qsizetype>(points.size(), 180));
}

DownloadWorker::DownloadWorker(QString url, QString ffmpeg) : _url(std::move(url)), _ffmpeg(std::move(ffmpeg)) {
    connect(
        this, &Job::completed, this, [this]() { emit done(_path, _err); }, Qt::DirectConnection);
    connect(
        this, &Job::failed, this, [this](const QString& why) { emit done({}, for_user(why)); }, Qt::DirectConnection);
}

void DownloadWorker::work(const core::jobs::StopToken& stop) {
    _path.clear();
    _err.clear();
    const QString ytdlp = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    if (ytdlp.isEmpty()) {
        _err = QStringLiteral("다운로드 모듈(yt-dlp)이 포함되어 있지 않습니다.");
        return;
    }
    const QString root = download_root();
    const QString folder = root + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // Whatever ends this download without a video (a failure, a stop, a
    // throw) takes its folder and yt-dlp's leftovers with it, and the shared
    // folder above when no other download has anything in it.
    struct DropFolder {
        const QString& folder;
        const QString& path;
        ~DropFolder() {
            if (!path.isEmpty()) return;
            std::error_code ec;
            fs::remove_all(to_path(folder), ec);
            detail::remove_empty_download_root();
        }
    } drop{folder, _path};
    // The shared folder is checked as well as this download's own, so that
    // nobody else's folder or link can stand in for either. It is checked
    // once more after: another download's end may have removed it while it
    // was empty, and making the folder then made it anew.
    QString err = platform::make_private_dir(root);
    if (err.isEmpty()) err = platform::make_private_dir(folder);
    if (err.isEmpty()) err = platform::make_private_dir(root);
    if (!err.isEmpty()) {
        _err = err;
        return;
    }
    // yt-dlp reads "%" in the template as a field: the folder's own are doubled.
    QString tmpl = QDir::toNativeSeparators(folder + '/');
    tmpl.replace('%', QStringLiteral("%%"));
    tmpl += QStringLiteral("%(id)s.%(ext)s");
    // No configuration file may add options of its own.
    QStringList cmd{ytdlp,     "--ignore-config", "--output",      tmpl,           "--format", "best[ext=mp4]/best",
                    "--quiet", "--no-warnings",   "--no-playlist", "--no-progress"};
    if (!_ffmpeg.isEmpty() && QFileInfo(_ffmpeg).isFile())
        cmd << "--ffmpeg-location" << QDir::toNativeSeparators(QFileInfo(_ffmpeg).absolutePath());
    cmd << "--" << _url;

    const ChildRun r = run_child(cmd, stop, true);
    if (!r.ok) {
        QString text;
        if (r.started) {
            const QString out = QString::fromUtf8(r.err_text);
            QStringList errors;
            for (const QString& line : out.split('\n'))
                if (line.startsWith(QStringLiteral("ERROR:"))) errors << line.trimmed();
            text = errors.isEmpty() ? out.trimmed() : errors.join('\n');
        }
        if (text.isEmpty()) text = QStringLiteral("yt-dlp: ") + r.error;
        _err = detail::short_err(text);
        return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(to_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = core::paths::to_qstring(it->path().filename());
        if (detail::is_video(name)) {
            _path = folder + '/' + name;
            return;
        }
    }
    _err = QStringLiteral("다운로드된 영상을 찾을 수 없습니다.");
}

}  // namespace features::video_gif
