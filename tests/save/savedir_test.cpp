/*
 * Checks where saved pictures go, what they are called and that no existing file is overwritten.
 * Tests that touch the disk first make a temporary home, and most then store a root under it with
 * set_root. From there a feature key leads to a folder, the folder and a base name lead to a
 * dated, numbered file name, and the save writes that file. The root lives in the configuration,
 * so it has to be set before a folder or name is asked for. Results are judged from the returned
 * paths, the folder listing and the pictures decoded again from disk.
 */
#include "save/savedir.h"

#include "core/config.h"
#include "core/paths.h"
#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/test_util.h"
#include "toolkit/imaging_resize.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace savedir = save::savedir;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Local date in the eight-digit form that new_path puts between base name and counter; the
// expected names are built from it.
std::string today() { return QDate::currentDate().toString("yyyyMMdd").toStdString(); }

// The temporary stream closes at the end of the statement, so the one-byte file is on disk when
// this returns. A missing parent folder raises no error here, so it must already exist.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Every entry of a folder (temporary files of a failed write included).
std::set<std::string> entries(const fs::path& dir) {
    // A set, because directory_iterator gives entries in no fixed order and the tests compare
    // whole listings. Subfolders are listed but not entered.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(core::paths::to_utf8(e.path().filename()));
    return out;
}

// Holds the temporary home for the length of a test and spells out the expected default root by
// hand, so the expectation does not come from the code being tested.
struct SaveHome {
    testutil::TempHome home;
    fs::path default_root() const { return home.path() / "Pictures" / "Tolvi-Pindo"; }
};

}  // namespace

TEST(SaveDir, RootFallsBackToThePicturesFolder) {
    SaveHome h;
    EXPECT_EQ(savedir::default_root(), h.default_root());
    EXPECT_EQ(savedir::root(), h.default_root());
    EXPECT_FALSE(fs::exists(h.default_root()));  // computed, not created
    for (const core::config::Json& stored :
         {core::config::Json(""), core::config::Json("   "), core::config::Json(42), core::config::Json(nullptr)}) {
        // Written straight to the configuration, since set_root takes a path and could not store a
        // number or a null.
        core::config::set_value("save_root", stored);
        EXPECT_EQ(savedir::root(), h.default_root()) << stored.dump();
    }
}

TEST(SaveDir, SetRootStoresTrimmedAndEmptyRestoresTheDefault) {
    SaveHome h;
    const std::string mine = core::paths::to_utf8(h.home.path() / "내 사진");
    EXPECT_EQ(savedir::set_root(core::paths::to_path_utf8("  " + mine + " \t")), h.home.path() / "내 사진");
    EXPECT_EQ(core::config::get("save_root"), mine);
    EXPECT_EQ(savedir::root(), h.home.path() / "내 사진");
    // An empty path returns the default root, yet what is stored is an empty text and not that
    // default path.
    EXPECT_EQ(savedir::set_root({}), h.default_root());
    EXPECT_EQ(core::config::get("save_root"), "");
}

// Every feature's key finds its own folder under the root: the folders the
// table names, no two features sharing one.
TEST(SaveDir, FolderTable) {
    SaveHome h;
    const fs::path root = h.home.path() / "root";
    savedir::set_root(root);
    std::set<std::string> keys;
    std::set<fs::path> folders;
    for (const savedir::FolderRow& row : savedir::FOLDERS) {
        SCOPED_TRACE(row.key);
        // insert().second is false for a value already in the set, so a repeated key fails here
        // and a shared folder fails below.
        EXPECT_TRUE(keys.insert(row.key).second);
        fs::path want = root;
        for (const std::string& part : row.parts) want /= core::paths::to_path_utf8(part);
        const fs::path got = savedir::folder(row.key, false);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(folders.insert(got).second);
    }
    // All lookups above passed false for creation, so not even the root may have appeared.
    EXPECT_FALSE(fs::exists(root));
}

