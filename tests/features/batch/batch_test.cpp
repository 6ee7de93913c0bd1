#include "features/batch/batch.h"

#include "core/paths.h"

#include "raster/codec.h"
#include "raster/convert.h"
#include "save/processing.h"
#include "support/camera_exif.h"
#include "support/grey_key_png.h"
#include "support/gui_util.h"
#include "support/memory_cap.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "toolkit/imaging_open.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <QCryptographicHash>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <cstdio>
#include <zlib.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QThread>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's counterpart of malloc_trim, which its headers here do not declare.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

namespace fs = std::filesystem;
using features::batch::BatchWorker;
using raster::Color;
using raster::Image;
using raster::Mode;
using save::formats::Output;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
std::string label(Output o) { return std::string(save::formats::row(o).label); }

fs::path picture(const fs::path& path, const std::string& format,
                 Image img = Image(30, 20, Mode::RGB, Color(0, 90, 200))) {
    raster::save(img, path, {.format = format}, raster::WriteMode::Replace);
    return path;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Runs a worker to its end and records its signals in the order they came.
struct WorkerRun {
    std::vector<std::string> events;
    int written = -1, failed = -1, dones = 0;

    WorkerRun(const QStringList& files, const fs::path& folder, Output fmt, const std::string& keyword = "",
              save::processing::ImageOptions opt = {.target_height = 0}, bool cancelled = false) {
        BatchWorker worker(files, std::move(opt), folder, fmt, 85, keyword);
        if (cancelled) worker.cancel();
        std::mutex m;
        QObject::connect(
            &worker, &BatchWorker::progress, &worker,
            [&](const QString& t) {
                std::lock_guard lock(m);
                events.push_back(t.toStdString());
            },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &BatchWorker::tick, &worker,
            [&](int i, int n) {
                std::lock_guard lock(m);
                events.push_back("tick " + std::to_string(i) + "/" + std::to_string(n));
            },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &BatchWorker::done, &worker,
            [&](int ok, int fail) {
                std::lock_guard lock(m);
                written = ok, failed = fail, ++dones;
            },
            Qt::DirectConnection);
        worker.start();
        EXPECT_TRUE(testutil::until_finished(worker, 120000));
    }
};

TEST(BatchWorker, ReportsEveryFileInOrderAndEndsOnce) {
    testutil::TempHome home;
    const fs::path src = home.file("src"), out = home.file("out");
    fs::create_directories(src);
    fs::create_directories(out);
    picture(src / "a.png", "PNG");
    raster::write_file(src / "broken.jpg", "not a picture");
    picture(src / "c.webp", "WEBP");
    const WorkerRun run({q(src / "a.png"), q(src / "broken.jpg"), q(src / "c.webp")}, out, Output::Jpeg, "키워드");
    // The files end in whichever order the cores end them: each end gives the
    // new count in the text, then the same count to the bar.
    ASSERT_EQ(run.events.size(), 7u);
    EXPECT_EQ(run.events[0], "처리 중... 0/3  a.png");
    const std::set<std::string> names = {"a.png", "broken.jpg", "c.webp"};
    for (int k = 1; k <= 3; ++k) {
        const std::string text = run.events[size_t(2 * k - 1)];
        const std::string prefix = "처리 중... " + std::to_string(k) + "/3  ";
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_TRUE(names.contains(text.substr(std::min(text.size(), prefix.size())))) << text;
        EXPECT_EQ(run.events[size_t(2 * k)], "tick " + std::to_string(k) + "/3");
    }
    EXPECT_EQ(run.dones, 1);
    EXPECT_EQ(run.written, 2);
    EXPECT_EQ(run.failed, 1);
    // Numbers follow list positions: the failed file leaves a gap, and nothing half-written.
    EXPECT_EQ(names_in(out), (std::set<std::string>{"키워드1.jpg", "키워드3.jpg"}));
}

TEST(BatchWorker, WritesEachFormatAndNeverOverwrites) {
    testutil::TempHome home;
    const fs::path src = home.file("src");
    fs::create_directories(src);
    picture(src / "a.png", "PNG");
    picture(src / "a.jpg", "JPEG");
    picture(src / "b.webp", "WEBP");
    picture(src / "c.gif", "GIF");
    picture(src / "d.bmp", "BMP");
    const QStringList all = {q(src / "a.png"), q(src / "a.jpg"), q(src / "b.webp"), q(src / "c.gif"), q(src / "d.bmp")};

    struct Case {
        Output fmt;
        std::map<std::string, std::string> outputs;  // name -> file format
    };
    const Case cases[] = {
        {Output::Keep, {{"a.png", "PNG"}, {"a.jpg", "JPEG"}, {"b.webp", "WEBP"}, {"c.png", "PNG"}, {"d.png", "PNG"}}},
        {Output::Jpeg,
         {{"a.jpg", "JPEG"}, {"a_2.jpg", "JPEG"}, {"b.jpg", "JPEG"}, {"c.jpg", "JPEG"}, {"d.jpg", "JPEG"}}},
        {Output::Webp,
         {{"a.webp", "WEBP"}, {"a_2.webp", "WEBP"}, {"b.webp", "WEBP"}, {"c.webp", "WEBP"}, {"d.webp", "WEBP"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label(c.fmt));
        const fs::path out = home.file("out_" + label(c.fmt));
        fs::create_directories(out);
        const WorkerRun run(all, out, c.fmt);
        EXPECT_EQ(run.written, 5);
        std::set<std::string> expected;
        for (const auto& [name, type] : c.outputs) {
            expected.insert(name);
            EXPECT_EQ(raster::decode_file(out / name).info().format, type) << name;
        }
        EXPECT_EQ(names_in(out), expected);
    }

    // Into the sources' own folder: the sources stay and the results take the next free names.
    const auto before = raster::read_file(src / "a.jpg");
    const WorkerRun same({q(src / "a.jpg")}, src, Output::Jpeg);
    EXPECT_EQ(raster::read_file(src / "a.jpg"), before);
    EXPECT_TRUE(fs::exists(src / "a_2.jpg"));
}

// A phone photo in Display P3 keeps its profile through every output format,
// and with it its numbers: a colour-managed viewer shows what the source shows.
TEST(BatchWorker, KeepsTheColourProfileInEveryFormat) {
    testutil::TempHome home;
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    ASSERT_FALSE(p3.isEmpty());
    Image photo(40, 30, Mode::RGB, Color(219, 60, 30));
    photo.info().icc = p3.toStdString();
    photo.info().exif = testutil::camera_exif(40, 30, std::nullopt);  // with a location
    const fs::path src = home.file("src");
    fs::create_directories(src);
    const QStringList files = {q(picture(src / "p3.jpg", "JPEG", photo)), q(picture(src / "p3.png", "PNG", photo))};
    for (const Output fmt : {Output::Jpeg, Output::Png, Output::Webp}) {
        SCOPED_TRACE(label(fmt));
        const fs::path out = home.file("out_" + label(fmt));
        fs::create_directories(out);
        const WorkerRun run(files, out, fmt);
        ASSERT_EQ(run.written, 2);
        for (const auto& e : fs::directory_iterator(out)) {
            const Image got = raster::decode_file(e.path());
            EXPECT_EQ(got.info().icc, photo.info().icc) << e.path();
            testutil::expect_no_location(e.path(), false);
            const Color c = got.pixel(20, 15);
            EXPECT_NEAR(c.r, 219, 4) << e.path();
            EXPECT_NEAR(c.g, 60, 4) << e.path();
            EXPECT_NEAR(c.b, 30, 4) << e.path();
        }
    }
}

TEST(BatchWorker, KeepsAlphaOnlyWhereTheFormatHasIt) {
    testutil::TempHome home;
    const Image pic = testutil::make_image(
        16, 8, Mode::RGBA, [](int x, int) { return x < 8 ? Color(40, 160, 60, 0) : Color(200, 20, 20, 255); });
    const fs::path src = picture(home.file("logo.png"), "PNG", pic);
    for (const Output fmt : {Output::Jpeg, Output::Png, Output::Webp}) {
        SCOPED_TRACE(label(fmt));
        const fs::path out = home.file("out_" + label(fmt));
        fs::create_directories(out);
        const WorkerRun run({q(src)}, out, fmt);
        ASSERT_EQ(run.written, 1);
        const Image img = raster::convert(raster::decode_file(fs::directory_iterator(out)->path()), Mode::RGBA);
        const Color hidden = img.pixel(2, 4);
        if (fmt == Output::Jpeg) {
            EXPECT_EQ(hidden.a, 255);  // the colour stored under the transparency, not white
            EXPECT_NEAR(hidden.g, 160, 12);
            EXPECT_NEAR(hidden.r, 40, 12);
        } else {
            EXPECT_EQ(hidden.a, 0);
        }
    }
}

// Grey PNGs of 1, 2, 4 and 8 bits whose transparency is a grey key stay
// transparent where they were, as PNG and as WebP.
TEST(BatchWorker, KeepsTheTransparencyOfAGreyKey) {
    testutil::TempHome home;
    for (const int depth : {1, 2, 4, 8}) {
        const fs::path src = home.file("grey" + std::to_string(depth) + ".png");
        raster::write_file(src, testutil::grey_key_png(depth, 40, 24));
        for (const Output fmt : {Output::Png, Output::Webp}) {
            SCOPED_TRACE(std::to_string(depth) + "-bit grey to " + label(fmt));
            const fs::path out = home.file("out" + std::to_string(depth) + label(fmt));
            fs::create_directories(out);
            const WorkerRun run({q(src)}, out, fmt);
            ASSERT_EQ(run.written, 1);
            const Image img = raster::decode_file(fs::directory_iterator(out)->path());
            const testutil::GreyKeyCheck c = testutil::check_grey_key(img, depth);
            EXPECT_EQ(c.transparent, 320);
            EXPECT_EQ(c.kept, c.transparent);
            if (fmt == Output::Png) {
                EXPECT_EQ(c.wrong_opaque, 0);
            }
        }
    }
}

TEST(BatchWorker, EndsOnceWhenNothingCanBeWritten) {
    testutil::TempHome home;
    const fs::path src = picture(home.file("a.png"), "PNG");
    const WorkerRun run({q(src), q(src)}, home.file("missing_folder"), Output::Png);
    EXPECT_EQ(run.dones, 1);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.failed, 2);
    const WorkerRun empty({}, home.path(), Output::Png);
    EXPECT_EQ(empty.dones, 1);
    EXPECT_EQ(empty.written, 0);
    EXPECT_EQ(empty.failed, 0);
}

TEST(BatchWorker, WritesWhatOneByOneRunsWrite) {
    // Pictures large enough for the pixel loops to spread over threads, of
    // every kind the page takes, converted together (several in flight, each
    // on one thread) and each alone (its loops on every core): the same bytes.
    testutil::TempHome home;
    const fs::path src = home.file("src");
    fs::create_directories(src);
    QStringList files;
    const char* kinds[][2] = {{"a.jpg", "JPEG"}, {"b.png", "PNG"}, {"c.webp", "WEBP"},
                              {"d.gif", "GIF"},  {"e.bmp", "BMP"}, {"f.jpg", "JPEG"}};
    int seed = 0;
    for (const auto& [name, format] : kinds) {
        const Image pic = testutil::make_image(720 + 40 * seed, 540, Mode::RGB, [seed](int x, int y) {
            return Color(uint8_t((x * 7 + y * seed) % 256), uint8_t((x ^ y) % 256), uint8_t((y * 3 + seed * 40) % 256));
        });
        files << q(picture(src / name, format, pic));
        ++seed;
    }
    const save::processing::ImageOptions opt = {.target_height = 300, .border_width = 3, .flip_horizontal = true};
    for (const Output fmt : {Output::Keep, Output::Webp}) {
        SCOPED_TRACE(label(fmt));
        const fs::path together = home.file("together_" + label(fmt)), alone = home.file("alone_" + label(fmt));
        fs::create_directories(together);
        fs::create_directories(alone);
        EXPECT_EQ(WorkerRun(files, together, fmt, "", opt).written, int(files.size()));
        for (const QString& f : files) WorkerRun({f}, alone, fmt, "", opt);
        const std::set<std::string> names = names_in(together);
        ASSERT_EQ(names.size(), files.size());
        ASSERT_EQ(names_in(alone), names);
        for (const std::string& name : names)
            EXPECT_TRUE(raster::read_file(together / name) == raster::read_file(alone / name)) << name;
    }
}

// A camera-like JPEG: shading, edges and noise, `turn` its EXIF orientation.
fs::path camera_jpeg(const fs::path& path, int w, int h, int turn = 1) {
    uint32_t seed = 99;
    Image img = testutil::make_image(w, h, Mode::RGB, [&](int x, int y) {
        seed = seed * 1664525u + 1013904223u;
        const int n = int(seed >> 28) - 8;
        const int base = int(100 + 90 * std::sin(x * 0.01) * std::cos(y * 0.013)) + ((x / 37 + y / 29) % 4 == 0 ? 40 : 0);
        return Color(uint8_t(std::clamp(base + n, 0, 255)), uint8_t(std::clamp(base * 4 / 5 + 20 + n, 0, 255)),
                     uint8_t(std::clamp(255 - base + n, 0, 255)));
    });
    if (turn != 1) {
        Exiv2::ExifData d;
        d["Exif.Image.Orientation"] = uint16_t(turn);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, d);
        img.info().exif.assign(blob.begin(), blob.end());
    }
    raster::save(img, path, {.format = "JPEG", .quality = 92}, raster::WriteMode::Replace);
    return path;
}

// Where the result is at most half the picture, a JPEG is decoded reduced:
// the result has exactly the size the full picture gives (turn included) and
// stays within a hair of the full decode's result. (The crop's share of it is
// in the save pipeline's tests.)
TEST(BatchWorker, ReducedJpegDecodesGiveTheFullSizeResult) {
    testutil::TempHome home;
    for (const int turn : {1, 6}) {
        SCOPED_TRACE(turn);
        const fs::path src = camera_jpeg(home.file("photo.jpg"), 1600, 1200, turn);
        const fs::path out = home.file("out" + std::to_string(turn));
        fs::create_directories(out);
        const save::processing::ImageOptions opt{.target_height = 240, .flip_horizontal = turn == 6};
        ASSERT_EQ(WorkerRun({q(src)}, out, Output::Png, "", opt).written, 1);
        const Image got = raster::decode_file(out / "photo.png");
        const Image full = save::processing::process_image(toolkit::imaging::open_upright(src), opt);
        ASSERT_EQ(got.size(), full.size());
        EXPECT_GT(cv::PSNR(raster::convert(got, Mode::RGB).mat(), raster::convert(full, Mode::RGB).mat()), 40.0);
        // The estimate counts the reduced picture, not the full one.
        EXPECT_LT(features::batch::detail::estimated_bytes(src, opt), int64_t(1600) * 1200 * 4 / 2);
    }
    // The scale chosen is the smallest whose crop share holds the result and
    // the filter's reach: 1200 rows to 240 take 2/8 (300 rows; 1/8 has 150).
    for (const auto& [height, decoded] : std::vector<std::pair<int, cv::Size>>{
             {240, {400, 300}}, {144, {200, 150}}, {145, {400, 300}}, {294, {400, 300}}, {295, {600, 450}}}) {
        SCOPED_TRACE(height);
        const fs::path src = camera_jpeg(home.file("scale.jpg"), 1600, 1200);
        const save::processing::ImageOptions opt{.target_height = height};
        std::optional<save::processing::Plan> plan;
        const Image reduced = toolkit::imaging::open_upright(src, [&](const raster::HeaderSize& full) {
            plan = save::processing::plan_image(cv::Size(int(full.width), int(full.height)), opt);
            return save::processing::least_source(*plan);
        });
        EXPECT_EQ(reduced.size(), decoded);
        const Image fast = save::processing::process_planned(reduced, opt, *plan);
        const Image full = save::processing::process_image(toolkit::imaging::open_upright(src), opt);
        ASSERT_EQ(fast.size(), full.size());
        EXPECT_GT(cv::PSNR(raster::convert(fast, Mode::RGB).mat(), raster::convert(full, Mode::RGB).mat()), 40.0);
        // The reduced decode, and beside it the larger of its file and what
        // writing the result as a JPEG holds (twelve bytes a pixel).
        EXPECT_EQ(
            features::batch::detail::estimated_bytes(src, opt),
            int64_t(decoded.area()) * 4 + std::max(int64_t(fs::file_size(src)), int64_t(full.size().area()) * 12));
    }
    // The pixels of a reduced decode are pinned: the decoder's scale and the crop box must not drift.
    const fs::path src = camera_jpeg(home.file("pinned.jpg"), 1600, 1200);
    const fs::path out = home.file("pinned");
    fs::create_directories(out);
    ASSERT_EQ(WorkerRun({q(src)}, out, Output::Png, "", {.target_height = 240}).written, 1);
    const Image got = raster::decode_file(out / "pinned.png");
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(got.row(0)), qsizetype(got.pixel_count()) * got.channels()),
        QCryptographicHash::Sha256);
    EXPECT_EQ(digest.toHex().toStdString(), "ccc43a106cd061a28f4d56a320b8df6f98b348a1e0daf4292d34d3fb92c7d9da");
}

