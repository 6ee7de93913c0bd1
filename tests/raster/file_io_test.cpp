#include "raster/file_io.h"
#include "raster/image.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace raster;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(FileIo, WritesAndReadsBackBinaryData) {
    testutil::TempHome home;
    const std::string data("a\0b\xff\n", 5);
    write_file(home.file("x.bin"), data);
    EXPECT_EQ(read_file(home.file("x.bin")), data);
    EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"x.bin"});  // no temporary left behind
}

TEST(FileIo, CreateNewNeverOverwritesAndReplaceDoes) {
    testutil::TempHome home;
    const fs::path p = home.file("a.txt");
    write_file(p, "first");
    EXPECT_THROW(write_file(p, "second", WriteMode::CreateNew), Error);
    EXPECT_EQ(read_file(p), "first");
    write_file(p, "third", WriteMode::Replace);
    EXPECT_EQ(read_file(p), "third");
    EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"a.txt"});
}

TEST(FileIo, MissingFilesAndFoldersFailCleanly) {
    testutil::TempHome home;
    EXPECT_THROW(read_file(home.file("nothing.png")), Error);
    EXPECT_THROW(read_file(home.path()), Error);  // a folder is not a file
    EXPECT_THROW(write_file(home.file("no/such/folder/x.png"), "data"), Error);
    EXPECT_TRUE(names_in(home.path()).empty());
}

TEST(FileIo, TwoWritersRacingForOneNameNeverOverwriteEachOther) {
    testutil::TempHome home;
    for (int round = 0; round < 20; ++round) {
        const fs::path p = home.file("race" + std::to_string(round) + ".dat");
        const std::string a(200000, 'A'), b(200000, 'B');
        std::atomic<int> failures{0};
        std::atomic<bool> go{false};
        auto writer = [&](const std::string& data) {
            while (!go) std::this_thread::yield();
            try {
                write_file(p, data, WriteMode::CreateNew);
            } catch (const Error&) {
                ++failures;
            }
        };
        std::thread t1(writer, a), t2(writer, b);
        go = true;
        t1.join();
        t2.join();
        EXPECT_EQ(failures, 1);
        const std::string got = read_file(p);
        EXPECT_TRUE(got == a || got == b);
    }
    EXPECT_EQ(names_in(home.path()).size(), 20u);
}

TEST(FileIo, AFailedWriteLeavesNoPartialFile) {
    testutil::TempHome home;
    write_file(home.file("keep.txt"), "old");
    // A file-size limit makes the write fail half way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(100000, 'x');
    EXPECT_THROW(write_file(home.file("new.txt"), big), Error);
    EXPECT_THROW(write_file(home.file("keep.txt"), big, WriteMode::Replace), Error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(read_file(home.file("keep.txt")), "old");
}

TEST(FileIo, NamesUpToTheSystemsLimitAreWritten) {
    testutil::TempHome home;
    // 83 Hangul syllables of three bytes each and ".png": 253 bytes.
    std::string name;
    for (int i = 0; i < 83; ++i) name += "사";
    name += ".png";
    ASSERT_EQ(name.size(), 253u);
    for (const WriteMode mode : {WriteMode::CreateNew, WriteMode::Replace}) {
        write_file(home.file(name), "bytes", mode);
        EXPECT_EQ(read_file(home.file(name)), "bytes");
    }
    EXPECT_EQ(names_in(home.path()), std::vector<std::string>{name});
}

TEST(FileIo, LeftoversOfKilledWritersAreRemovedAndNothingElse) {
    testutil::TempHome home;
    // A process id that runs no process: past the kernel's highest.
    const std::string dead = "4194999";
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> leftovers{".pindo-" + dead + "-0-12345.tmp", ".사진.png." + dead + ".3.998877.tmp"};
    const std::vector<std::string> kept{
        ".pindo-" + alive + "-1-5.tmp",  // its writer still runs
        "pindo-" + dead + "-0-1.tmp",    // not hidden
        ".pindo-" + dead + "-x-1.tmp",   // not of the scheme
        ".pindo-" + dead + "-0-1.tmp.bak",
        ".notes.tmp",
        "photo.png",
    };
    for (const std::string& n : leftovers) write_file(home.file(n), "partial");
    for (const std::string& n : kept) write_file(home.file(n), "keep");
    fs::create_directory(home.file(".pindo-" + dead + "-9-9.tmp"));  // a folder under such a name is not ours
    remove_leftover_temps(home.path());
    std::vector<std::string> expected = kept;
    expected.push_back(".pindo-" + dead + "-9-9.tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(home.path()), expected);
}

// A write clears what killed writers left in the folder it writes to: a
// process that runs may be writing its own, unless it is older than any write
// (its id has gone to another process since).
TEST(FileIo, AWriteRemovesTheLeftoversOfGoneWritersInItsFolder) {
    testutil::TempHome home;
    const fs::path folder = home.file("저장");
    const fs::path other = home.file("다른 폴더");
    fs::create_directories(folder);
    fs::create_directories(other);
    // A live process that is not this one: a child that sleeps.
    const pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string dead = "4194999", self = std::to_string(::getpid()), live = std::to_string(sleeper);
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    struct Case {
        std::string name;
        bool old;
        bool kept;
    };
    const std::vector<Case> cases = {
        {".pindo-" + dead + "-0-12345.tmp", false, false},  // its writer was killed
        {".pindo-" + self + "-900-1.tmp", false, true},      // this process may be writing it
        {".pindo-" + live + "-3-77.tmp", false, true},       // so may that one
        {".pindo-" + live + "-4-78.tmp", true, false},       // older than any write: the id was reused
        {".pindo-" + self + "-901-2.tmp", true, false},
        {".pindo-" + dead + "-x.tmp", true, true},  // not of the scheme
        {"photo.png", true, true},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "partial";
        if (c.old) fs::last_write_time(folder / c.name, two_days_ago);
    }
    std::ofstream(other / (".pindo-" + dead + "-0-1.tmp")) << "partial";

    write_file(folder / "새 사진.png", "bytes");
    std::vector<std::string> expected{"새 사진.png"};
    for (const Case& c : cases)
        if (c.kept) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(names_in(other), std::vector<std::string>{".pindo-" + dead + "-0-1.tmp"}) << "only the folder written";
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}
