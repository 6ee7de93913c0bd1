/*
 * Gives tests a throwaway home, image comparison and hand-built file bytes. TempHome redirects the
 * environment for its lifetime and puts it back afterwards. images_near queues the two pictures of
 * a mismatch in a static list, and write_pending_dumps, called when a test ends, empties that list
 * and saves its pictures if the test failed. The PNG helpers work on byte strings, so a test can
 * assemble files chunk by chunk.
 */
#include "support/test_util.h"

#include "build_paths.h"
#include "raster/codec.h"

#include <zlib.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testutil {

// The length matches _saved and _had in TempHome and the loops over them; a new variable means
// changing these together, and setting it in the constructor.
static const char* kVars[6] = {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

TempHome::TempHome() {
    for (int i = 0; i < 6; ++i) {
        const char* v = std::getenv(kVars[i]);
        // Kept apart from the value, since a variable set to an empty string and an unset one must
        // be restored differently.
        _had[i] = v != nullptr;
        if (v) _saved[i] = v;
    }
    const std::string base = _dir.path().toStdString();
    setenv("HOME", base.c_str(), 1);
    setenv("APPDATA", (base + "/AppData").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/.config").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (base + "/Pictures").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/.cache").c_str(), 1);
}

TempHome::~TempHome() {
    // By the names' own bytes: Qt's removal reads a name that is not UTF-8 as
    // another name and leaves the file and its folders behind.
    std::error_code ec;
    std::filesystem::remove_all(path(), ec);
    for (int i = 0; i < 6; ++i) {
        if (_had[i])
            setenv(kVars[i], _saved[i].c_str(), 1);
        else
            unsetenv(kVars[i]);
    }
}

std::filesystem::path tests_dir() { return std::filesystem::path(PINDO_TEST_DIR); }
std::filesystem::path source_dir() { return std::filesystem::path(PINDO_SOURCE_DIR); }
std::filesystem::path program_path() { return std::filesystem::path(PINDO_BINARY_DIR) / "tolvi-pindo"; }

void expect_in_own_process(const std::function<bool()>& check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through _Exit, which runs no static destructors or exit handlers and need
    // not flush streams, hence the explicit flush of stderr. A true check becomes status 0, the
    // one status that passes.
    EXPECT_EXIT(
        {
            const bool ok = check();
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception. Directory order is unspecified, so the result is sorted.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

int max_channel_diff(const raster::Image& a, const raster::Image& b) {
    if (a.mode() != b.mode() || a.size() != b.size()) return -1;
    cv::Mat d;
    // Viewed as one channel because minMaxLoc with a location-free search still expects plain
    // values: pixels (10, 20, 30) and (12, 20, 25) differ by 2, 0 and 5, so the result is 5.
    cv::absdiff(a.mat().reshape(1), b.mat().reshape(1), d);
    double mx = 0;
    cv::minMaxLoc(d, nullptr, &mx);
    return int(mx);
}

namespace {

// Pictures of a failed comparison wait here until the test has ended: they are
// written only when the test failed, so a test that expects a difference (and
// gets one) leaves nothing behind.
struct PendingDump {
    raster::Image image;
    std::string name;
};
std::vector<PendingDump>& pending_dumps() {
    // Built on first use, so it does not depend on the order in which globals are initialised.
    static std::vector<PendingDump> list;
    return list;
}

}  // namespace

std::filesystem::path test_output_dir() {
    return std::filesystem::path(PINDO_BINARY_DIR) / "Testing" / "image-diffs";
}

void write_pending_dumps(bool test_failed, const std::string& test_name) {
    // Taken out before the early return, so pictures queued by a test that passed do not turn up
    // in the next one's report. The clear makes the moved-from list surely empty.
    std::vector<PendingDump> list = std::move(pending_dumps());
    pending_dumps().clear();
    if (!test_failed || list.empty()) return;
    std::error_code ec;
    const std::filesystem::path dir = test_output_dir();
    std::filesystem::create_directories(dir, ec);
    for (const PendingDump& d : list) {
        try {
            // The test's name goes in front, so comparisons of the same name in different tests
            // get separate files.
            raster::save(d.image, dir / (test_name + "_" + d.name), {.format = "PNG"}, raster::WriteMode::Replace);
        } catch (const raster::Error&) {
            // Modes PNG cannot hold are left out of the report.
        }
    }
}

::testing::AssertionResult images_near(const raster::Image& actual, const raster::Image& expected, int tol,
                                       const std::string& name) {
    const int d = max_channel_diff(actual, expected);
    // The lower bound matters: images of unlike mode or size give -1, which would otherwise pass
    // under a tolerance of 0.
    if (d >= 0 && d <= tol) return ::testing::AssertionSuccess();
    pending_dumps().push_back({actual, name + "_actual.png"});
    pending_dumps().push_back({expected, name + "_expected.png"});
    return ::testing::AssertionFailure() << name << ": images differ (max channel difference " << d << ", tolerance "
                                         << tol << "); if the test fails, both pictures are written to "
                                         << test_output_dir().string();
}

raster::Image noise_image(int w, int h) {
    return make_image(w, h, raster::Mode::RGB, [](int x, int y) {
        // Unsigned arithmetic wraps by definition, so the picture is the same on each run. Pixel
        // (1, 0) gives 0x9E3779B1 ^ 0x61 = 0x9E3779D0, whose low three bytes make the colour (208,
        // 121, 55).
        const uint32_t v = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u + x * 97u);
        return raster::Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16));
    });
}

std::set<std::string> file_names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    // Unlike files_in, this throws when the folder cannot be opened.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string png_bytes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const raster::Image img = make_image(w, h, raster::Mode::RGB, [&](int, int) { return raster::Color(r, g, b); });
    return raster::encode(img, raster::EncodeOptions{});
}

std::string png_chunk(std::string_view type, std::string_view body) {
    std::string chunk;
    const auto be32 = [&chunk](uint32_t v) {
        // PNG stores its numbers with the highest byte first, so the shift runs from 24 down to 0.
        for (int i = 3; i >= 0; --i) chunk += char((v >> (8 * i)) & 0xff);
    };
    // The length counts the body alone, while the CRC also covers the type. An empty IEND gives 12
    // bytes: four zeros, the type, then AE 42 60 82.
    be32(uint32_t(body.size()));
    const std::string typed = std::string(type) + std::string(body);
    chunk += typed;
    be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    return chunk;
}

std::string zlib_packed(std::string_view raw) {
    // The worst-case size for this input, so the buffer suffices. compress2 replaces it with the
    // length really written, and the string is then cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(size);
    return packed;
}

}  // namespace testutil