// Converts `files` into `out` as PNG at their own size and calls `at_tick`
// with each tick and the progress text shown at that moment, on the thread
// that sent them, under one lock.
void watch_ticks(const QStringList& files, const fs::path& out,
                 const std::function<void(int, int, const QString&)>& at_tick) {
    BatchWorker worker(files, {.target_height = 0}, out, Output::Png, 85, "");
    std::mutex m;
    QString text;
    QObject::connect(
        &worker, &BatchWorker::progress, &worker,
        [&](const QString& t) {
            std::lock_guard lock(m);
            text = t;
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &BatchWorker::tick, &worker,
        [&](int k, int n) {
            std::lock_guard lock(m);
            at_tick(k, n, text);
        },
        Qt::DirectConnection);
    worker.start();
    EXPECT_TRUE(testutil::until_finished(worker, 120000));
}

// A slow file first and quick ones after it: the count moves as the quick
// ones end, before the slow one is written, and the text and the bar always
// show the same number.
TEST(BatchWorker, CountsFilesAsTheyEnd) {
    if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one core converts one file at a time";
    testutil::TempHome home;
    const fs::path src = home.file("src"), out = home.file("out");
    fs::create_directories(src);
    fs::create_directories(out);
    uint32_t seed = 7;
    const Image noise = testutil::make_image(2400, 1600, Mode::RGB, [&](int, int) {
        seed = seed * 1664525u + 1013904223u;
        return Color(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8));
    });
    QStringList files = {q(picture(src / "slow.png", "PNG", noise))};
    for (int i = 0; i < 4; ++i) files << q(picture(src / ("quick" + std::to_string(i) + ".png"), "PNG"));

    std::vector<int> ticks;
    std::vector<bool> written_at_tick;
    bool agree = true;
    watch_ticks(files, out, [&](int k, int n, const QString& text) {
        ticks.push_back(k);
        written_at_tick.push_back(!fs::is_empty(out));
        agree = agree && n == 5 && text.startsWith(QStringLiteral("처리 중... %1/5  ").arg(k));
    });
    EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(agree);
    // The first quick file to end is counted while the slow one, which the
    // writer waits for, is still converting: nothing is written yet.
    ASSERT_FALSE(written_at_tick.empty());
    EXPECT_FALSE(written_at_tick[0]);
    EXPECT_EQ(names_in(out).size(), 5u);
}

