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
        ok_ = getrlimit(RLIMIT_AS, &old_) == 0;
        rlimit tight = old_;
        tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        ok_ = ok_ && setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~MemoryCap() { setrlimit(RLIMIT_AS, &old_); }
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

}  // namespace testutil