TEST(SaveDir, FolderByKeyCreatesOnlyWhenAsked) {
    SaveHome h;
    const fs::path root = h.home.path() / "root";
    savedir::set_root(root);
    EXPECT_EQ(savedir::folder("gif", false), root / "GIF");
    EXPECT_FALSE(fs::exists(root));
    // Without the second argument the folder is created, along with its missing parents.
    EXPECT_EQ(savedir::folder("collage"), root / "사진" / "콜라주");
    EXPECT_TRUE(fs::is_directory(root / "사진" / "콜라주"));
    // An unknown key is no error: it gets the catch-all folder, which is created like the others.
    EXPECT_EQ(savedir::folder("no-such-key"), root / "사진" / "기타");
    EXPECT_TRUE(fs::is_directory(root / "사진" / "기타"));
    EXPECT_EQ(savedir::folder("collage"), root / "사진" / "콜라주");  // an existing folder is no error
}

TEST(SaveDir, UnusableRootMovesTheSaveToTheDefaultRoot) {
    SaveHome h;
    // No folder can be made below a regular file, whatever rights the test runs with, which makes
    // this a dependable way to get an unusable root.
    const fs::path blocker = h.home.file("a-file");
    touch(blocker);
    const fs::path bad = blocker / "root";
    savedir::set_root(bad);
    EXPECT_EQ(savedir::folder("mosaic"), h.default_root() / "사진" / "모자이크");
    EXPECT_TRUE(fs::is_directory(h.default_root() / "사진" / "모자이크"));
    EXPECT_EQ(savedir::root(), bad);  // the stored root is kept for the next save
    // With creation off nothing is tried on disk, so the unusable root goes unnoticed and the path
    // stays under it.
    EXPECT_EQ(savedir::folder("mosaic", false), bad / "사진" / "모자이크");

    // When the default root cannot be made either, the error reaches the caller.
    setenv("XDG_PICTURES_DIR", core::paths::to_utf8(blocker).c_str(), 1);
    EXPECT_THROW(savedir::folder("mosaic"), fs::filesystem_error);
}

// Stored texts that name no whole absolute folder: a NUL (the system would cut
// the path there, at a folder that exists, so every name under it would read
// as taken), a relative path, and "~", which nothing expands.
TEST(SaveDir, RootTextsThatAreNoAbsolutePathUseTheDefaultRoot) {
    SaveHome h;
    fs::create_directories(h.home.file("rootnul"));
    // The NUL is added as a one-character string because a plain literal would end there. Cut at
    // the NUL, the path would name the rootnul folder made above.
    const std::string nul = core::paths::to_utf8(h.home.path()) + "/rootnul" + std::string(1, '\0') + "/../x";
    for (const std::string& stored : {nul, std::string("relative/사진"), std::string("~"), std::string("~/사진")}) {
        SCOPED_TRACE(stored);
        core::config::set_value("save_root", stored);
        EXPECT_EQ(savedir::root(), h.default_root());
        EXPECT_EQ(savedir::folder("gif", false), h.default_root() / "GIF");
        // folder() was called without creation, so it is new_path that makes the folder. It does
        // not create the file itself, which is why every round gets _01 again.
        const fs::path p = savedir::new_path("gif", "영상", ".gif");
        EXPECT_EQ(p, h.default_root() / "GIF" / ("영상_" + today() + "_01.gif"));
        EXPECT_TRUE(fs::is_directory(p.parent_path()));
    }
    EXPECT_EQ(entries(h.home.file("rootnul")), std::set<std::string>{});
}

TEST(SaveDir, SanitizeDeletesWhereTheToolkitReplaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Forbidden and control characters are dropped, and spaces and full stops go from both ends.
    // If nothing remains, the fallback name is used: the third input keeps only its spaces, which
    // are then trimmed away. Inside a name no character takes the place of a deleted one, so
    // "a:b/c" gives "abc".
    for (const Case& c : std::vector<Case>{{"키워드", "키워드"},
                                           {"a:b/c", "abc"},
                                           {"  <>:\"/\\|?*  ", "이미지"},
                                           {" . .. ", "이미지"},
                                           {"", "이미지"},
                                           {"제목.", "제목"},
                                           {"제목 ", "제목"},
                                           {". 점 .", "점"},
                                           {"탭\t안\x01", "탭안"},
                                           {"\xE3\x80\x80전각\xE3\x80\x80", "전각"}})
        EXPECT_EQ(savedir::sanitize(c.in), c.out) << c.in;
    // The second argument replaces the built-in fallback name.
    EXPECT_EQ(savedir::sanitize("???", "대체"), "대체");
    EXPECT_EQ(toolkit::imaging::sanitize("a:b/c"), "a_b_c");
}

