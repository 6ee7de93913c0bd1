// Linux (and other POSIX systems): files, memory and shared libraries.
#ifndef _WIN32

#include "platform/system.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void* open_library(const char* posix_name, const char*, std::string& error) {
    // RTLD_NOW resolves the library's undefined functions during the load, so a missing one fails
    // here with a reason rather than at its first call. RTLD_LOCAL keeps its symbols from
    // satisfying libraries loaded later.
    void* lib = ::dlopen(posix_name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) error = ::dlerror();
    return lib;
}

void* library_symbol(void* library, const char* symbol) { return library ? ::dlsym(library, symbol) : nullptr; }

namespace {

// Reads errno, so it has to run before any other call that may change it. With the generic
// category, EEXIST compares equal to std::errc::file_exists, as the header promises.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership, so a caller that closes the descriptor itself does not have it closed
    // again by the destructor, when the number may already belong to another file.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// write may take fewer bytes than asked or be interrupted by a signal: the loop goes on from
// `off`, and EINTR is a retry. On false, errno still holds the reason for last_error.
bool write_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += size_t(n);
    }
    return true;
}

}  // namespace

FileRead read_file(const std::filesystem::path& path) {
    FileRead r;
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        r.error = last_error();
        return r;
    }
    r.opened = true;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        r.error = last_error();
        return r;
    }
    // Opening a folder read-only succeeds on Linux, so it is turned away here with an error of its
    // own.
    if (S_ISDIR(st.st_mode)) {
        r.error = std::make_error_code(std::errc::is_a_directory);
        return r;
    }
    // The size is only a hint for the allocation. The loop reads until read returns 0, so a file
    // that grows, or one that reports size 0, is still read to its end.
    if (S_ISREG(st.st_mode) && st.st_size > 0) r.data.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = last_error();
            r.data.clear();
            return r;
        }
        if (n == 0) break;
        r.data.append(buf, size_t(n));
    }
    return r;
}

std::error_code create_file(const std::filesystem::path& path, const std::string& data) {
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0) return last_error();
    // fsync comes before close so that success means the data was handed to the disk. The error is
    // saved before close and unlink, which may overwrite errno. A failed open returned earlier
    // without unlinking: that file is not ours.
    if (!write_all(f.fd, data) || ::fsync(f.fd) != 0) {
        const std::error_code ec = last_error();
        ::close(f.release());
        ::unlink(path.c_str());
        return ec;
    }
    if (::close(f.release()) != 0) {
        const std::error_code ec = last_error();
        ::unlink(path.c_str());
        return ec;
    }
    return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code claim_name(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These three mean the kernel or file system lacks the no-replace flag, and the hard link
    // below is tried instead. Anything else, EEXIST included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
#endif
    // A hard link also fails when the name exists; the old name is dropped afterwards.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    return last_error();
}

void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: some file systems refuse it for folders
        ::close(fd);
    }
}

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_running(unsigned long pid) {
    // kill gives 0 and negative ids a meaning of their own (process groups, or every process), so
    // 0 and values that would turn negative in pid_t are refused first.
    if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
    // Signal 0 only asks; EPERM means it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool page_mappings() { return true; }

void* map_pages(std::size_t bytes, std::size_t align, std::size_t huge) {
    // `align` longer than needed so that an aligned start exists; the ends are given back.
    void* base = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* start = static_cast<unsigned char*>(base);
    // Rounds up to the next multiple of `align`. With align 0x200000 and start 0x300000, aligned
    // is 0x400000: 0x100000 bytes go back in front and 0x100000 behind. munmap takes page-aligned
    // addresses, so `bytes` must be a multiple of the page size.
    auto* aligned =
        reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(start) + align - 1) & ~(align - 1));
    if (aligned > start) ::munmap(start, size_t(aligned - start));
    ::munmap(aligned + bytes, size_t(start + align - aligned));
    if (huge > 0) ::madvise(aligned, huge, MADV_HUGEPAGE);  // advice only: refused where huge pages are off
    return aligned;
}

void unmap_pages(void* data, std::size_t bytes) { ::munmap(data, bytes); }

namespace {
std::mutex g_blocks_mutex;
int g_blocks_users = 0;
}  // namespace

void give_back_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

LargeBlocksReturned::LargeBlocksReturned(std::size_t bytes) {
#ifdef __GLIBC__
    std::lock_guard lock(g_blocks_mutex);
    // The setting is process-wide, so the first live object sets it and the last one gone resets
    // it. Objects made in between only raise the count; their `bytes` is not applied.
    if (g_blocks_users++ == 0) ::mallopt(M_MMAP_THRESHOLD, int(bytes));
#else
    (void)bytes;
#endif
}

LargeBlocksReturned::~LargeBlocksReturned() {
#ifdef __GLIBC__
    std::lock_guard lock(g_blocks_mutex);
    // Back to the most the allocator's own rule lets the threshold grow to.
    if (--g_blocks_users == 0) ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

std::vector<std::string> stack_trace() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::vector<std::string> out;
    // The texts sit in one malloc block together with the array, so a single free releases them
    // all. When that allocation fails, each frame becomes "?".
    char** names = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) out.emplace_back(names ? names[i] : "?");
    std::free(names);
    return out;
}

std::string readable_type_name(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // The demangled text is malloc'ed and copied before it is freed. A name that cannot be decoded
    // comes back unchanged.
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

}  // namespace platform

#endif  // !_WIN32
