// What the benchmarks read of their own process: peak and present resident
// memory, and CPU time over all threads, its own and its children's (Linux).
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench_process {

// A "VmXXX:" line of /proc/self/status, in MiB.
inline double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

// The process's peak resident memory in MiB since the last reset_peak().
inline double peak_mib() { return status_mib("VmHWM:"); }

// The process's resident memory now, in MiB.
inline double resident_mib() { return status_mib("VmRSS:"); }

// Gives freed memory back first, so the next peak counts what a run itself takes.
inline void reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU seconds used by `who` (RUSAGE_SELF, RUSAGE_CHILDREN), all threads.
inline double used_cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// CPU seconds this process has used, all threads.
inline double cpu_seconds() { return used_cpu_seconds(RUSAGE_SELF); }

// CPU seconds the children this process has waited for have used.
inline double children_cpu_seconds() { return used_cpu_seconds(RUSAGE_CHILDREN); }

}  // namespace bench_process
