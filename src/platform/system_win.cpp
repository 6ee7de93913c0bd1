// Windows: files, memory and shared libraries, with the Win32 calls alone.
#ifdef _WIN32

#include "platform/system.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

std::error_code last_error() {
    const DWORD err = GetLastError();
    // Win32 has two codes for a taken name. Both become std::errc::file_exists, so callers can
    // test for it the same way as on Linux; other codes keep the system category and its message.
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return {int(err), std::system_category()};
}

// Closes a handle on every path out of a function.
struct Handle {
    // CreateFileW reports failure with this value, not with null. OpenProcess returns null
    // instead, which is why process_running handles its handle by hand.
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // Closing by hand lets the caller see a failure, which the destructor drops. Resetting `h`
    // keeps the destructor from closing the handle a second time.
    BOOL close() {
        const BOOL ok = CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        return ok;
    }
};

}  // namespace

void* open_library(const char*, const char* windows_name, std::string& error) {
    HMODULE lib = LoadLibraryA(windows_name);
    if (!lib) error = std::string(windows_name) + ": " + last_error().message();
    return lib;
}

void* library_symbol(void* library, const char* symbol) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol)) : nullptr;
}

FileRead read_file(const std::filesystem::path& path) {
    FileRead r;
    Handle f;
    // Sharing all three kinds of access lets others write, rename or delete the file while it is
    // being read here.
    f.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) {
        r.error = last_error();
        return r;
    }
    r.opened = true;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(f.h, &size) && size.QuadPart > 0) r.data.reserve(size_t(size.QuadPart));
    char buf[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(f.h, buf, DWORD(sizeof buf), &n, nullptr)) {
            r.error = last_error();
            r.data.clear();
            return r;
        }
        // A successful read of 0 bytes is the end of the file. The size asked for above only
        // serves the allocation.
        if (n == 0) break;
        r.data.append(buf, size_t(n));
    }
    return r;
}

std::error_code create_file(const std::filesystem::path& path, const std::string& data) {
    Handle f;
    // CREATE_NEW fails when the name exists, and that return deletes nothing. Share mode 0 keeps
    // others from opening the file until it is complete.
    f.h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return last_error();
    bool ok = true;
    size_t off = 0;
    while (ok && off < data.size()) {
        // WriteFile counts in a 32-bit DWORD, so large data goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes three writes, of 1, 1 and 0.5 GiB.
        const DWORD chunk = DWORD(std::min<size_t>(data.size() - off, size_t(1) << 30));
        DWORD written = 0;
        ok = WriteFile(f.h, data.data() + off, chunk, &written, nullptr) && written == chunk;
        off += written;
    }
    ok = ok && FlushFileBuffers(f.h);
    std::error_code ec = ok ? std::error_code() : last_error();
    // The write or flush error was read before this close, which could change the last error, and
    // it takes precedence. The close also has to precede DeleteFileW, which fails while a handle
    // without delete sharing is open.
    if (!f.close() && !ec) ec = last_error();
    if (ec) DeleteFileW(path.c_str());
    return ec;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through makes the call return after the move has reached the disk, which is why
    // sync_folder has nothing to do here.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

std::error_code claim_name(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

void sync_folder(const std::filesystem::path&) {}

std::FILE* open_for_reading(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

unsigned long process_id() { return GetCurrentProcessId(); }

bool process_running(unsigned long pid) {
    if (pid == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Access denied means that the process exists but may not be queried, so it counts as running.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so opening
    // it proves nothing; its exit code decides.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

bool page_mappings() { return false; }

// Matches page_mappings returning false: callers take the same path as when the system refuses
// memory.
void* map_pages(std::size_t, std::size_t, std::size_t) { return nullptr; }

void unmap_pages(void*, std::size_t) {}

void give_back_free_memory() {}

LargeBlocksReturned::LargeBlocksReturned(std::size_t) {}
LargeBlocksReturned::~LargeBlocksReturned() = default;

std::vector<std::string> stack_trace() {
    void* frames[64];
    const USHORT n = ::CaptureStackBackTrace(0, 64, frames, nullptr);
    std::vector<std::string> out;
    for (USHORT i = 0; i < n; ++i) {
        char buf[32];
        // Frames are given as plain addresses; no symbol lookup is made.
        std::snprintf(buf, sizeof buf, "%p", frames[i]);
        out.emplace_back(buf);
    }
    return out;
}

// MSVC's type names are readable as they are.
std::string readable_type_name(const char* name) { return name; }

}  // namespace platform

#endif  // _WIN32
