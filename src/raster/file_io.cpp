#include "raster/file_io.h"

#include "raster/image.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace raster {

static std::string describe(const fs::path& path, const char* what, int err) {
    return std::string(what) + " '" + path.string() + "': " + std::strerror(err);
}

#ifdef _WIN32

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open '" + path.string() + "'");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read '" + path.string() + "'");
    return data;
}

void write_file(const fs::path& path, const std::string& data, WriteMode mode) {
    fs::path tmp = path;
    tmp += L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw Error("cannot create '" + path.string() + "'");
    DWORD written = 0;
    bool ok = true;
    size_t off = 0;
    while (ok && off < data.size()) {
        DWORD chunk = DWORD(std::min<size_t>(data.size() - off, 1u << 30));
        ok = WriteFile(h, data.data() + off, chunk, &written, nullptr) && written == chunk;
        off += written;
    }
    ok = ok && FlushFileBuffers(h);
    CloseHandle(h);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (mode == WriteMode::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!ok || !MoveFileExW(tmp.c_str(), path.c_str(), flags)) {
        const bool exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
        DeleteFileW(tmp.c_str());
        if (exists) throw FileExists("file already exists '" + path.string() + "'");
        throw Error("cannot write '" + path.string() + "'");
    }
}

#else

namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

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

// A name for the temporary file beside the target, unlikely to collide with
// another writer (process id, a counter and a random part).
fs::path temp_name(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1)) + "." + std::to_string(rng() & 0xffffff) + ".tmp";
    return target.parent_path() / name;
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: some file systems refuse it for folders
        ::close(fd);
    }
}

// Moves `tmp` onto `target` only if nothing is there. Returns 0 or an errno.
int claim_name(const fs::path& tmp, const fs::path& target) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // A hard link also fails when the name exists; the temporary name is dropped afterwards.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return 0;
    }
    return errno;
}

// For file systems without hard links: create the name exclusively and copy
// the data in, removing it again if that fails.
int create_exclusive(const fs::path& target, const std::string& data) {
    Fd f;
    f.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0) return errno;
    if (!write_all(f.fd, data) || ::fsync(f.fd) != 0 || ::close(f.release()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        return err;
    }
    return 0;
}

}  // namespace

std::string read_file(const fs::path& path) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) throw Error(describe(path, "cannot open", errno), ErrorKind::IO);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw Error(describe(path, "cannot read", errno), ErrorKind::IO);
    if (S_ISDIR(st.st_mode)) throw Error(describe(path, "cannot read", EISDIR), ErrorKind::IO);
    std::string data;
    if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(describe(path, "cannot read", errno), ErrorKind::IO);
        }
        if (n == 0) break;
        data.append(buf, size_t(n));
    }
    return data;
}

void write_file(const fs::path& path, const std::string& data, WriteMode mode) {
    if (path.filename().empty()) throw Error("cannot write '" + path.string() + "': no file name");
    const fs::path tmp = temp_name(path);
    Fd f;
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno == EEXIST) {
        // Extremely unlikely; one more try with a fresh name.
        return write_file(path, data, mode);
    }
    if (f.fd < 0) throw Error(describe(path, "cannot write", errno), ErrorKind::IO);

    auto fail = [&](const char* what, int err) {
        ::close(f.release());
        ::unlink(tmp.c_str());
        throw Error(describe(path, what, err), ErrorKind::IO);
    };
    if (!write_all(f.fd, data)) fail("cannot write", errno);
    if (::fsync(f.fd) != 0) fail("cannot write", errno);
    if (::close(f.release()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw Error(describe(path, "cannot write", err), ErrorKind::IO);
    }

    if (mode == WriteMode::Replace) {
        if (::rename(tmp.c_str(), path.c_str()) != 0) {
            const int err = errno;
            ::unlink(tmp.c_str());
            throw Error(describe(path, "cannot write", err), ErrorKind::IO);
        }
    } else if (int err = claim_name(tmp, path); err != 0) {
        ::unlink(tmp.c_str());
        if (err == EPERM || err == ENOTSUP) err = create_exclusive(path, data);
        if (err == EEXIST) throw FileExists(describe(path, "file already exists", err), ErrorKind::IO);
        if (err != 0) throw Error(describe(path, "cannot write", err), ErrorKind::IO);
    }
    sync_folder(path.parent_path());
}

#endif

void move_new(const fs::path& tmp, const fs::path& target) {
    const int err = claim_name(tmp, target);
    if (err == EEXIST) throw FileExists(describe(target, "already exists", err), ErrorKind::IO);
    if (err != 0) throw Error(describe(target, "cannot write", err), ErrorKind::IO);
    sync_folder(target.parent_path());
}

}  // namespace raster
