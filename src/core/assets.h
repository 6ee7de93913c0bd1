// The large assets fetched on first use. Files that can be fetched again (AI
// models, advertisement pictures) live in the user's cache folder, programs
// (the upscaling engine) in the user's data folder, so that settings stay small
// enough to back up and sync and no program sits among them. A file keeps the name
// its caller gives; a zip archive is unpacked into a folder of the caller's
// name and then deleted.
//
// What is downloaded is checked before it takes its place: its SHA-256 and
// size where the caller knows them, else its announced length and the caller's
// own test (a model must load). A cached file that fails the check is deleted
// and fetched again. An unpacked folder counts only when it carries the mark
// written after its archive passed its check.
//
// Everything here runs without widgets; the progress dialog around `fetch` is
// the widget kit's ensure_asset.
#pragma once

#include "core/resources.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace core::assets {

// A file an asset may also be: a build made on this computer by a set-up
// script (scripts/fetch-isnet.sh converts the model for OpenCV).
struct KnownBuild {
    std::string sha256;  // lower-case hex
    int64_t size = -1;   // bytes; -1 when unknown
};

// Where an asset is kept.
enum class Store {
    Cache,  // fetched again when lost
    Data,   // a program: kept with the user's data
};

struct Asset {
    std::string url;
    std::string filename;   // the file in the cache (the archive, with unzip_dir)
    std::string unzip_dir;  // non-empty: a zip archive unpacked into this cache folder
    std::string sha256;     // lower-case hex; empty when unknown
    int64_t size = -1;      // bytes; -1 when unknown
    // Other files that pass the digest check as well as the one named above.
    std::vector<KnownBuild> other_builds;
    // Named to the user when the build has no address: the set-up script that
    // puts the file in the cache (may be empty) and the build setting of the address.
    std::string setup_script;
    std::string url_setting;
    // Extra test of a downloaded file whose digest is unknown (may be empty).
    std::function<bool(const std::filesystem::path&)> accept;
    Store store = Store::Cache;
};

// The cache folder: config::FOLDER_NAME in the user's cache location (on Linux
// $XDG_CACHE_HOME, else ~/.cache). Created with its parents when missing; a folder that cannot
// be made fails the first write into it. Safe to call from any thread.
std::filesystem::path cache_dir();
// The data folder: config::FOLDER_NAME in the user's data location (on Linux
// $XDG_DATA_HOME, else ~/.local/share). Created like cache_dir().
std::filesystem::path data_dir();
// The folder of `store`.
std::filesystem::path store_dir(Store store);

// Moves what an earlier version kept in the folder "cache" of the settings
// folder to where it lives now: the entries named in `programs` into the data
// folder, everything else into the cache folder; an entry the new place
// already has is dropped. The old folder is then removed. Nothing happens when
// it does not exist, so the move happens once. Errors are swallowed: a file
// that stays behind is fetched again when needed.
void move_old_cache(const std::vector<std::string>& programs);

// The first file called exactly `name` in `folder` or below it (each folder
// before its subfolders); none when there is none or the folder is missing.
std::optional<std::filesystem::path> find_in(const std::filesystem::path& folder, const std::string& name);

// Where the asset lives in the cache: the file, or the unpacked folder.
std::filesystem::path target_of(const Asset& asset);

// The cached file or folder when it is present and passes its check. A file
// that fails it, or a folder without its mark, is removed so that it is fetched again.
std::optional<std::filesystem::path> cached(const Asset& asset);

// The lower-case hex SHA-256 of a file; throws std::runtime_error when it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

// What is missing, for the user: the asset's file (or folder) and the folder it goes in.
std::string missing_file_text(const Asset& asset);

// What the user is told when the asset is not in the cache and the build has
// no address to fetch it from: that it is not installed and where its file
// goes; in a run from the source tree (`from_source`) also the set-up script
// and the build setting of its address, which exist only there.
std::string not_installed_text(const Asset& asset, bool from_source = core::resources::from_source_tree());

struct FetchResult {
    std::filesystem::path path;  // the downloaded file, empty on failure
    std::string err;             // the failure, told to the user
    bool cancelled = false;
};

// Downloads the asset's file into the cache through "<name>.part", checks it
// and moves it onto its name. Reports percent (0..100, only when the length is
// known) through `percent`. Never throws for transfer or file errors: they come
// back in `err`. Only one fetch of one target runs at a time in this process;
// a second one fails at once. Long-running: call it from a worker.
FetchResult fetch(const Asset& asset, const std::function<void(int)>& percent, std::stop_token stop);

// Unpacks the zip archive into `folder`: every entry is checked first (absolute
// names, drive letters, ".." and links refuse the whole archive), the entries
// are written into a temporary sibling folder that then takes the folder's
// place, and the archive is deleted. `mark` is stored in the folder as the
// proof that its archive passed its check. Throws std::runtime_error with the
// reason; the archive then stays and no folder is made.
void unpack_zip(const std::filesystem::path& zip, const std::filesystem::path& folder, const std::string& mark);

// The AI models the cut-out pages and the studio fetch.
Asset isnet_model();
Asset portrait_model();

}  // namespace core::assets
