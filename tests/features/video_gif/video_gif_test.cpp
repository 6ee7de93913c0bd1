/*
 * These tests check how a video clip or link becomes a GIF. The pure helpers (sizes, overlay
 * positions, command lines, output names, short error texts) are compared with fixed values. The
 * two workers run on their own threads against real programs, made clips and a local HTTP folder.
 * run_jobs and download start a worker, wait for its thread to end and turn its signals into plain
 * values to compare. Tests that write files do so under a temporary home, and the download tests
 * also point TMPDIR there, so the shared download folder lands inside it.
 */
#include "features/video_gif/video_gif.h"
#include "raster/file_io.h"

#include "raster/codec.h"
#include "support/gui_util.h"
#include "support/media_fixture.h"
#include "support/test_util.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>

using namespace features::video_gif;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The worker's done arguments after it has run to its end.
struct Outcome {
    QStringList progress;
    // Stays -1 when done did not arrive exactly once, which keeps a missing report apart from a
    // run that converted 0 jobs.
    int ok = -1;
    QStringList fails;
};

// Runs one batch to its end and gathers what the worker signalled. The jobs are moved into the
// worker, so the caller's paths must be kept in separate variables if they are checked afterwards.
Outcome run_jobs(std::vector<GifJob> jobs) {
    GifWorker w("ffmpeg", std::move(jobs));
    // Both spies are connected before start(), since the thread may emit at once and an earlier
    // signal would be lost.
    QSignalSpy progress(&w, &GifWorker::progress);
    QSignalSpy done(&w, &GifWorker::done);
    w.start();
    // The spies fill from the worker's thread: a signal sent before QSignalSpy::wait
    // began would be missed by it, so the job's end is what is waited for.
    EXPECT_TRUE(testutil::until_finished(w, 120000));
    Outcome o;
    for (const auto& args : progress) o.progress << args.at(0).toString();
    EXPECT_EQ(done.count(), 1);
    // EXPECT_EQ records a failure but does not leave the function, so this test keeps at(0) from
    // reading an empty list.
    if (done.count() == 1) {
        o.ok = done.at(0).at(0).toInt();
        o.fails = done.at(0).at(1).toStringList();
    }
    return o;
}

struct Download {
    QString path, err;
};

// Fetches one link and returns the two done arguments: the file's path and the error text. The
// ffmpeg path is optional and empty by default.
Download download(const QString& url, const QString& ffmpeg = {}) {
    DownloadWorker w(url, ffmpeg);
    QSignalSpy done(&w, &DownloadWorker::done);
    w.start();
    EXPECT_TRUE(testutil::until_finished(w, 120000));
    EXPECT_EQ(done.count(), 1);
    // A missing or repeated report gives two empty strings, so a caller that expects either a path
    // or an error text fails as well.
    if (done.count() != 1) return {};
    return {done.at(0).at(0).toString(), done.at(0).at(1).toString()};
}

}  // namespace

