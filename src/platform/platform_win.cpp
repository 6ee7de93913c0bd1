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

}  // namespace platform

#endif  // _WIN32
