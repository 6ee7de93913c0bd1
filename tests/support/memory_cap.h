// Caps the process's address space at what it uses now plus `headroom` bytes
// while the object lives, so that a large allocation really fails. Not for
// builds with AddressSanitizer, which reserves far more than it uses.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace testutil {

class MemoryCap {
public:
    explicit MemoryCap(rlim_t headroom) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        _ok = getrlimit(RLIMIT_AS, &_old) == 0;
        rlimit tight = _old;
        tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        _ok = _ok && setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~MemoryCap() { setrlimit(RLIMIT_AS, &_old); }
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;
    bool ok() const { return _ok; }

private:
    rlimit _old{};
    bool _ok = false;
};

// How far the process's resident memory rose at its peak while the object
// lives, from the kernel's high-water mark, which the object resets when it is
// made. Counts every allocator, the libraries' own malloc included.
class ResidentPeak {
public:
    ResidentPeak() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.close();
        _ok = bool(reset);
        _start = status_kib("VmHWM:");
        _ok = _ok && _start > 0;
    }
    bool ok() const { return _ok; }
    // Bytes above the resident size at the start.
    long long growth() const { return (status_kib("VmHWM:") - _start) * 1024; }

private:
    static long long status_kib(const std::string& field) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, field.size(), field) == 0) return std::atoll(line.c_str() + field.size());
        return 0;
    }
    long long _start = 0;
    bool _ok = false;
};

}  // namespace testutil