TEST(VideoGif, FrameSizesOfTheLayouts) {
    struct Case {
        int base;
        GifLayout layout;
        std::optional<std::pair<int, int>> dims;
    };
    // The portrait widths do not follow one ratio: 480 and 640 give 9:16 exactly (270 and 360),
    // but 360 gives 198 where 9:16 would be 202.5. Original has no fixed size because the result
    // depends on the video's own shape.
    const Case cases[] = {
        {360, GifLayout::Portrait, std::pair{198, 360}}, {480, GifLayout::Portrait, std::pair{270, 480}},
        {640, GifLayout::Portrait, std::pair{360, 640}}, {480, GifLayout::Landscape, std::pair{480, 270}},
        {640, GifLayout::Square, std::pair{640, 640}},   {480, GifLayout::Original, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(features::video_gif::detail::target_dims(c.base, c.layout), c.dims) << int(c.layout);
}

TEST(VideoGif, OverlayPositions) {
    using save::processing::WmPosition;
    // In ffmpeg's overlay filter W and H are the video's size, w and h the watermark's. With a
    // 480-pixel frame and a 160-pixel mark, W-w-16 puts the left edge at 480-160-16 = 304, which
    // leaves 16 pixels on the right. A centred axis ignores the margin.
    const std::pair<WmPosition, QString> cases[] = {
        {WmPosition::BottomRight, "W-w-16:H-h-16"}, {WmPosition::BottomLeft, "16:H-h-16"},
        {WmPosition::TopRight, "W-w-16:16"},        {WmPosition::TopLeft, "16:16"},
        {WmPosition::TopCentre, "(W-w)/2:16"},      {WmPosition::BottomCentre, "(W-w)/2:H-h-16"},
        {WmPosition::Centre, "(W-w)/2:(H-h)/2"},
    };
    for (const auto& [pos, expr] : cases)
        EXPECT_EQ(features::video_gif::detail::overlay_expr(pos, 16), expr) << int(pos);
    // A second margin shows that the number comes from the argument and goes into both axes.
    EXPECT_EQ(features::video_gif::detail::overlay_expr(WmPosition::TopLeft, 5), "5:5");
}

TEST(VideoGif, CommandLinesOfTheWorkedExamples) {
    testutil::TempHome home;
    const QString logo = q(home.file("logo.png"));
    // An empty file is enough: the command builder needs the logo to exist as a file, not to be a
    // readable picture. The temporary QFile creates it and closes it at the end of the statement.
    QFile(logo).open(QIODevice::WriteOnly);

    // -ss and -t stand before -i, so they limit what is read from the video. Scaling with
    // "increase" makes the picture cover the whole frame and crop cuts the excess: 320x240 becomes
    // 640x480, then 270x480. The stream is split because palettegen has to see all the frames
    // before paletteuse can draw them.
    const QStringList plain =
        build_command("ffmpeg", "/v/cat.mp4", "/g/cat.gif", 0, 5, GifSize::Medium, GifLayout::Portrait);
    EXPECT_EQ(plain, QStringList({"ffmpeg", "-y", "-ss", "0.0", "-t", "5.0", "-i", "/v/cat.mp4", "-filter_complex",
                                  "[0:v]fps=12,scale=270:480:force_original_aspect_ratio=increase,crop=270:480,"
                                  "split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=sierra2_4a",
                                  "/g/cat.gif"}));

    // The logo is the second input, hence [1:v], and is scaled to 160 wide with its height
    // following. It is laid on before the split, so the palette is built from frames that already
    // hold the logo's colours.
    const QStringList marked = build_command("ffmpeg", "/v/cat.mp4", "/g/cat.gif", 0, 5, GifSize::Medium,
                                             GifLayout::Portrait, logo, 160, save::processing::WmPosition::BottomRight);
    EXPECT_EQ(marked,
              QStringList({"ffmpeg", "-y", "-ss", "0.0", "-t", "5.0", "-i", "/v/cat.mp4", "-i", logo, "-filter_complex",
                           "[1:v]scale=160:-1[wm];[0:v]fps=12,scale=270:480:force_original_aspect_ratio="
                           "increase,crop=270:480[base];[base][wm]overlay=W-w-16:H-h-16[ov];[ov]split[a][b];"
                           "[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=sierra2_4a",
                           "/g/cat.gif"}));

    const QStringList large =
        build_command("ffmpeg", "in.mov", "out.gif", 2.5, 3600, GifSize::Large, GifLayout::Original);
    // Elements 3 to 5 are the start, "-t" and the length. Whole numbers keep one decimal, so 3600
    // is written as 3600.0.
    EXPECT_EQ(large.mid(3, 3), QStringList({"2.5", "-t", "3600.0"}));
    // The longer side becomes 640 and -2 lets the other follow the ratio, rounded to an even
    // number. A 320x240 video takes the first branch and becomes 640x480; a square or upright one
    // gets the height 640. The quotes keep the commas inside if() from ending the filter.
    EXPECT_EQ(large.at(9),
              "[0:v]fps=15,scale='if(gt(iw,ih),640,-2)':'if(gt(iw,ih),-2,640)',split[a][b];"
              "[a]palettegen=max_colors=200[p];[b][p]paletteuse=dither=sierra2_4a");

    // A watermark that is no file is left out.
    for (const QString& wm : {QString(), q(home.path()), q(home.file("missing.png"))}) {
        const QStringList cmd =
            build_command("ffmpeg", "a.mp4", "a.gif", 0.3, 5, GifSize::Medium, GifLayout::Square, wm);
        // Eleven arguments means no second -i pair; a watermark would make it thirteen. The
        // assertion stops the test here, because at(9) below relies on this layout.
        ASSERT_EQ(cmd.size(), 11) << wm.toStdString();
        EXPECT_EQ(cmd.at(3), "0.3");
        EXPECT_EQ(cmd.at(9),
                  "[0:v]fps=12,scale=480:480:force_original_aspect_ratio=increase,crop=480:480,split[a][b];"
                  "[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=sierra2_4a");
    }
}

TEST(VideoGif, OutputNames) {
    testutil::TempHome home;
    const QString dir = q(home.path());
    // The last two arguments are the job's place, counted from 1, and the size of the batch. A
    // batch of one gets no number, whatever its place.
    EXPECT_EQ(output_path(dir, "/v/여행.mov", 7, 1), dir + "/여행.gif");
    EXPECT_EQ(output_path(dir, "/v/여행.mov", 3, 3), dir + "/여행_03.gif");
    // The number is padded to two digits but not cut: 3 gives _03 and 100 stays _100.
    EXPECT_EQ(output_path(dir, "/v/여행.mov", 100, 120), dir + "/여행_100.gif");
    // Only the last suffix is dropped, so dots inside the name survive.
    EXPECT_EQ(output_path(dir, "/v/a.b.c.mp4", 1, 1), dir + "/a.b.c.gif");
    // A name of nothing but spaces is replaced by a fixed one.
    EXPECT_EQ(output_path(dir, "/v/  .mp4", 1, 1), dir + "/이미지.gif");
    // With the name for place 2 taken, the counter for a free name is added after the batch
    // number: _02 becomes _02_2.
    QFile(dir + "/여행_02.gif").open(QIODevice::WriteOnly);
    EXPECT_EQ(output_path(dir, "/v/여행.mov", 2, 3), dir + "/여행_02_2.gif");
}

TEST(VideoGif, FindsFfmpegOnTheSearchPath) {
    testutil::TempHome home;
    fs::create_directories(home.file("bin"));
    fs::create_symlink("/usr/bin/ffmpeg", home.file("bin/ffmpeg"));
    {
        testutil::ScopedEnv path("PATH", home.file("bin").string());
        // The path found is that of the link in the search folder, not of the program it points
        // to.
        EXPECT_EQ(find_ffmpeg(), q(home.file("bin/ffmpeg")));
    }
    // This folder is not created, so the search path holds nothing to find and the answer is an
    // empty string.
    testutil::ScopedEnv path("PATH", home.file("empty").string());
    EXPECT_EQ(find_ffmpeg(), QString());
}

TEST(VideoGif, ShortErrorTexts) {
    const QString priv = "비공개이거나 로그인이 필요한 영상은 가져올 수 없습니다.";
    const QString unsupported = "지원하지 않는 링크이거나 영상을 찾을 수 없습니다.";
    const QString network = "네트워크 오류로 다운로드하지 못했습니다. 잠시 후 다시 시도해 주세요.";
    const QString other = "영상을 받지 못했습니다. 링크를 확인한 뒤 다시 시도해 주세요.";
    // Matching ignores case, and the order of the groups matters: a message that fits both the
    // private and the network group gets the private text. English that fits no group gets the
    // general sentence, while a Korean message is only trimmed.
    const std::pair<QString, QString> cases[] = {
        {"ERROR: [youtube] abc: Private video", priv},
        {"This video is PRIVATE", priv},
        {"Sign in to confirm your age", priv},
        {"ERROR: age-restricted video", priv},
        {"Use --cookies-from-browser", priv},
        {"ERROR: Unable to extract video data", unsupported},
        {"ERROR: Unsupported URL: http://x", unsupported},
        {"private and timed out", priv},  // the first group wins
        {"Unable to download webpage: Connection refused", network},
        {"Read timed out", network},
        // A failed name look-up is the network too, however yt-dlp words it.
        {"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or service not known> "
         "(caused by URLError(gaierror(-2, 'Name or service not known')))",
         network},
        {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name "
         "resolution>",
         network},
        {"ERROR: Unable to download webpage: Failed to resolve 'www.example.com' ([Errno -3] ...)", network},
        // "age" inside other words decides nothing; yt-dlp's other English
        // reasons become one Korean sentence, a Korean reason stays.
        {"ERROR: [generic] Unable to download webpage: HTTP Error 404", other},
        {"   ERROR: odd message about an image   ", other},
        {"  폴더를 만들 수 없습니다.  ", "폴더를 만들 수 없습니다."},
        {"", ""},
    };
    for (const auto& [msg, text] : cases)
        EXPECT_EQ(features::video_gif::detail::short_err(msg), text) << msg.toStdString();
    // U+AC00 is a Korean syllable, so this text is passed on rather than replaced, and only the
    // limit of 180 characters shortens it.
    const QString long_text = QString(200, QChar(0xAC00));
    EXPECT_EQ(features::video_gif::detail::short_err(long_text), QString(180, QChar(0xAC00)));
    // Characters outside the basic plane count once.
    const QString emoji = QStringLiteral("가") + QString::fromUcs4(U"😀").repeated(181);
    EXPECT_EQ(features::video_gif::detail::short_err(emoji),
              QStringLiteral("가") + QString::fromUcs4(U"😀").repeated(179));
}

TEST(VideoGif, ConvertsAClipAtThePresetSizeAndRate) {
    testutil::TempHome home;
    const fs::path clip = home.file("clip.mp4");
    ASSERT_TRUE(testutil::make_clip(clip, 320, 240, 3, 25));
    const QString tall = q(home.file("tall.gif")), wide = q(home.file("wide.gif"));
    // The first cut runs from 0.5 to 2.5 seconds and so fits in the three-second clip. Two jobs
    // with different presets in one run also show that each keeps its own command.
    const Outcome o = run_jobs({
        {build_command("ffmpeg", q(clip), tall, 0.5, 2, GifSize::Small, GifLayout::Portrait), "clip.mp4", tall},
        {build_command("ffmpeg", q(clip), wide, 0, 1, GifSize::Large, GifLayout::Original), "clip.mp4", wide},
    });
    EXPECT_EQ(o.ok, 2);
    EXPECT_TRUE(o.fails.isEmpty()) << o.fails.join("\n").toStdString();
    // Progress carries the place in the batch, the batch size and the job's label, one message per
    // job.
    EXPECT_EQ(o.progress, QStringList({"변환 중... 1/2  clip.mp4", "변환 중... 2/2  clip.mp4"}));

    const testutil::GifFacts t = testutil::gif_facts(tall);
    EXPECT_EQ(t.width, 198);
    EXPECT_EQ(t.height, 360);
    EXPECT_EQ(t.delay_ms, 100);  // 10 frames a second
    // Two seconds at 10 frames a second make 20; one frame either way is allowed for rounding at
    // the cut's ends.
    EXPECT_NEAR(t.frames, 20, 1);
    const testutil::GifFacts w = testutil::gif_facts(wide);
    EXPECT_EQ(w.width, 640);  // the landscape video's width becomes the base
    // 640 x 240 / 320 = 480, so the 4:3 shape is kept without cropping.
    EXPECT_EQ(w.height, 480);
    EXPECT_NEAR(w.frames, 15, 1);
}

TEST(VideoGif, WatermarkIsLaidOverTheVideo) {
    testutil::TempHome home;
    const fs::path clip = home.file("clip.mp4");
    ASSERT_TRUE(testutil::make_clip(clip, 320, 240, 1, 25));
    const fs::path logo = home.file("logo.png");
    // The logo is square and smaller than its target width, so it must be enlarged from 40 to 160
    // in both directions.
    raster::save(raster::Image(40, 40, raster::Mode::RGBA, raster::Color(255, 0, 0)), logo, {.format = "PNG"});
    const QString out = q(home.file("marked.gif"));
    const QStringList cmd = build_command("ffmpeg", q(clip), out, 0, 1, GifSize::Medium, GifLayout::Square, q(logo),
                                          160, save::processing::WmPosition::TopLeft);
    const Outcome o = run_jobs({{cmd, "clip.mp4", out}});
    ASSERT_EQ(o.ok, 1) << o.fails.join("\n").toStdString();
    // A GIF frame holds palette indexes; converting it to RGB lets the pixels be compared as
    // colours.
    const QImage first = QImageReader(out).read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(first.size(), QSize(480, 480));
    // A 160-pixel red square 16 pixels from the top-left corner.
    for (const QPoint p : {QPoint(20, 20), QPoint(170, 170), QPoint(96, 96)}) {
        // The thresholds are loose because the palette and its dithering can shift the red
        // slightly.
        const QColor c = first.pixelColor(p);
        EXPECT_GT(c.red(), 200);
        EXPECT_LT(c.green(), 60);
    }
    // The mark covers 16 to 175 on both axes, so (200, 200) lies outside it and must show the
    // video.
    EXPECT_NE(first.pixelColor(200, 200), QColor(255, 0, 0));
}

TEST(VideoGif, FailedJobsAreReportedAndTheBatchGoesOn) {
    testutil::TempHome home;
    const fs::path clip = home.file("good.mp4");
    ASSERT_TRUE(testutil::make_clip(clip, 160, 120, 1, 25));
    const fs::path broken = home.file("broken.mp4");
    raster::write_file(broken, "this is not a video");
    const QString present = q(home.file("present.gif"));
    QFile(present).open(QIODevice::WriteOnly);
    const QString out1 = q(home.file("b.gif")), out2 = q(home.file("g.gif"));
    // Each job fails in a different way except the last: an unreadable video, a program that
    // cannot be started, success without a file, and a file with a failing exit code. A job counts
    // as converted only when the program exits with 0 and its GIF exists.
    const Outcome o = run_jobs({
        {build_command("ffmpeg", q(broken), out1, 0, 5, GifSize::Small, GifLayout::Original), "broken.mp4", out1},
        {build_command("/no/such/ffmpeg", q(clip), out2, 0, 5, GifSize::Small, GifLayout::Original), "missing.mp4",
         out2},
        {{"/bin/true"}, "nofile.mp4", q(home.file("never.gif"))},  // exit 0 without the GIF
        {{"/bin/false"}, "present.mp4", present},                  // the GIF there, exit 1
        {build_command("ffmpeg", q(clip), out2, 0, 5, GifSize::Small, GifLayout::Original), "good.mp4", out2},
    });
    EXPECT_EQ(o.ok, 1);
    ASSERT_EQ(o.fails.size(), 4);
    EXPECT_EQ(o.fails[0], "broken.mp4 — 변환 실패");
    EXPECT_TRUE(o.fails[1].startsWith("missing.mp4 — ")) << o.fails[1].toStdString();
    // A program that cannot be started gives its own reason, unlike one that ran and failed.
    EXPECT_NE(o.fails[1], "missing.mp4 — 변환 실패");
    EXPECT_EQ(o.fails[2], "nofile.mp4 — 변환 실패");
    EXPECT_EQ(o.fails[3], "present.mp4 — 변환 실패");
    ASSERT_EQ(o.progress.size(), 5);
    // Failed jobs keep their place in the count, so the good one is still announced as 5 of 5.
    EXPECT_EQ(o.progress[4], "변환 중... 5/5  good.mp4");
}

TEST(VideoGif, EmptyBatchAndStopping) {
    // An empty batch still reports done once: ok would otherwise be -1, not 0.
    const Outcome empty = run_jobs({});
    EXPECT_EQ(empty.ok, 0);
    EXPECT_TRUE(empty.fails.isEmpty());
    EXPECT_TRUE(empty.progress.isEmpty());

    // A stop request ends the running program and skips the rest.
    GifWorker w("ffmpeg", {{{"/bin/sleep", "30"}, "a.mp4", "/nowhere/a.gif"}, {{"/bin/sleep", "30"}, "b.mp4", ""}});
    QSignalSpy progress(&w, &GifWorker::progress);
    QSignalSpy done(&w, &GifWorker::done);
    // The lambda has no receiver object, so Qt calls it directly on the worker's thread while this
    // thread polls the flag; hence the atomic.
    std::atomic<bool> running{false};
    QObject::connect(&w, &GifWorker::progress, [&running]() { running = true; });
    const auto t0 = std::chrono::steady_clock::now();
    w.start();
    // Cancelling only after the first progress message makes the stop meet a job under way, not a
    // thread that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&running]() { return running.load(); }, 10000));
    w.cancel();
    ASSERT_TRUE(testutil::until_finished(w, 10000));
    // The program would sleep for 30 seconds, so ending within 10 shows that it was stopped and
    // not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    QCoreApplication::processEvents();
    ASSERT_EQ(done.count(), 1);
    // The interrupted job is listed as failed; the skipped one is neither listed here nor
    // announced in progress.
    EXPECT_EQ(done.at(0).at(1).toStringList(), QStringList({"a.mp4 — 변환 실패"}));
    EXPECT_EQ(progress.count(), 1);
}

// The watermark drawn for a run goes when the run ends, finished or stopped;
// a picture of the user's is never touched.
TEST(VideoGif, DrawnWatermarkGoesWhenTheRunEnds) {
    testutil::TempHome home;
    const QString wm_dir = q(home.file("wm"));
    const QString logo = q(home.file("logo.png"));
    raster::write_file(home.file("logo.png"), testutil::png_bytes(4, 4));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        const QString drawn = resolve_watermark("ⓒ블로그", wm_dir);
        ASSERT_TRUE(QFileInfo(drawn).isFile());
        // Without a stop the batch stays empty and the run ends by itself, so the clean-up is
        // checked even when no program was started.
        std::vector<GifJob> jobs;
        if (stop) jobs.push_back({{"/bin/sleep", "30"}, "a.mp4", ""});
        // The third argument hands the drawn picture to the worker, which removes it at the end of
        // the run.
        GifWorker w("ffmpeg", std::move(jobs), drawn);
        std::atomic<bool> running{false};
        QObject::connect(&w, &GifWorker::progress, [&running]() { running = true; });
        w.start();
        if (stop) {
            ASSERT_TRUE(QTest::qWaitFor([&running]() { return running.load(); }, 10000));
            EXPECT_TRUE(QFileInfo(drawn).isFile());  // still in use while ffmpeg runs
            w.cancel();
        }
        ASSERT_TRUE(testutil::until_finished(w, 10000));
        EXPECT_FALSE(QFileInfo::exists(drawn));
        // The folder goes with the picture, so the second pass has resolve_watermark make both
        // again.
        EXPECT_FALSE(QFileInfo::exists(wm_dir));
    }
    // Called directly with the user's logo, the clean-up must leave it in place.
    detail::remove_drawn_watermark(logo);
    EXPECT_TRUE(QFileInfo(logo).isFile());
}

TEST(VideoGif, GifsLandWholeAndNeverOverAnotherFile) {
    testutil::TempHome home;
    const fs::path src = home.file("made.bin");
    raster::write_file(src, "GIF89a-made", raster::WriteMode::Replace);
    // Collects the GIFs and anything marked .part, so a leftover temporary shows up as an extra
    // name. The source ends in .bin to stay out of the set.
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(home.path()))
            if (e.path().extension() == ".gif" || e.path().string().find(".part") != std::string::npos)
                out.insert(e.path().filename().string());
        return out;
    };

    // A finished run lands under its name, with no temporary left behind.
    const fs::path a = home.file("a.gif");
    Outcome o = run_jobs({{{"/bin/cp", q(src), q(a)}, "a.mp4", q(a)}});
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(raster::read_file(a), "GIF89a-made");
    EXPECT_EQ(names(), std::set<std::string>({"a.gif"}));

    // A file that took the name meanwhile is kept; the GIF takes the next free name.
    const fs::path b = home.file("b.gif");
    raster::write_file(b, "someone else's", raster::WriteMode::Replace);
    // The command names b.gif as the target of cp, yet its content survives. The worker must
    // therefore give the program another path to write to and choose the final name after it ends.
    o = run_jobs({{{"/bin/cp", q(src), q(b)}, "b.mp4", q(b)}});
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(raster::read_file(b), "someone else's");
    EXPECT_EQ(raster::read_file(home.file("b_2.gif")), "GIF89a-made");

    // A failing program leaves neither the GIF nor its temporary.
    const fs::path c = home.file("c.gif");
    // With sh -c, the argument after the script becomes $0. That keeps the output path last, as in
    // the ffmpeg commands, while the script writes half a file and then fails.
    o = run_jobs({{{"/bin/sh", "-c", "printf half > \"$0\"; exit 1", q(c)}, "c.mp4", q(c)}});
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.fails, QStringList({"c.mp4 — 변환 실패"}));
    EXPECT_EQ(names(), std::set<std::string>({"a.gif", "b.gif", "b_2.gif"}));
}