// How far the process's resident size rose at its peak while `run` ran, from
// the allocators' free pages given back (what earlier work freed would
// otherwise hide the run's own peak): pictures live in page mappings of their
// own, which no allocator counts.
long long resident_growth(const std::function<void()>& run) {
    malloc_trim(0);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    const testutil::ResidentPeak peak;
    EXPECT_TRUE(peak.ok());
    run();
    return peak.growth();
}

// The processor time this process has used on all its threads, in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// With a core for every file, all of them convert at once, and still the
// count moves only as their conversions end. Each file takes at least half
// the work it takes alone, so by the time the bar reads k the run has done
// at least k such halves (counted in processor time, which a busy machine
// does not stretch).
TEST(BatchWorker, CountsOnlyConversionsThatHaveEnded) {
    const int cores = QThread::idealThreadCount();
    if (cores < 2) GTEST_SKIP() << "one core converts one file at a time";
    const int n = std::min(cores, 4);
    testutil::TempHome home;
    uint32_t seed = 11;
    const Image noise = testutil::make_image(1600, 1200, Mode::RGB, [&](int, int) {
        seed = seed * 1664525u + 1013904223u;
        return Color(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8));
    });
    const QString src = q(picture(home.file("noise.png"), "PNG", noise));
    const fs::path alone = home.file("alone"), out = home.file("out");
    fs::create_directories(alone);
    fs::create_directories(out);
    const double before_alone = cpu_seconds();
    ASSERT_EQ(WorkerRun({src}, alone, Output::Png).written, 1);
    const double one = cpu_seconds() - before_alone;

    std::vector<double> work_at_tick;
    bool agree = true;
    const double start = cpu_seconds();
    watch_ticks(QStringList(n, src), out, [&](int k, int count, const QString& text) {
        work_at_tick.push_back(cpu_seconds() - start);
        agree = agree && count == n && k == int(work_at_tick.size()) &&
                text.startsWith(QStringLiteral("처리 중... %1/%2  noise.png").arg(k).arg(n));
    });
    EXPECT_TRUE(agree);
    ASSERT_EQ(int(work_at_tick.size()), n);
    for (int k = 1; k <= n; ++k)
        EXPECT_GE(work_at_tick[size_t(k - 1)], k * one / 2) << k << "/" << n << " after " << work_at_tick[size_t(k - 1)]
                                                            << " s of work; one file alone takes " << one << " s";
    EXPECT_EQ(names_in(out).size(), size_t(n));
}

