// A temporary home whose system font folder holds only the fonts a test puts
// there: HOME and the XDG data folders point inside it while it lives.
#pragma once

#include "support/test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

class FontWorld {
public:
    FontWorld() {
        const char* v = std::getenv("XDG_DATA_DIRS");
        _had = v != nullptr;
        if (v) _saved = v;
        std::filesystem::create_directories(fonts());
        setenv("XDG_DATA_DIRS", (_home.path() / "share").c_str(), 1);
    }
    ~FontWorld() {
        if (_had) setenv("XDG_DATA_DIRS", _saved.c_str(), 1);
        else unsetenv("XDG_DATA_DIRS");
    }
    FontWorld(const FontWorld&) = delete;
    FontWorld& operator=(const FontWorld&) = delete;

    std::filesystem::path path() const { return _home.path(); }
    std::filesystem::path fonts() const { return _home.path() / "share" / "fonts"; }
    // Puts a font file named `name` there: a copy of `copy_of`, or a text file that is no font.
    std::filesystem::path add(const std::string& name, const std::filesystem::path& copy_of = {}) const {
        const std::filesystem::path p = fonts() / name;
        if (copy_of.empty()) std::ofstream(p) << "not a font";
        else std::filesystem::copy_file(copy_of, p);
        return p;
    }

private:
    TempHome _home;
    std::string _saved;
    bool _had = false;
};

}  // namespace testutil