class VideoGifDownload : public ::testing::Test {
protected:
    // TMPDIR is changed before a worker runs, so the shared download folder is made under this
    // test's home.
    void SetUp() override {
        _tmp = std::make_unique<testutil::ScopedEnv>("TMPDIR", _home.file("tmp").string());
        fs::create_directories(_home.file("tmp"));
        fs::create_directories(_home.file("site"));
    }
    // Members are destroyed in reverse order, so the TMPDIR override ends before the home it
    // points into.
    testutil::TempHome _home;
    std::unique_ptr<testutil::ScopedEnv> _tmp;
};

TEST_F(VideoGifDownload, DownloadsAVideoFromALink) {
    ASSERT_TRUE(testutil::make_clip(_home.file("site/clip.mp4"), 160, 120, 1, 25));
    testutil::HttpFolderServer server(_home.file("site"));
    ASSERT_TRUE(server.ok());
    const Download d = download(server.url("clip.mp4"), "/usr/bin/ffmpeg");
    ASSERT_TRUE(d.err.isEmpty()) << d.err.toStdString();
    const QFileInfo got(d.path);
    EXPECT_TRUE(got.isFile());
    EXPECT_EQ(got.fileName(), "clip.mp4");
    EXPECT_EQ(got.size(), qint64(fs::file_size(_home.file("site/clip.mp4"))));
    // One private folder per download, named by eight hexadecimal digits.
    EXPECT_EQ(QDir(got.absolutePath() + "/..").canonicalPath(), QDir(download_root()).canonicalPath());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(got.dir().dirName()).hasMatch())
        << got.dir().dirName().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(got.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The copy under the shared folder is recognised as a download; the same video in the served
    // folder is not, so the path decides and not the content.
    EXPECT_TRUE(features::video_gif::detail::is_download_copy(d.path));
    EXPECT_FALSE(features::video_gif::detail::is_download_copy(q(_home.file("site/clip.mp4"))));

    // The same link fetched again gets a folder of its own and cannot overwrite the first copy.
    const Download again = download(server.url("clip.mp4"));
    EXPECT_NE(QFileInfo(again.path).absolutePath(), got.absolutePath());
}