// Photos each too large to be decoded beside another within the run's memory
// budget are converted one at a time: the run's peak memory stays that of one
// conversion, however many cores there are.
TEST(BatchWorker, DecodesSideBySideOnlyWhatTheBudgetHolds) {
    const int cores = QThread::idealThreadCount();
    if (cores < 2) GTEST_SKIP() << "one core converts one file at a time";
    // Three fifths of the budget each, at the four bytes a pixel a conversion holds.
    const int64_t budget = features::batch::detail::memory_budget(cores);
    const int64_t pixels = budget * 3 / 5 / 4;
    if (pixels > raster::MAX_IMAGE_PIXELS) GTEST_SKIP() << "the budget holds more than one picture may have";
    const int h = 4000, w = int(pixels / h);
    testutil::TempHome home;
    const fs::path src = picture(home.file("big.png"), "PNG", Image(w, h, Mode::RGB, Color(30, 90, 150)));
    const auto peak_of = [&](int copies, const std::string& name) {
        const fs::path out = home.file(name);
        fs::create_directories(out);
        QStringList files;
        for (int i = 0; i < copies; ++i) files << q(src);
        return resident_growth(
            [&] { EXPECT_EQ(WorkerRun(files, out, Output::Png, "", {.target_height = 64}).written, copies); });
    };
    const long long one = peak_of(1, "one");
    const long long three = peak_of(3, "three");
    EXPECT_GT(one, pixels * 3 / 2);  // the decode itself was counted
    // Two side by side would hold twice one's pixels.
    EXPECT_LT(three, one + pixels) << "one: " << (one >> 20) << " MiB, three: " << (three >> 20) << " MiB";
}