TEST(SaveDir, NewPathCountsPerExtensionAndDay) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    const fs::path dir = h.home.path() / "r" / "사진" / "모자이크";
    const std::string stem = "키워드_" + today();
    // Leading dots and letter case of the extension do not matter. All four spellings give _01
    // because asking for a name does not reserve it; only an entry on disk moves the counter.
    for (const char* ext : {"png", "PNG", ".png", "...Png"})
        EXPECT_EQ(savedir::new_path("mosaic", "키워드", ext), dir / (stem + "_01.png")) << ext;
    touch(dir / (stem + "_01.png"));
    EXPECT_EQ(savedir::new_path("mosaic", "키워드", "png"), dir / (stem + "_02.png"));
    // The jpg counter starts at its own _01 although _01.png is taken.
    EXPECT_EQ(savedir::new_path("mosaic", "키워드", "jpg"), dir / (stem + "_01.jpg"));
    // Another day's files do not count; a folder or a dangling link does.
    touch(dir / "키워드_20000101_02.png");
    fs::create_directory(dir / (stem + "_02.png"));
    fs::create_symlink(dir / "nowhere", dir / (stem + "_03.png"));
    // Now _01 is a file, _02 a folder and _03 a link to nothing. A check that follows links, as
    // fs::exists does, would report _03 as free.
    EXPECT_EQ(savedir::new_path("mosaic", "키워드", "png"), dir / (stem + "_04.png"));
    // The base name loses a trailing full stop or space before the date.
    EXPECT_EQ(savedir::new_path("mosaic", "키워드. ", "jpg"), dir / (stem + "_01.jpg"));
}

TEST(SaveDir, NewPathPastTheCounters) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    const fs::path dir = savedir::folder("paste");
    const std::string stem = "b_" + today();
    char num[16];
    for (int i = 1; i <= 99; ++i) {
        // Two digits at least, to match the names new_path gives from _01 to _99.
        std::snprintf(num, sizeof num, "_%02d", i);
        touch(dir / (stem + num + ".png"));
    }
    // The padding is a minimum width, so the count simply goes on with three digits.
    EXPECT_EQ(savedir::new_path("paste", "b", "png"), dir / (stem + "_100.png"));
    // With everything up to _9999 taken, the next name carries the current time in seconds since
    // the epoch instead of a counter.
    for (int i = 100; i <= 9999; ++i) touch(dir / (stem + "_" + std::to_string(i) + ".png"));

    // The clock is read on both sides of the call, so the number in the name must lie between the
    // two readings.
    const int64_t before = QDateTime::currentSecsSinceEpoch();
    const fs::path p = savedir::new_path("paste", "b", "png");
    const int64_t after = QDateTime::currentSecsSinceEpoch();
    const std::string name = core::paths::to_utf8(p.filename());
    // The stem is 10 characters, "b_" and eight digits, so the number starts at index 11, after
    // the underscore. stoll stops at the dot of the extension.
    const int64_t secs = std::stoll(name.substr(stem.size() + 1));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
    EXPECT_EQ(name, stem + "_" + std::to_string(secs) + ".png");

    // The seconds name is tested too: a taken one is counted on, never reused.
    for (int64_t s = before; s <= after + 2; ++s) touch(dir / (stem + "_" + std::to_string(s) + ".png"));
    // The names from before to after + 2 are taken; the two extra seconds leave time for creating
    // the files. Whichever of those seconds this call falls in, its name is occupied and gets _2
    // added.
    const std::string next = core::paths::to_utf8(savedir::new_path("paste", "b", "png").filename());
    EXPECT_TRUE(next.ends_with("_2.png")) << next;
    EXPECT_FALSE(fs::exists(dir / core::paths::to_path_utf8(next)));
}