TEST_F(VideoGifDownload, BadLinksGiveShortTexts) {
    raster::write_file(_home.file("site/page.html"), "<html><body><p>no video here</p></body></html>");
    testutil::HttpFolderServer server(_home.file("site"));
    ASSERT_TRUE(server.ok());
    const Download page = download(server.url("page.html"));
    EXPECT_TRUE(page.path.isEmpty());
    EXPECT_EQ(page.err, "지원하지 않는 링크이거나 영상을 찾을 수 없습니다.");

    const Download missing = download(server.url("gone.mp4"));
    EXPECT_TRUE(missing.path.isEmpty());
    // yt-dlp's English stays out of sight.
    EXPECT_EQ(missing.err, "영상을 받지 못했습니다. 링크를 확인한 뒤 다시 시도해 주세요.");

    // Nothing is expected to listen on port 1, so the connection is refused without leaving this
    // computer.
    const Download refused = download("http://127.0.0.1:1/clip.mp4");
    EXPECT_EQ(refused.err, "네트워크 오류로 다운로드하지 못했습니다. 잠시 후 다시 시도해 주세요.");

    // A name that never resolves (the reserved .invalid domain) is how an
    // offline computer meets every link.
    const Download unresolved = download("http://clip.invalid/clip.mp4");
    EXPECT_TRUE(unresolved.path.isEmpty());
    EXPECT_EQ(unresolved.err, "네트워크 오류로 다운로드하지 못했습니다. 잠시 후 다시 시도해 주세요.");

    // No failed download leaves its folder, nor the shared one it left empty.
    EXPECT_TRUE(testutil::files_in(_home.file("tmp")).empty());

    // Another download's folder keeps the shared one.
    const fs::path other = _home.file("tmp/Tolvi-Pindo-dl/0123abcd");
    fs::create_directories(other);
    raster::write_file(other / "clip.mp4", "video");
    // This failure removes its own folder but not the shared one, which still holds the other
    // download.
    EXPECT_EQ(download(server.url("gone.mp4")).err, missing.err);
    EXPECT_EQ(testutil::files_in(_home.file("tmp/Tolvi-Pindo-dl")), std::vector<fs::path>{other});
    EXPECT_EQ(testutil::files_in(other), std::vector<fs::path>{other / "clip.mp4"});
}

