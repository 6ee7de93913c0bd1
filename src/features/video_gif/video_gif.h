// Video to GIF without any widget: where ffmpeg is, the size presets and
// layouts, the ffmpeg argument list of one video, the GIF's file name, the
// watermark picture, and the two worker threads (ffmpeg conversions and yt-dlp
// link downloads). Child programs are always started with an argument list,
// never through a shell, and without a console window.
#pragma once

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/labels.h"
#include "save/processing.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace features::video_gif {

// Most videos in one batch.
inline constexpr int MAX_VIDEOS = 5;

// What counts as a video file: lower-case extensions with the dot.
extern const core::image_kinds::ExtensionSet& VIDEO_EXT;

// The size presets in picker order: the GIF's frame rate, the most colours
// of its palette and the frame's long side in pixels. Medium is the default.
enum class GifSize { Small, Medium, Large };
struct SizePreset {
    GifSize id;
    std::string_view label;
    int fps = 12;
    int colors = 128;
    int base = 480;
};
inline constexpr std::array<SizePreset, 3> GIF_SIZES = {{
    {GifSize::Small, "작음", 10, 64, 360},
    {GifSize::Medium, "중간 (권장)", 12, 128, 480},
    {GifSize::Large, "큼", 15, 200, 640},
}};

// The frame layouts in picker order; the first is the default. Original
// keeps the video's aspect ratio.
enum class GifLayout { Portrait, Landscape, Square, Original };
using LayoutKind = core::labels::Labelled<GifLayout>;
inline constexpr std::array<LayoutKind, 4> GIF_LAYOUTS = {{
    {GifLayout::Portrait, "세로 (9:16)"},
    {GifLayout::Landscape, "가로 (16:9)"},
    {GifLayout::Square, "정사각 (1:1)"},
    {GifLayout::Original, "원본"},
}};

// The ffmpeg executable: "tools" beside the packaged program, "tools" among the
// resources, the search path, and on Windows C:\ffmpeg\bin. Empty when none.
QString find_ffmpeg();

// The complete argument list of one video, the ffmpeg path first. `wm_path`
// is used only when it names an existing regular file.
QStringList build_command(const QString& ffmpeg, const QString& src, const QString& out, double start, double duration,
                          GifSize size, GifLayout layout, const QString& wm_path = {}, int wm_width = 160,
                          save::processing::WmPosition wm_pos = save::processing::WmPosition::BottomRight,
                          int wm_margin = 16);

// A free GIF path in `folder` for video `index` (from 1) of `total`: the
// video's cleaned name, numbered when the batch has more than one video.
QString output_path(const QString& folder, const QString& src, int index, int total);

// The picture file for the watermark field: an existing file's path as it
// is (trimmed), else the text drawn into "wm_text.png" in `tmp_dir`. Empty
// when the field is blank or the picture cannot be made.
QString resolve_watermark(const QString& value, const QString& tmp_dir);

// The folders under the system's temporary folder where text watermarks and
// downloaded videos go.
QString watermark_dir();
QString download_root();

// One ffmpeg run of a conversion batch.
struct GifJob {
    QStringList cmd;  // program first
    QString name;     // the video's file name, for the progress and failure texts
    QString out;      // the GIF the command writes
    QString src;      // the video the command reads (empty: not checked before the run)
};

// Runs the jobs of one batch one after another on its own thread. Before each
// job it emits progress; a job whose video is not a regular file (a pipe or a
// device under a video's name, where ffmpeg would wait for ever) fails without
// running. At the end done(number of GIFs made, one line per failed video),
// once, even when the run is cancelled (the running ffmpeg is ended and the
// remaining jobs skipped) or fails. It is made without a Qt parent and started
// by the caller. `drawn_watermark`, the picture resolve_watermark drew for
// this run (empty when none), is removed when the run has ended, however it
// ended.
class GifWorker : public core::jobs::Job {
    Q_OBJECT
public:
    GifWorker(QString ffmpeg, std::vector<GifJob> jobs, QString drawn_watermark = {});

signals:
    void progress(const QString& text);
    void done(int ok, const QStringList& fails);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    QString _ffmpeg;
    std::vector<GifJob> _jobs;
    QString _drawn_watermark;
    int _ok = 0;
    QStringList _fails;
};

// Downloads one video from a page link with yt-dlp into a new private folder
// under download_root(), then emits done once: the file's path and an empty
// error, or an empty path and the error text. Cancelling ends a running
// yt-dlp (the program is quitting); done still comes once. A download that
// gives no video removes its folder with whatever yt-dlp left in it, and
// download_root() when that is left empty.
class DownloadWorker : public core::jobs::Job {
    Q_OBJECT
public:
    DownloadWorker(QString url, QString ffmpeg);

signals:
    void done(const QString& path, const QString& err);

protected:
    void work(const core::jobs::StopToken& stop) override;

private:
    QString _url;
    QString _ffmpeg;
    QString _path;
    QString _err;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The fixed frame (width, height) of a layout for a long side of `base`, or
// nothing for Original (the video keeps its aspect ratio).
std::optional<std::pair<int, int>> target_dims(int base, GifLayout layout);
// The x:y argument of ffmpeg's overlay filter for a watermark position.
QString overlay_expr(save::processing::WmPosition position, int margin);
// True when `path` is a file directly inside one download's own folder under
// download_root(): only such files are ever deleted as downloaded copies.
bool is_download_copy(const QString& path);
// Removes download_root() when nothing is left in it, once a download's own
// folder has gone. Only an empty folder is ever removed (as rmdir does), so a
// download that has made its folder there meanwhile keeps both.
void remove_empty_download_root();
// Removes a picture resolve_watermark drew, and its folder when that is left
// empty. Only a file named "wm_text.png" is ever removed.
void remove_drawn_watermark(const QString& path);
// True when the path's file-name extension is one of VIDEO_EXT.
bool is_video(const QString& path);
// One line for the user out of yt-dlp's error text.
QString short_err(const QString& msg);

}  // namespace detail

}  // namespace features::video_gif
