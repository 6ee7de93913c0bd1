// Where results are saved: one save root (the user's choice in the settings,
// else "Tolvi-Pindo" in the Pictures folder), one sub-folder per feature, and
// dated, numbered file names. Nothing is kept between calls: the root is read
// from the settings on every call and names are chosen from what is on disk.
//
// Every new file the program writes goes through `write_new`: the bytes go to a
// temporary file beside the target, which is then renamed onto a name nobody
// holds. A name taken in the meantime (another save, thread or instance) makes
// it choose again, so no save overwrites an earlier result and a failed write
// leaves nothing behind.
//
// Paths are std::filesystem::path; widgets and settings convert through
// core::paths.
#pragma once

#include "raster/image.h"
#include "save/formats.h"
#include "save/output.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace save::savedir {

inline constexpr std::string_view PHOTO_DIR = "사진";
inline constexpr std::string_view GIF_DIR = "GIF";

struct FolderRow {
    std::string key;
    std::vector<std::string> parts;  // folder names under the root
};

// Tells whoever shows a folder of the save root that the root changed, so a
// page opened before the change shows and uses the new one. `set_root` emits
// `changed` after the new root is stored.
class RootNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
RootNotifier& root_notifier();

// The feature folders, in order.
extern const std::vector<FolderRow> FOLDERS;

// "Tolvi-Pindo" in the user's Pictures folder; computed, not created.
std::filesystem::path default_root();
// The stored save root without surrounding white space, or the default root
// when none is stored or the stored one is not a whole absolute path (a
// relative path, "~", a NUL in the text). Not created.
std::filesystem::path root();
// Stores `path` (its text trimmed; empty means the default root) and returns
// `root()` as read back from the settings; then `root_notifier()` says so.
std::filesystem::path set_root(const std::filesystem::path& path);
// The folder of the feature `key` ("사진/기타" for an unknown key). With
// `create`, the folder and its parents are made; when that fails under the
// stored root, the same folder under the default root is made and returned
// instead (the stored root stays as it is). A failure there throws
// std::filesystem::filesystem_error. Without `create` nothing is touched.
std::filesystem::path folder(const std::string& key, bool create = true);
// A base name safe at the start of a Windows file name: trimmed, the
// characters Windows forbids and control characters deleted, spaces and full
// stops cut from both ends; `fallback` when nothing is left.
std::string sanitize(const std::string& name, const std::string& fallback = "이미지");
// A path in the feature's folder that nothing occupies yet: base_YYYYMMDD_NN.ext
// with the first free counter from 01 to 9999, after that the seconds since
// 1970 (then _2, _3, ... after them). Creates the folder, not the file.
// Throws raster::Error when none of those is free within the bound of
// toolkit::imaging::MAX_NAME_TRIES.
std::filesystem::path new_path(const std::string& key, const std::string& base, const std::string& ext);
// Writes `img` as a new file of `format` in the feature's folder, encoded as
// save::output::encode does with `options`, and returns its path. Throws
// raster::Error for a failed encoding or write,
// std::filesystem::filesystem_error when no folder can be made.
std::filesystem::path save_image(const raster::Image& img, const std::string& key, const std::string& base,
                                 formats::Format format = formats::Format::Png, const output::Options& options = {});
// Writes `data` as a new file under the path `choose()` gives, claimed
// exclusively; when another writer got that name first, asks `choose` again.
// Returns the path written. Throws raster::Error when the write fails.
std::filesystem::path write_new(const std::function<std::filesystem::path()>& choose, const std::string& data);

}  // namespace save::savedir