TEST_F(VideoGifDownload, WithoutYtDlp) {
    // The search path names a folder that does not exist, so yt-dlp cannot be found and the link
    // itself plays no part in the error.
    testutil::ScopedEnv path("PATH", _home.file("empty").string());
    const Download d = download("https://example.com/v");
    EXPECT_TRUE(d.path.isEmpty());
    EXPECT_EQ(d.err, "다운로드 모듈(yt-dlp)이 포함되어 있지 않습니다.");
}

TEST_F(VideoGifDownload, ALinkInPlaceOfTheFolderIsRefused) {
    fs::create_directories(_home.file("elsewhere"));
    // The shared folder's name is taken by a link to another place. Following it would put
    // downloads there, so the folder behind it must stay empty.
    fs::create_directory_symlink(_home.file("elsewhere"), _home.file("tmp/Tolvi-Pindo-dl"));
    const Download d = download("http://127.0.0.1:1/clip.mp4");
    EXPECT_TRUE(d.path.isEmpty());
    EXPECT_FALSE(d.err.isEmpty());
    EXPECT_TRUE(fs::is_empty(_home.file("elsewhere")));
    EXPECT_TRUE(fs::is_symlink(_home.file("tmp/Tolvi-Pindo-dl")));  // not this program's to remove
}

