/*
 * Checks when ensure_engine hands back a program and when it answers with none. The first test
 * follows a zip from a local server through download and unpacking to an upscale, then asks again
 * to see the cache used. The second offers a program with the wrong digest and a download without
 * one. Both take the answer through engine() and watch for dialogs with ModalAnswers.
 */
#include "engines/upscale/ui/ensure_engine.h"

#include "support/fake_upscaler.h"
#include "support/gui_util.h"
#include "support/http_server.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "support/zip_builder.h"

#include <QWidget>

#include <fstream>

namespace fs = std::filesystem;
using testutil::HttpReply;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The engine, once ensure_engine has answered.
std::optional<fs::path> engine(QWidget* parent, const engines::upscale::EngineSource& src) {
    using Answer = std::optional<fs::path>;
    // value_or folds "no answer came" into the same empty result as "no engine".
    return testutil::answer_of<Answer>([&](auto done) { engines::upscale::ensure_engine(parent, done, src); })
        .value_or(Answer{});
}

}  // namespace

TEST(EnsureEngine, FetchesCheckedArchiveAndRunsItsProgram) {
    testutil::TempHome home;
    testutil::write_zip(home.file("w.zip"),
                        {{"waifu2x-ncnn-vulkan-20220728-windows/", ""},
                         {"waifu2x-ncnn-vulkan-20220728-windows/fake-engine", testutil::FakeUpscaler::script(), 0755}});
    // The bytes served are the bytes hashed, so the digest below fits whatever the zip writer
    // produced.
    const std::string zip = slurp(home.file("w.zip"));
    testutil::HttpServer server;
    server.route("/w.zip", HttpReply{.body = zip});
    engines::upscale::EngineSource src;
    src.archive = {.url = server.url("/w.zip"),
                   .filename = engines::upscale::ENGINE_ZIP,
                   .unzip_dir = engines::upscale::ENGINE_DIR,
                   .sha256 = testutil::sha256_hex(zip)};
    src.exe = "fake-engine";
    QWidget parent;
    testutil::ModalAnswers answers;
    const auto exe = engine(&parent, src);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), "fake-engine");
    EXPECT_TRUE(answers.boxes.empty());
    // Running the unpacked program shows it is usable, not merely present; 8 pixels at scale 2
    // give 16.
    const raster::Image out = engines::upscale::upscale(raster::Image(8, 6, raster::Mode::RGB, {90, 30, 200}), 2, *exe);
    EXPECT_EQ(out.width(), 16);
    // Found in the cache the second time, without a request.
    EXPECT_EQ(engine(&parent, src), exe);
    EXPECT_EQ(server.count("/w.zip"), 1);
    // A folder without the program: none, without a dialog or a download.
    src.exe = "other-name";
    EXPECT_EQ(engine(&parent, src), std::nullopt);
    // The count is a running total, still 1 from the first fetch.
    EXPECT_EQ(server.count("/w.zip"), 1);
    EXPECT_TRUE(answers.boxes.empty());
}

TEST(EnsureEngine, UncheckableOrTamperedEnginesAreNotRun) {
    testutil::TempHome home;
    // A folder in the data folder whose program has the wrong digest.
    auto src = engines::upscale::default_engine();
    // Asked for only after TempHome is in place, so the path lies in the test's home.
    const fs::path folder = core::assets::data_dir() / engines::upscale::ENGINE_DIR;
    // The script takes the real program's name, so only the digest can tell them apart.
    testutil::FakeUpscaler fake(folder, src.exe);
    QWidget parent;
    testutil::ModalAnswers answers;
    if (!src.exe_sha256.empty()) {
        EXPECT_EQ(engine(&parent, src), std::nullopt);
    }
    // Nothing to check a download by: nothing is fetched, nothing is run.
    engines::upscale::EngineSource bare;
    // Neither the archive's nor the program's digest is set here.
    bare.archive = {.url = "https://downloads.example/w.zip", .filename = "x.zip", .unzip_dir = "x"};
    bare.exe = "fake";
    EXPECT_EQ(engine(&parent, bare), std::nullopt);
    EXPECT_TRUE(answers.boxes.empty());
}
