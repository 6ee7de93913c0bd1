// The settings reader on any config.json, and the rewrite of what it read:
// settings that were read are written back and read again unchanged.
#include "fuzz_util.h"

#include "core/config.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings folder follows XDG_CONFIG_HOME (APPDATA first where set).
    ::unsetenv("APPDATA");
    ::setenv("XDG_CONFIG_HOME", fuzz::scratch_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = core::config::config_dir() / "config.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const core::config::Json cfg = core::config::load();
    if (!cfg.is_object()) __builtin_trap();
    if (!cfg.empty()) {
        core::config::save(cfg);
        if (core::config::load() != cfg) __builtin_trap();
    }
    // Backups of unreadable files would pile up; they are not what is tested here.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(core::config::config_dir(), ec))
        if (entry.path().filename() != "config.json") std::filesystem::remove(entry.path(), ec);
    return 0;
}