TEST(SaveDir, SaveImageFormatsAndNames) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    const Image img(8, 6, Mode::RGB, Color(10, 200, 30));
    const std::string stem = "변환_" + today();
    struct Case {
        const char* fmt;
        const char* name;
        const char* format;
    };
    // The order of the rows matters, since files pile up in one folder. The three JPEG spellings
    // share the .jpg extension and so count 01, 02, 03, while PNG and WebP count separately.
    for (const Case& c : std::vector<Case>{{"jpg", "_01.jpg", "JPEG"},
                                           {"JPG", "_02.jpg", "JPEG"},
                                           {"jpeg", "_03.jpg", "JPEG"},
                                           {"", "_01.png", "PNG"},
                                           {"png", "_02.png", "PNG"},
                                           {"WebP", "_01.webp", "WEBP"}}) {
        // An empty text stands for the call without a format, which has to produce a PNG.
        const fs::path path = *c.fmt ? savedir::save_image(img, "convert", "변환", save::formats::require(c.fmt))
                                     : savedir::save_image(img, "convert", "변환");
        EXPECT_EQ(core::paths::to_utf8(path.filename()), stem + c.name) << c.fmt;
        const Image back = raster::decode_file(path);
        EXPECT_EQ(back.info().format, c.format);
        EXPECT_EQ(back.size(), img.size());
    }
    // Only the program's output formats are written.
    for (const char* other : {"XYZ", "bmp", "GIF"}) EXPECT_THROW(save::formats::require(other), raster::Error) << other;
    EXPECT_EQ(entries(h.home.path() / "r" / "사진" / "형식변환").size(), 6u);
}

TEST(SaveDir, SaveImageFlattensJpegAndKeepsAlphaElsewhere) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    // Transparent ground, a half-transparent red left half, opaque blue right half.
    Image img(32, 16, Mode::RGBA, Color(0, 0, 0, 0));
    // Only rows 4 to 11 are painted; the rows above and below stay fully transparent.
    for (int y = 4; y < 12; ++y)
        for (int x = 0; x < 32; ++x) img.set_pixel(x, y, x < 16 ? Color(255, 0, 0, 128) : Color(0, 0, 255, 255));
    const Image copy = img.clone();

    const Image jpg =
        raster::decode_file(savedir::save_image(img, "editor", "j", save::formats::Format::Jpeg, {.quality = 95}));
    EXPECT_EQ(jpg.mode(), Mode::RGB);
    // JPEG is lossy, so colours are compared with a tolerance of 6 per channel.
    auto near = [](Color a, Color b) {
        return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
    };
    EXPECT_TRUE(near(jpg.pixel(4, 0), Color(255, 255, 255)));  // transparent became white
    // Alpha 128 of 255 leaves 127 parts of white, so green and blue come out at 127 while red
    // stays at 255.
    EXPECT_TRUE(near(jpg.pixel(4, 8), Color(255, 127, 127)));  // half red on white is pink
    EXPECT_TRUE(near(jpg.pixel(26, 8), Color(0, 0, 255)));
    EXPECT_TRUE(raster::pixels_equal(img, copy));  // the caller's image is untouched

    const Image png = raster::decode_file(savedir::save_image(img, "editor", "p", save::formats::Format::Png));
    // PNG is lossless, so the whole picture is compared and not just sample points.
    EXPECT_TRUE(raster::pixels_equal(png, img));
    const Image webp =
        raster::decode_file(savedir::save_image(img, "editor", "w", save::formats::Format::Webp, {.quality = 100}));
    EXPECT_EQ(webp.mode(), Mode::RGBA);
    EXPECT_EQ(webp.pixel(4, 0).a, 0);
    EXPECT_NEAR(webp.pixel(4, 8).a, 128, 2);

    // A grey picture with alpha and a palette picture are flattened too.
    const Image la(4, 4, Mode::LA, Color(0, 0, 0, 0));
    // The hidden colour is black: dropping the alpha without blending onto white would give black
    // here.
    EXPECT_TRUE(
        near(raster::decode_file(savedir::save_image(la, "editor", "la", save::formats::Format::Jpeg)).pixel(1, 1),
             Color(255, 255, 255)));
}

