// Reading and writing whole files. Every file the program writes goes through
// write_file: it writes a temporary file in the target's folder and renames it
// into place, so a failed write never leaves a partial file behind.
#pragma once

#include "raster/image.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace raster {

// Raised by write_file in CreateNew mode when the name is taken: the caller may
// pick another name and try again. Nothing was written.
class FileExists : public Error {
public:
    using Error::Error;
};

std::string read_file(const std::filesystem::path& path);  // throws Error

enum class WriteMode {
    Replace,    // replace whatever is at the path (the user chose this file)
    CreateNew,  // fail with FileExists if anything exists at the path (never overwrites)
};

// Removes what killed writers left in the target's folder first (remove_leftover_temps).
void write_file(const std::filesystem::path& path, const std::string& data, WriteMode mode = WriteMode::CreateNew);

// The age past which a temporary file of a running process is a leftover all
// the same: a write takes seconds, so its writer's id has gone to another
// process since (this one too may have an id an earlier run had).
inline constexpr std::chrono::hours LEFTOVER_TEMP_AGE{24};

// Removes the temporary files killed writers of this program left in
// `folder`: hidden, of the one naming scheme write_file uses, by a process
// that no longer runs or older than LEFTOVER_TEMP_AGE. Nothing else is
// touched; failures are ignored.
void remove_leftover_temps(const std::filesystem::path& folder);

// Moves a finished file that another program wrote (`tmp`, in the target's
// folder) onto `target` only if nothing is there yet: throws FileExists when
// the name is taken (tmp stays), Error on any other failure.
void move_new(const std::filesystem::path& tmp, const std::filesystem::path& target);

}  // namespace raster
