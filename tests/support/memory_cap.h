// Caps the process's address space at what it uses now plus `headroom` bytes
// while the object lives, so that a large allocation really fails. Not for
// builds with AddressSanitizer, which reserves far more than it uses.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace testutil
