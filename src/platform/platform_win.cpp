// Windows: the calls the program makes into the system, loaded at run time so
// that a missing entry point never stops the program from starting.
#ifdef _WIN32

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <windows.h>

#include <iterator>
#include <system_error>

namespace platform {

namespace {

template <class Fn>
Fn system_function(const wchar_t* dll, const char* name) {
    HMODULE lib = LoadLibraryW(dll);
    return lib ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
}

}  // namespace

void set_taskbar_identity(const QString& app_id) {
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (auto fn = system_function<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID"))
        fn(reinterpret_cast<PCWSTR>(app_id.utf16()));
}

void set_light_titlebar(quintptr handle) {
    using SetAttr = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const auto fn = system_function<SetAttr>(L"dwmapi.dll", "DwmSetWindowAttribute");
    if (!fn || !handle) return;
    const LONG dark = 0;
    // 20 is the immersive dark-mode attribute; early Windows 10 builds used 19.
    for (DWORD attr : {20u, 19u}) fn(reinterpret_cast<HWND>(handle), attr, &dark, sizeof dark);
}

QString app_data_dir() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    return appdata.isEmpty() ? QDir::homePath() : appdata;
}

QString pictures_dir() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }

QString font_file(const QString& windows_file_name) {
    if (windows_file_name.isEmpty() || windows_file_name.contains('/') || windows_file_name.contains('\\')) return {};
    wchar_t windir[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    const QString root = n > 0 && n < MAX_PATH ? QString::fromWCharArray(windir, int(n)) : QString("C:\\Windows");
    const QString path = QDir::toNativeSeparators(root + "/Fonts/" + windows_file_name);
    return QFileInfo(path).isFile() ? path : QString();
}

QString executable_path() {
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    return n > 0 && n < std::size(buf) ? QString::fromWCharArray(buf, int(n)) : QString();
}

void no_console(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

bool start_detached_script(const QString& script_path) {
    QProcess p;
    p.setProgram("cmd");
    p.setArguments({"/c", QDir::toNativeSeparators(script_path)});
    no_console(p);
    return p.startDetached();
}

QString make_private_dir(const QString& path) {
    // Folders under the user's own temporary folder are private to the user
    // already; what is refused here is a link or a file in the folder's place.
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    auto failure = [&](DWORD err) {
        return QString::fromLocal8Bit(std::error_code(int(err), std::system_category()).message()) +
               QStringLiteral(": '") + path + QStringLiteral("'");
    };
    // Every level from the drive down; a level above the last that cannot be
    // made shows up as a failure of the last one.
    for (int from = 0;;) {
        const int sep = int(native.indexOf('\\', from));
        const QString prefix = sep < 0 ? native : native.left(sep);
        from = sep + 1;
        if (!prefix.isEmpty() && !prefix.endsWith(':'))
            CreateDirectoryW(reinterpret_cast<LPCWSTR>(prefix.utf16()), nullptr);
        if (sep < 0) break;
    }
    const DWORD attrs = GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (attrs == INVALID_FILE_ATTRIBUTES) return failure(GetLastError());
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return failure(ERROR_DIRECTORY);
    return {};
}

bool is_path_separator(char32_t c) { return c == U'/' || c == U'\\'; }

char path_separator() { return '\\'; }

std::size_t drive_prefix_length(std::string_view path) { return path.size() >= 2 && path[1] == ':' ? 2 : 0; }

std::string native_line_ends(std::string text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

bool windows_desktop() { return true; }

QString executable_file_name(const QString& base) { return base + QStringLiteral(".exe"); }

QString fixed_ffmpeg_path() { return QStringLiteral("C:\\ffmpeg\\bin\\ffmpeg.exe"); }

// Local sockets are named pipes here; the key already carries the user.
QString local_server_name(const QString& key) { return key; }

// A window's end of session comes to it as a close event already.
void on_end_request(QObject*, std::function<void()>) {}

}  // namespace platform

#endif  // _WIN32
