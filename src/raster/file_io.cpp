#include "raster/file_io.h"

#include "raster/image.h"

#include "platform/system.h"

#include <atomic>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace raster {

namespace {

std::string describe(const fs::path& path, const char* what, std::error_code ec) {
    return std::string(what) + " '" + path.string() + "': " + ec.message();
}

// A name for the temporary file beside the target, unlikely to collide with
// another writer (process id, a counter and a random part).
fs::path temp_name(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    fs::path name = ".";
    name += target.filename();
    name += "." + std::to_string(platform::process_id()) + "." + std::to_string(counter.fetch_add(1)) + "." +
            std::to_string(rng() & 0xffffff) + ".tmp";
    return target.parent_path() / name;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

std::string read_file(const fs::path& path) {
    platform::FileRead r = platform::read_file(path);
    if (r.error) throw Error(describe(path, r.opened ? "cannot read" : "cannot open", r.error), ErrorKind::IO);
    return std::move(r.data);
}

void write_file(const fs::path& path, const std::string& data, WriteMode mode) {
    if (path.filename().empty()) throw Error("cannot write '" + path.string() + "': no file name");
    const fs::path tmp = temp_name(path);
    if (const std::error_code ec = platform::create_file(tmp, data)) {
        // Extremely unlikely; one more try with a fresh name.
        if (ec == std::errc::file_exists) return write_file(path, data, mode);
        throw Error(describe(path, "cannot write", ec), ErrorKind::IO);
    }

    if (mode == WriteMode::Replace) {
        if (const std::error_code ec = platform::replace_file(tmp, path)) {
            remove_quietly(tmp);
            throw Error(describe(path, "cannot write", ec), ErrorKind::IO);
        }
    } else if (std::error_code ec = platform::claim_name(tmp, path)) {
        remove_quietly(tmp);
        // For file systems without hard links: create the name exclusively and
        // copy the data in (removed again if that fails).
        if (ec == std::errc::operation_not_permitted || ec == std::errc::not_supported)
            ec = platform::create_file(path, data);
        if (ec == std::errc::file_exists) throw FileExists(describe(path, "file already exists", ec), ErrorKind::IO);
        if (ec) throw Error(describe(path, "cannot write", ec), ErrorKind::IO);
    }
    platform::sync_folder(path.parent_path());
}

void move_new(const fs::path& tmp, const fs::path& target) {
    const std::error_code ec = platform::claim_name(tmp, target);
    if (ec == std::errc::file_exists) throw FileExists(describe(target, "already exists", ec), ErrorKind::IO);
    if (ec) throw Error(describe(target, "cannot write", ec), ErrorKind::IO);
    platform::sync_folder(target.parent_path());
}

}  // namespace raster
