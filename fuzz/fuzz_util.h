// Helpers shared by the fuzz targets: the entry points under test read files,
// so each input is written to one scratch file of the process first.
#pragma once

#include "raster/codec.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fuzz {

// A folder of this process's own under the temporary folder, removed at exit.
// The path is never destroyed: the exit handler that removes the folder is
// registered while the path is made, so it runs after a static's destructor
// would have, and must still find the path.
inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path* const dir = [] {
        auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("pindo-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return d;
    }();
    return *dir;
}

// Writes the input to `name` inside the scratch folder and returns its path.
inline std::filesystem::path write_input(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path path = scratch_dir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) std::abort();
    return path;
}

// Points the settings, cache and data folders into the scratch folder, so a
// door that reads or writes them never meets the user's own.
inline void private_folders() {
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"}) {
        const std::filesystem::path dir = scratch_dir() / var;
        std::filesystem::create_directories(dir);
        ::setenv(var, dir.c_str(), 1);
    }
    ::unsetenv("APPDATA");
}

// A number in [0, n) taken from the input as a whole, for the choices a door
// makes besides its bytes (a size, a format): the seeds stay valid files, and
// each mutation of one may take another choice.
inline uint32_t choice(const uint8_t* data, size_t size, uint32_t salt, uint32_t n) {
    uint32_t h = 2166136261u ^ salt;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return n == 0 ? 0 : h % n;
}

// Whether a picture whose header states `header` is left out of a run for
// its size: a legal one (at most raster::MAX_IMAGE_PIXELS) of more than `most`
// pixels. Each target's `most` keeps every run it takes well inside
// libFuzzer's time-out (ten seconds, on an instrumented build with every
// target running at once); a larger picture would cost time and show nothing
// more, and the decoders' limits and the hostile-file tests hold it. A few
// bytes can state many pixels (a run-length coded bitmap, a deflated PNG), so
// the input cap alone cannot bound this. A picture past the limit stays in,
// to be refused from its header, and so does an input whose header the
// program cannot read.
inline bool beyond_run(const std::optional<raster::HeaderSize>& header, int64_t most) {
    if (!header) return false;
    const double pixels = double(header->width) * double(header->height);
    return pixels > double(most) && pixels <= double(raster::MAX_IMAGE_PIXELS);
}

// The same for a picture file's bytes, by the program's own header reader.
inline bool beyond_run(const uint8_t* data, size_t size, int64_t most) {
    return beyond_run(raster::header_size(std::string(reinterpret_cast<const char*>(data), size)), most);
}

// Empties `dir` (made when missing): what one run wrote is gone before the next.
inline const std::filesystem::path& fresh_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace fuzz
