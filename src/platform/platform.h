// The operating-system facilities the program uses, behind one header. The
// program was designed for Windows; on Linux each facility maps to its nearest
// equivalent, or does nothing where none exists (taskbar identity, title-bar
// colour).
#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

namespace platform {

// Whether this build is the Windows program; picks what differs by system
// where no facility below hides it (the release a download fetches, say).
#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif

// Gives the process its taskbar identity (Windows groups its windows under
// it). Call before any window exists. Failures are ignored; nothing elsewhere.
void set_taskbar_identity(const QString& app_id);

// Asks the desktop window manager to draw the title bar of the native window
// `handle` light even when the system runs in dark mode. Never fails; nothing
// on Linux, where the window manager owns the decorations.
void set_light_titlebar(quintptr handle);

// The user's application-data folder: $APPDATA when it is set and not empty;
// otherwise the home folder on Windows and the XDG configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) elsewhere. The folder may not exist.
QString app_data_dir();

// The user's Pictures folder: on Linux $XDG_PICTURES_DIR when set, else the
// Pictures entry of the XDG user folders, else ~/Pictures.
QString pictures_dir();

// Finds an installed font by the file name it has in the Windows Fonts folder
// ("malgunbd.ttf", "seguiemj.ttf", ...). On Windows that folder is searched; on
// Linux the system and user font folders are searched for the same name
// (ignoring case) and then for the fonts that stand in for it (Nanum for the
// Korean faces, Noto Color Emoji for the emoji font, Liberation or DejaVu for
// the Latin ones). Returns the absolute path, or an empty text when no such
// font is installed.
QString font_file(const QString& windows_file_name);

// The login name: $USERNAME when set and not empty, else $USER, else empty.
QString user_name();

// The absolute path of the running executable.
QString executable_path();

// Makes `process` start without a console window (Windows' CREATE_NO_WINDOW).
// Programs are always started with an argument list, never through a shell.
void no_console(QProcess& process);

// Starts the script at `script_path` in a detached process that outlives this
// one and opens no console: "cmd /c" on Windows, /bin/sh elsewhere. Used to
// install an update after the program has quit. Returns whether it started.
bool start_detached_script(const QString& script_path);

// Makes `path` a folder of this user alone, creating it and any missing parent
// folders (new folders are readable by this user only). A link standing at
// `path` is never followed, and an existing folder is taken only when it is a
// real folder owned by this user; it is then made private. Returns an empty
// text on success, else the system's message.
QString make_private_dir(const QString& path);

}  // namespace platform
