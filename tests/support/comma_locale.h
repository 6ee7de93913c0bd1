// Runs a test under a locale whose decimal sign is a comma (German), as a
// user's system may set it for the whole program: LC_NUMERIC is switched for
// the object's lifetime and restored after. Where the system has no such
// locale installed it is built from Debian's locale sources into a temporary
// folder.
#pragma once

#include <QTemporaryDir>

#include <string>

namespace testutil {

class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the comma locale is in force (printf("%.1f", 1.5) gives "1,5").
    bool active() const { return _active; }

private:
    std::string _saved;
    bool _active = false;
    QTemporaryDir _built;
};

}  // namespace testutil
