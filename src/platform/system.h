// The operating-system calls under the raster layer: files, memory and shared
// libraries, in standard C++ types only, so that code without Qt can use them.
// platform/platform.h includes this header.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

namespace platform {

// Loads the shared library `posix_name` (Linux) or `windows_name` (Windows).
// Returns its handle, or nullptr with the system's reason in `error`. The
// library stays loaded for the life of the process.
void* open_library(const char* posix_name, const char* windows_name, std::string& error);

// The address of `symbol` in a library from open_library, or nullptr.
void* library_symbol(void* library, const char* symbol);

// ---- files -------------------------------------------------------------------
// The system calls under the raster layer's file functions. Errors come back as
// std::error_code; a name that is taken compares equal to std::errc::file_exists.

struct FileRead {
    std::string data;
    std::error_code error;  // empty on success
    bool opened = false;    // whether the file opened (the failure came while reading)
};
FileRead read_file(const std::filesystem::path& path);

// Creates `path`, failing when anything is there, writes `data`, flushes it to
// the disk and closes it. A file it created is removed again on failure.
std::error_code create_file(const std::filesystem::path& path, const std::string& data);

// Renames `from` to `to`, replacing whatever file is at `to`.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only if nothing is at `to`; `from` is gone on success.
std::error_code claim_name(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the entries of `folder` durable (best effort; nothing on Windows,
// where the moves above are written through).
void sync_folder(const std::filesystem::path& folder);

// Opens `path` for reading in binary ("rb"), or nullptr.
std::FILE* open_for_reading(const std::filesystem::path& path);

// This process's id.
unsigned long process_id();

// Whether a process of that id runs now (one that cannot be asked about counts
// as running: what it may still be writing is left alone).
bool process_running(unsigned long pid);

// ---- memory ------------------------------------------------------------------

// Whether map_pages works here (Linux: yes; Windows: no, large stores come
// from the ordinary heap there).
bool page_mappings();

// Fresh zeroed memory of `bytes` starting on a multiple of `align` (a power of
// two that is a multiple of the page size), with the first `huge` bytes
// advised for huge pages. nullptr when the system refuses.
void* map_pages(std::size_t bytes, std::size_t align, std::size_t huge);

// Gives back memory from map_pages.
void unmap_pages(void* data, std::size_t bytes);

// While one of these lives (on any thread), blocks of `bytes` or more come
// straight from the system and go back to it when freed, instead of staying
// in the allocator's per-thread pools: for work on many threads that keeps
// making and freeing large buffers, whose freed blocks would otherwise stay
// resident pool by pool. Nothing where the allocator has no such setting.
class LargeBlocksReturned {
public:
    explicit LargeBlocksReturned(std::size_t bytes);
    ~LargeBlocksReturned();
    LargeBlocksReturned(const LargeBlocksReturned&) = delete;
    LargeBlocksReturned& operator=(const LargeBlocksReturned&) = delete;
};

// Hands the allocator's free pages, in every thread's pool, back to the system.
void give_back_free_memory();

// The calling thread's call chain, innermost frame first, one text a frame
// (empty where the system cannot tell).
std::vector<std::string> stack_trace();

// A compiler's type name as written in the source, where it can be decoded.
std::string readable_type_name(const char* name);

}  // namespace platform
