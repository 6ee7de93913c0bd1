// The update manifest as the feed could serve it: the bounded reader, the
// checks and the failure report, which must all end without a crash.
#include "updates/updater.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    updates::set_failure_sink([](const std::string&, const updates::ReportData& report) {
        // What a report carries is small whatever the manifest held.
        if (report.dump().size() > 4096) __builtin_trap();
    });
    // No key is trusted here, so nothing verifies and every object is reported.
    if (updates::judge_manifest(body, "0.0.1")) __builtin_trap();
    return 0;
}
