/*
 * Switches LC_NUMERIC to the comma locale, building it first if the system lacks it, and puts the
 * old one back on destruction.
 */
#include "support/comma_locale.h"

#include <QProcess>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testutil {

namespace {

constexpr const char* NAME = "de_DE.UTF-8";

bool comma_in_force() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return std::strcmp(buf, "1,5") == 0;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
    // Copied at once, because a later setlocale may overwrite the returned string.
    if (const char* now = std::setlocale(LC_NUMERIC, nullptr)) _saved = now;
    if (std::setlocale(LC_NUMERIC, NAME) == nullptr && _built.isValid()) {
        // glibc reads LOCPATH at every setlocale: the locale built here is found there.
        const QString target = _built.path() + "/" + NAME;
        if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", target}) == 0) {
            setenv("LOCPATH", _built.path().toLocal8Bit().constData(), 1);
            std::setlocale(LC_NUMERIC, NAME);
        }
    }
    // Measured by formatting a number, so a failed build or switch simply leaves the object
    // inactive.
    _active = comma_in_force();
}

CommaDecimalLocale::~CommaDecimalLocale() {
    std::setlocale(LC_NUMERIC, _saved.empty() ? "C" : _saved.c_str());
    unsetenv("LOCPATH");
}

}  // namespace testutil
