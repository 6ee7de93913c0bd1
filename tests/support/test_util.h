// Small helpers shared by the tests.
#pragma once

#include "core/paths.h"
#include "raster/image.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// A temporary folder removed with the object; also points HOME, APPDATA and
// the XDG folders into itself so settings and save folders stay inside.
class TempHome {
public:
    TempHome();
    ~TempHome();
    std::filesystem::path path() const { return core::paths::to_path(_dir.path()); }
    std::filesystem::path file(const std::string& name) const { return path() / name; }

private:
    // Korean and a space in the folder's name: every file a test makes, opens
    // through a dialog or saves lies under it, so a path conversion that loses
    // Hangul fails the test that reaches it.
    QTemporaryDir _dir{QDir::tempPath() + QStringLiteral("/사진 테스트-XXXXXX")};
    std::string _saved[6];
    bool _had[6] = {};
};

// The tests folder and the project root of the checkout under test.
std::filesystem::path tests_dir();
std::filesystem::path source_dir();
// The program built beside the tests.
std::filesystem::path program_path();

// Runs `check` in a process of its own (this test program started again for
// the calling test alone), for what happens once a process: the test fails
// unless it returns true. What went wrong it writes to stderr, which the
// failure shows.
void expect_in_own_process(const std::function<bool()>& check);

// The entries of the folder `dir`, sorted by path; empty when it does not exist.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir);

// An image of the given mode whose pixel (x, y) is fn(x, y).
template <class F>
raster::Image make_image(int w, int h, raster::Mode mode, F&& fn) {
    raster::Image img(w, h, mode);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set_pixel(x, y, fn(x, y));
    return img;
}

// An "RGB" picture of hashed pixel values: it compresses about as badly as pictures can.
raster::Image noise_image(int w, int h);

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);
// A w x h PNG file's bytes, filled with one colour (red, green, blue).
std::string png_bytes(int w, int h, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0);

// One PNG chunk: the length of `body`, `type`, `body` and the CRC of type and body.
std::string png_chunk(std::string_view type, std::string_view body);
// `raw` as one zlib stream, compressed at level 9 (the text of zTXt and iTXt chunks).
std::string zlib_packed(std::string_view raw);

// The names of the entries of a folder, hidden ones included.
std::set<std::string> file_names(const std::filesystem::path& dir);

// Largest per-channel difference between two images of one mode and size (-1 if they differ in shape).
int max_channel_diff(const raster::Image& a, const raster::Image& b);

// Whether actual and expected differ by at most tol in every channel. When they
// do not, both pictures are kept and written to test_output_dir() if the test
// ends failed (never on a pass, never into the current folder).
std::filesystem::path test_output_dir();
void write_pending_dumps(bool test_failed, const std::string& test_name);
::testing::AssertionResult images_near(const raster::Image& actual, const raster::Image& expected, int tol,
                                       const std::string& name);

}  // namespace testutil