// Thin pictures made 300 pixels high give results thousands of times their
// decoded size. Every stage of a conversion counts in what the run lets run
// side by side, so its peak stays within the budget, or within one file's own
// estimate where that alone passes the budget (such a file runs alone). A
// result past the pixel limit is refused and counted, and the run goes on.
TEST(BatchWorker, EnlargedThinPicturesStayWithinTheBudget) {
    const int cores = QThread::idealThreadCount();
    if (cores < 2) GTEST_SKIP() << "one core converts one file at a time";
    struct Thin {
        int w, h, copies;
        cv::Size result;  // by hand: round(w * 300 / h) x 300, at least one column; none past the limit
    };
    const Thin thin[] = {{1200, 30, 3, {12000, 300}}, {6000, 2, 1, {}},       {1800, 9, 6, {60000, 300}},
                         {1, 1, 1, {300, 300}},       {3, 2000, 1, {1, 300}}, {1200, 30, 3, {12000, 300}}};
    const save::processing::ImageOptions opt{.target_height = 300};
    testutil::TempHome home;
    QStringList files;
    std::vector<cv::Size> results;
    int64_t largest = 0;
    for (const Thin& t : thin) {
        const Image pic = testutil::make_image(t.w, t.h, Mode::RGB, [](int x, int y) {
            return Color(uint8_t(x * 7), uint8_t(y * 13), uint8_t((x ^ y) * 3));
        });
        const fs::path src = picture(home.file(std::to_string(t.w) + "x" + std::to_string(t.h) + ".png"), "PNG", pic);
        largest = std::max(largest, features::batch::detail::estimated_bytes(src, opt, Output::Png));
        for (int i = 0; i < t.copies; ++i) {
            files << q(src);
            results.push_back(t.result);
        }
    }
    const fs::path out = home.file("out");
    fs::create_directories(out);
    std::optional<WorkerRun> run;
    const long long peak = resident_growth([&] { run.emplace(files, out, Output::Png, "thin", opt); });
    EXPECT_EQ(run->written, int(files.size()) - 1);
    EXPECT_EQ(run->failed, 1);
    for (size_t i = 0; i < results.size(); ++i) {
        const fs::path written = out / ("thin" + std::to_string(i + 1) + ".png");
        SCOPED_TRACE(written.filename().string());
        if (results[i].empty()) {
            EXPECT_FALSE(fs::exists(written));
            continue;
        }
        const std::optional<raster::HeaderSize> size = raster::read_header_size(written);
        ASSERT_TRUE(size);
        EXPECT_EQ(cv::Size(int(size->width), int(size->height)), results[i]);
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks resident a while (its quarantine, 256 MiB by default).
    const long long sanitizer = 256LL << 20;
#else
    const long long sanitizer = 0;
#endif
    const long long bound = std::max(features::batch::detail::memory_budget(cores), largest) + (32LL << 20) + sanitizer;
    EXPECT_LT(peak, bound) << "peak " << (peak >> 20) << " MiB, bound " << (bound >> 20) << " MiB";
}

// Sizes that are and are not multiples of 8, stored upright and turned, at
// heights the DCT scales meet in several ways: every file is written, at the
// size the full picture gives, and matches the full decode's result up to
// its last rows and columns (a crop box scaled past the reduced picture's
// content would squeeze or refuse it).
TEST(BatchWorker, ReducedDecodesKeepEverySizeToItsEdges) {
    struct Photo {
        int w, h, turn;
        int width_at[3];  // the result's width at 860, 800 and 600 rows, by hand: round(w * rows / h), turned upright
    };
    const Photo photos[] = {
        {1603, 1201, 6, {644, 599, 450}}, {1603, 1201, 1, {1148, 1068, 801}}, {2665, 1579, 1, {1451, 1350, 1013}},
        {2665, 1579, 6, {510, 474, 355}}, {3439, 2355, 1, {1256, 1168, 876}}, {1003, 751, 1, {1149, 1068, 801}},
        {1003, 751, 6, {644, 599, 449}},  {2000, 1500, 6, {645, 600, 450}},
    };
    testutil::TempHome home;
    const fs::path src = home.file("src");
    fs::create_directories(src);
    QStringList files;
    std::vector<Image> upright;
    for (const Photo& p : photos) {
        const std::string name = std::to_string(p.w) + "x" + std::to_string(p.h) + "_" + std::to_string(p.turn);
        files << q(camera_jpeg(src / (name + ".jpg"), p.w, p.h, p.turn));
        upright.push_back(toolkit::imaging::open_upright(src / (name + ".jpg")));
    }
    const auto psnr = [](const Image& a, const Image& b, cv::Rect r) {
        return cv::PSNR(raster::convert(a, Mode::RGB).mat()(r), raster::convert(b, Mode::RGB).mat()(r));
    };
    const struct {
        int rows, column;
        bool flip;
    } runs[] = {{860, 0, false}, {800, 1, false}, {600, 2, false}, {600, 2, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::to_string(run.rows) + (run.flip ? " mirrored" : ""));
        const save::processing::ImageOptions opt{.target_height = run.rows, .flip_horizontal = run.flip};
        const fs::path out = home.file("out" + std::to_string(run.rows) + (run.flip ? "m" : ""));
        fs::create_directories(out);
        EXPECT_EQ(WorkerRun(files, out, Output::Png, "", opt).written, int(files.size()));
        for (size_t i = 0; i < std::size(photos); ++i) {
            const fs::path written = out / (core::paths::to_path(files[int(i)]).stem().string() + ".png");
            SCOPED_TRACE(written.filename().string());
            ASSERT_TRUE(fs::exists(written));
            const Image got = raster::decode_file(written);
            ASSERT_EQ(got.size(), cv::Size(photos[i].width_at[run.column], run.rows));
            const Image full = save::processing::process_image(upright[i], opt);
            ASSERT_EQ(full.size(), got.size());
            const int w = got.width(), h = got.height();
            EXPECT_GE(psnr(got, full, cv::Rect(0, 0, w, h)), 40.0);
            // Each side's outer pixels alone: a box a fraction of a pixel off
            // shows there first (against 28-37 dB from a box scaled by
            // reduced ÷ full size). The filter's reach meets the edge at
            // another scale there, so a little less than the whole.
            const cv::Rect sides[] = {{0, 0, 4, h}, {w - 4, 0, 4, h}, {0, 0, w, 4}, {0, h - 4, w, 4}};
            for (const cv::Rect& side : sides) EXPECT_GE(psnr(got, full, side), 38.0) << side;
        }
    }
}

TEST(BatchWorker, CancelledRunEndsOnceAndWritesNothing) {
    testutil::TempHome home;
    const fs::path src = picture(home.file("a.png"), "PNG");
    const WorkerRun run({q(src), q(src)}, home.path(), Output::Jpeg, "", {.target_height = 0}, true);
    EXPECT_EQ(run.dones, 1);
    EXPECT_EQ(run.written + run.failed, 0);
    EXPECT_EQ(names_in(home.path()), std::set<std::string>{"a.png"});
}

TEST(BatchWorker, EstimatesAConversionFromTheHeader) {
    using features::batch::detail::estimated_bytes;
    testutil::TempHome home;
    // Kept at their size and written alike, two pictures cost as their headers' pixels.
    const save::processing::ImageOptions keep{.target_height = 0};
    const int64_t small = estimated_bytes(picture(home.file("a.jpg"), "JPEG"), keep, Output::Png);
    const int64_t large = estimated_bytes(
        picture(home.file("b.png"), "PNG", Image(300, 200, Mode::RGB, Color(1, 2, 3))).string(), keep, Output::Png);
    EXPECT_GT(small, 0);
    EXPECT_EQ(large, small * 100);  // 300 x 200 against 30 x 20
    // A 30 x 2 strip made 800 pixels high: its 12000 x 800 result counts, not its decode.
    const fs::path strip = picture(home.file("strip.png"), "PNG", Image(30, 2, Mode::RGB, Color(1, 2, 3)));
    EXPECT_GT(estimated_bytes(strip, {.target_height = 800}, Output::Jpeg), int64_t(12000) * 800 * 4);
    // A result past the pixel limit is refused once its size is known: it holds no other file back.
    const fs::path bar = picture(home.file("bar.png"), "PNG", Image(6000, 2, Mode::RGB, Color(1, 2, 3)));
    EXPECT_LT(estimated_bytes(bar, {.target_height = 300}, Output::Png), int64_t(1) << 20);
    raster::write_file(home.file("broken.jpg"), "not a picture");
    EXPECT_EQ(estimated_bytes(home.file("broken.jpg")), features::batch::kBatchMemoryBudget);
}

TEST(BatchWorker, EstimatesWithoutAnyOtherReaderSeeingTheFile) {
    testutil::TempHome home;
    // A small PNG whose text chunk after the header claims 2 GiB: only the
    // header is read, the size is the header's and nothing else is taken.
    std::string png = raster::encode(Image(300, 200, Mode::RGB, Color(1, 2, 3)), {});
    raster::write_file(home.file("plain.png"), png);
    std::string chunk = "tEXtComment";
    chunk += '\0';
    chunk += "x";
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
    std::string claimed = {'\x7f', '\xff', '\xff', '\xf0'};
    for (int i = 3; i >= 0; --i) chunk += char((crc >> (8 * i)) & 0xff);
    png.insert(33, claimed + chunk);
    raster::write_file(home.file("text.png"), png);
    EXPECT_EQ(features::batch::detail::estimated_bytes(home.file("text.png")),
              features::batch::detail::estimated_bytes(home.file("plain.png")));
    // A drawing under a picture's name, which an installed vector plugin of
    // Qt's would read and size: the program's own reader does not know it.
    raster::write_file(home.file("drawing.png"),
                       R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480"><rect width="9" height="9"/></svg>)");
    EXPECT_EQ(features::batch::detail::estimated_bytes(home.file("drawing.png")), features::batch::kBatchMemoryBudget);
}

TEST(BatchPasteFolder, IsPrivateAndComesBack) {
    const fs::path dir = features::batch::detail::paste_dir();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_TRUE(dir.filename().string().starts_with("Tolvi-Pindo-paste"));
    EXPECT_EQ(features::batch::detail::paste_dir(), dir);
    fs::remove_all(dir);
    const fs::path again = features::batch::detail::paste_dir();
    EXPECT_TRUE(fs::is_directory(again));
    fs::remove_all(again);
}

// Run in a child process by the next test: makes the folder, names it, ends normally.
TEST(BatchPasteFolder, ChildMakesItsFolder) {
    if (qEnvironmentVariable("PINDO_PASTE_CHILD") != "1") GTEST_SKIP() << "run by EndsWithTheProgram";
    const fs::path dir = features::batch::detail::paste_dir();
    raster::write_file(dir / "pasted.png", "bytes");
    std::printf("PASTE_DIR=%s\n", dir.c_str());
}

// Nothing the program made stays in the temporary folder once it has ended.
TEST(BatchPasteFolder, EndsWithTheProgram) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PINDO_PASTE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BatchPasteFolder.ChildMakesItsFolder"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf("PASTE_DIR=");
    ASSERT_GE(at, 0) << out.toStdString();
    const QString dir = out.mid(at + 10).section('\n', 0, 0).trimmed();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir)) << dir.toStdString();
}

}  // namespace