TEST(SaveDir, DpiOnlyInJpegAndPng) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    const Image img(10, 10, Mode::RGB, Color(1, 2, 3));
    auto dpi_of = [&](const char* fmt, int dpi) {
        return raster::decode_file(
                   savedir::save_image(img, "idphoto", "증명사진", save::formats::require(fmt), {.dpi = dpi}))
            .info()
            .dpi;
    };
    for (const char* fmt : {"JPEG", "PNG"}) {
        const auto d = dpi_of(fmt, 300);
        ASSERT_TRUE(d.has_value()) << fmt;
        // PNG stores whole pixels per metre: 300 dpi becomes 11811, which reads back as about
        // 299.9994, hence the small tolerance.
        EXPECT_NEAR((*d)[0], 300, 0.01);
        EXPECT_NEAR((*d)[1], 300, 0.01);
        // A dpi of 0 means that no resolution is written, so none is found on reading.
        EXPECT_FALSE(dpi_of(fmt, 0).has_value()) << fmt;
    }
    // For WebP the requested dpi is dropped without an error.
    EXPECT_FALSE(dpi_of("WEBP", 300).has_value());
}

TEST(SaveDir, RacingSavesLandUnderDifferentNames) {
    SaveHome h;
    savedir::set_root(h.home.path() / "r");
    const Image a(64, 64, Mode::RGB, Color(255, 0, 0));
    const Image b(64, 64, Mode::RGB, Color(0, 0, 255));
    constexpr int kPerThread = 25;
    // One list per thread, so no lock is needed: a thread appends only to its own, and the lists
    // are read after the join.
    std::vector<fs::path> paths[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                paths[t].push_back(savedir::save_image(t % 2 ? b : a, "collage", "콜라주"));
        });
    for (auto& th : threads) th.join();

    std::set<fs::path> all;
    for (int t = 0; t < 4; ++t) {
        for (const fs::path& p : paths[t]) {
            all.insert(p);
            // Each file holds the picture of the thread that wrote it.
            EXPECT_EQ(raster::decode_file(p).pixel(0, 0), t % 2 ? Color(0, 0, 255) : Color(255, 0, 0));
        }
    }
    // A path returned twice would be stored once and make the set smaller than 100.
    EXPECT_EQ(all.size(), 4u * kPerThread);
    const std::set<std::string> on_disk = entries(h.home.path() / "r" / "사진" / "콜라주");
    EXPECT_EQ(on_disk.size(), 4u * kPerThread);  // and no temporary file stays behind
    // All four threads draw on the same counter, so 100 saves reach _100.
    EXPECT_TRUE(on_disk.contains("콜라주_" + today() + "_100.png"));
}

TEST(SaveDir, WriteNewChoosesAgainWhenTheNameIsTaken) {
    testutil::TempHome home;
    const fs::path first = home.file("first.txt");
    touch(first);
    std::vector<fs::path> offered = {first, home.file("second.txt")};
    size_t calls = 0;
    // The callback offers first.txt, which is taken, and on the second call second.txt. Further
    // calls would repeat the last entry and not run past the end of the list.
    const fs::path got = savedir::write_new([&] { return offered[std::min(calls++, offered.size() - 1)]; }, "new");
    EXPECT_EQ(got, home.file("second.txt"));
    EXPECT_EQ(raster::read_file(first), "x");  // never overwritten
    EXPECT_EQ(raster::read_file(home.file("second.txt")), "new");

    // A failed write, here one that stops part-way at the file-size limit,
    // throws and leaves nothing behind: neither the target nor a temporary file.
    const std::set<std::string> before = entries(home.path());
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, the
    // write fails with an error instead, which write_new can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(savedir::write_new([&] { return home.file("big.bin"); }, std::string(100000, 'z')), raster::Error);
    // Restored at once, because the limit holds for the whole process and would also hit later
    // tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(entries(home.path()), before);
    // write_new does not create a missing parent folder; it throws the same error type as for a
    // write cut short.
    EXPECT_THROW(savedir::write_new([&] { return home.file("no-folder") / "f.txt"; }, "data"), raster::Error);
    EXPECT_EQ(entries(home.path()), before);
}
