#include "raster/file_io.h"

#include "raster/image.h"

#include "platform/system.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace raster {

namespace {

std::string describe(const fs::path& path, const char* what, std::error_code ec) {
    return std::string(what) + " '" + path.string() + "': " + ec.message();
}

// The temporary file beside a target is named without the target's name, so
// that a name up to the system's limit can be written (the user's name plus
// a suffix would pass it): a fixed hidden prefix, the writer's process id, a
// counter and a random part, unlikely to collide with another writer, and
// recognisable as ours when a killed writer leaves one behind.
constexpr std::string_view kTempPrefix = ".pindo-";
constexpr std::string_view kTempSuffix = ".tmp";

fs::path temp_name(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    const std::string name = std::string(kTempPrefix) + std::to_string(platform::process_id()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() & 0xffffff) +
                             std::string(kTempSuffix);
    return target.parent_path() / name;
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id in a temporary name of ours: ".pindo-<pid>-<n>-<r>.tmp",
// or the older ".<target>.<pid>.<n>.<r>.tmp"; nullopt for any other name.
std::optional<unsigned long> temp_owner(const std::string& name) {
    if (name.size() <= kTempSuffix.size() || name[0] != '.' ||
        name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) != 0)
        return std::nullopt;
    const std::string_view stem(name.data(), name.size() - kTempSuffix.size());
    const bool current = stem.substr(0, kTempPrefix.size()) == kTempPrefix;
    const char sep = current ? '-' : '.';
    std::string_view rest = current ? stem.substr(kTempPrefix.size()) : stem.substr(1);
    // The last three fields are the id, the counter and the random part.
    std::array<std::string_view, 3> fields;
    for (int i = 2; i >= 0; --i) {
        const size_t at = rest.rfind(sep);
        if (at == std::string_view::npos) {
            if (!current || i != 0) return std::nullopt;
            fields[0] = rest;
            rest = {};
            break;
        }
        fields[size_t(i)] = rest.substr(at + 1);
        rest = rest.substr(0, at);
    }
    if (current ? !rest.empty() : rest.empty()) return std::nullopt;
    if (!std::all_of(fields.begin(), fields.end(), all_digits)) return std::nullopt;
    return std::stoul(std::string(fields[0]));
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
    // What a killed writer left in this folder goes when the folder is next written.
    remove_leftover_temps(path.parent_path());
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

void remove_leftover_temps(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A folder of the user's may be large; what one pass can look at is bounded.
    for (int seen = 0; !ec && it != end && seen < 100'000; it.increment(ec), ++seen) {
        const std::optional<unsigned long> owner = temp_owner(it->path().filename().string());
        if (!owner) continue;
        // Only files: a link or folder under such a name is not one we made.
        std::error_code file_ec;
        if (it->symlink_status(file_ec).type() != fs::file_type::regular) continue;
        // A writer that runs (this one among them) may be writing it now,
        // unless it is older than any write: its id then went to another process.
        if (platform::process_running(*owner)) {
            const fs::file_time_type written = it->last_write_time(file_ec);
            if (file_ec || fs::file_time_type::clock::now() - written < LEFTOVER_TEMP_AGE) continue;
        }
        remove_quietly(it->path());
    }
}

void move_new(const fs::path& tmp, const fs::path& target) {
    const std::error_code ec = platform::claim_name(tmp, target);
    if (ec == std::errc::file_exists) throw FileExists(describe(target, "already exists", ec), ErrorKind::IO);
    if (ec) throw Error(describe(target, "cannot write", ec), ErrorKind::IO);
    platform::sync_folder(target.parent_path());
}

}  // namespace raster