TEST(VideoGif, WatermarkFieldBecomesAPicture) {
    testutil::TempHome home;
    const QString logo = q(home.file("logo.png"));
    QFile(logo).open(QIODevice::WriteOnly);
    const QString tmp = q(home.file("wm"));
    // An empty or blank field means no watermark, not a picture of spaces.
    EXPECT_EQ(resolve_watermark("", tmp), QString());
    EXPECT_EQ(resolve_watermark("  \t ", tmp), QString());
    EXPECT_EQ(resolve_watermark("  " + logo + " ", tmp), logo);  // a file is taken as it is
    // The folder is made only when a text has to be drawn; the calls so far needed none.
    EXPECT_FALSE(fs::exists(home.file("wm")));

    // Any other text is drawn: a folder's path too.
    const QString drawn = resolve_watermark(" ⓒ내블로그 ", tmp);
    EXPECT_EQ(drawn, tmp + "/wm_text.png");
    const raster::Image tile = raster::decode_file(home.file("wm/wm_text.png"));
    EXPECT_EQ(tile.mode(), raster::Mode::RGBA);
    // One line of text is wider than it is high, and its clear corner lets the video show through
    // around the letters.
    EXPECT_GT(tile.width(), tile.height());
    EXPECT_EQ(tile.pixel(0, 0).a, 0);
    // The home path exists but is a folder, so it is drawn as text. The picture's name is fixed,
    // which is why the same path comes back.
    EXPECT_EQ(resolve_watermark(q(home.path()), tmp), drawn);  // replaces the earlier one
    struct stat st {};
    ASSERT_EQ(::stat(home.file("wm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // No folder can be made: no picture from a text, a file still comes back.
    raster::write_file(home.file("plain"), "x");
    // "plain" is an ordinary file, so no folder can be made below it.
    EXPECT_EQ(resolve_watermark("글자", q(home.file("plain/wm"))), QString());
    EXPECT_EQ(resolve_watermark(logo, q(home.file("plain/wm"))), logo);

    // A link in the folder's place is not followed.
    fs::create_directories(home.file("elsewhere"));
    fs::create_directory_symlink(home.file("elsewhere"), home.file("link"));
    // The link is refused even though it leads to a real folder, and nothing is written behind it.
    EXPECT_EQ(resolve_watermark("글자", q(home.file("link"))), QString());
    EXPECT_TRUE(fs::is_empty(home.file("elsewhere")));
}
