// The operating-system facilities the program uses, behind one header. The
// program was designed for Windows; on Linux each facility maps to its nearest
// equivalent, or does nothing where none exists (taskbar identity, title-bar
// colour).
#pragma once

#include <QString>
#include <QtGlobal>

#include "platform/system.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QObject;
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
// font is installed. The folders are walked once and their listing kept; a
// look-up walks them again only when one of them changed (a font installed
// or removed), so it is cheap enough for every letter of a text. Safe on any
// thread.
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

// ---- paths -------------------------------------------------------------------

// Whether `c` separates folders in a path: '/' everywhere, and '\\' on Windows
// (elsewhere it is an ordinary character of a name).
bool is_path_separator(char32_t c);

// The separator the system writes between folders: '\\' on Windows, '/' elsewhere.
char path_separator();

// The length of a drive prefix ("C:") at the start of `path`: 2 on Windows when
// there is one, else 0; always 0 elsewhere.
std::size_t drive_prefix_length(std::string_view path);

// `text` with the line ends of the platform's text files: "\r\n" on Windows,
// unchanged elsewhere.
std::string native_line_ends(std::string text);

// ---- programs and the desktop ----------------------------------------------

// Whether the program runs on the Windows desktop, for texts that name the
// desktop's own keys and tools (the area capture shortcut).
bool windows_desktop();
// The desktop's own area capture key as the texts name it: "Win+Shift+S" on
// the Windows desktop, "Print Screen(PrtSc)" elsewhere.
QString capture_shortcut();

// The file name of the program `base` ("ffmpeg" -> "ffmpeg.exe" on Windows).
QString executable_file_name(const QString& base);

// Where ffmpeg is installed by hand when it is in no other place the program
// looks ("C:\\ffmpeg\\bin\\ffmpeg.exe" on Windows); empty elsewhere.
QString fixed_ffmpeg_path();

// The name of the local socket of the single-instance channel `key`: on Linux
// a path in the user's runtime folder (mode 0700, so nobody else can take the
// name or answer in this instance's place), on Windows the key itself.
QString local_server_name(const QString& key);

// ---- the end of the process ---------------------------------------------

// Calls `request` on the thread of `context` (the GUI thread) each time the
// system asks the process to end, so that the program can end as on closing
// its windows rather than die in the middle of writing a file: on Linux
// SIGTERM and SIGINT, whose handler only writes a byte to a pipe the event
// loop watches. Call once, with the application as `context`. Nothing on
// Windows, where the end of a session reaches the windows as close events.
void on_end_request(QObject* context, std::function<void()> request);

}  // namespace platform
