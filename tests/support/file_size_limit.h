// While it lives, the system refuses to let any file of this process grow past
// `bytes` (the write fails with "file too large"), which lets a test make one
// big file fail to be written while small ones still go through.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace testutil {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &_old) != 0) throw std::runtime_error("getrlimit");
        // Without this the first write past the limit ends the process.
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = _old;
        small.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit");
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old{};
    void (*_old_handler)(int) = SIG_DFL;
};

}  // namespace testutil
