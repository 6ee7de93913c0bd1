// The settings store: one JSON object in "config.json" inside the settings
// folder, read whole on every read and rewritten whole on every write, so the
// file is the only copy of the settings. Problems with the folder or the file
// never reach the caller: a failed read yields empty settings and a failed
// write is dropped.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace core::config {

// Settings keep their keys in the order they first entered the object.
using Json = nlohmann::ordered_json;

// The version of the terms the user must have accepted.
inline constexpr int CONSENT_VERSION = 1;

// The name of the program's own folder in each of the user's folders (settings,
// cache, data).
inline constexpr const char* FOLDER_NAME = "Tolvi-Pindo";

// The settings folder FOLDER_NAME in the user's application-data folder,
// created (with its parents) when missing. Safe to call from any thread.
std::filesystem::path config_dir();

// The settings, freshly read: an empty object when the file is missing,
// unreadable, not a regular file, larger than 4 MiB, nested more than 32 levels
// deep, holding more than 100,000 values, not UTF-8, not JSON (a byte-order
// mark included) or not an object. Reading takes time linear in the file.
Json load();

// Replaces the settings file with `cfg`: UTF-8, indented by 2, keys in order,
// non-ASCII characters as themselves. The new file takes the old one's place in
// one step; a file that was there but held no valid settings is first kept
// beside it as "config.json.bak" (or ".bak.2", ".bak.3", ... up to ".bak.100";
// when all are taken the oldest, ".bak", goes and the others move down one).
// Never writes what load() would refuse: settings too large or too deep lose
// their largest other entries first (consent_version, install_id and
// save_root are kept), and when even that is refused the file stays as it was.
void save(const Json& cfg);

// The value stored under `key` (null included), or `def` when the key is absent.
Json get(const std::string& key, const Json& def = nullptr);

// Stores one value: a new key goes last, an existing key keeps its place. The
// file is rewritten even when the value is unchanged.
void set_value(const std::string& key, const Json& value);

// The installation id (32 lower-case hexadecimal digits of a random UUID),
// made and stored on the first call that finds none.
std::string install_id();

// Whether the stored consent version is at least CONSENT_VERSION.
bool has_consented();

// Records that the current terms were accepted.
void set_consented();

}  // namespace core::config
