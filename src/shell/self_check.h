// What the program finds of the files it ships, for whoever installs it: with
// the environment variable TOLVI_SELF_CHECK set, the program prints this
// report on its standard output and ends before any window opens. It is a
// packager's check, not a user's feature.
#pragma once

#include <string>

namespace shell::self_check {

// The variable that asks for the report.
inline constexpr char SELF_CHECK_VARIABLE[] = "TOLVI_SELF_CHECK";

// The report, one JSON object: "resources" (the base folder the shipped files
// are looked up in), "icon" (the file the window icon comes from and whether
// it gives a picture), "fonts" (each bundled font found: its file and whether
// it opens) and "catalogue" (the seed advertisement catalogue's file and its
// number of ads). Needs a running QGuiApplication for the icon.
std::string report();

}  // namespace shell::self_check
