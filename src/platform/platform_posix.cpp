// Linux (and other POSIX systems): the nearest equivalents of the Windows
// facilities, or nothing where there is none.
#ifndef _WIN32

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void set_taskbar_identity(const QString&) {}

void set_light_titlebar(quintptr) {}

QString app_data_dir() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty()) return appdata;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + "/.config";
}

QString pictures_dir() {
    const QString xdg = qEnvironmentVariable("XDG_PICTURES_DIR");
    if (QDir::isAbsolutePath(xdg)) return xdg;
    const QString std_dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!std_dir.isEmpty()) return std_dir;
    return QDir::homePath() + "/Pictures";
}

namespace {

// Installed fonts that stand in for the Windows ones, best first. Every name
// here ships in a Debian font package (fonts-nanum, fonts-noto-color-emoji,
// fonts-liberation, fonts-dejavu-core).
const QHash<QString, QStringList>& stand_ins() {
    static const QHash<QString, QStringList> table = {
        {"malgun.ttf", {"NanumGothic.ttf", "NanumBarunGothic.ttf"}},
        {"malgunbd.ttf", {"NanumGothicBold.ttf", "NanumBarunGothicBold.ttf", "NanumGothic.ttf"}},
        {"gulim.ttc", {"NanumGothic.ttf"}},
        {"dotum.ttc", {"NanumGothic.ttf"}},
        {"batang.ttc", {"NanumMyeongjo.ttf"}},
        {"gungsuh.ttc", {"NanumMyeongjo.ttf"}},
        {"arialbd.ttf", {"LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf"}},
        {"impact.ttf", {"LiberationSansNarrow-Bold.ttf", "DejaVuSansCondensed-Bold.ttf"}},
        {"seguiemj.ttf", {"NotoColorEmoji.ttf"}},
    };
    return table;
}

QStringList font_folders() {
    QStringList dirs;
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data_home)) data_home = QDir::homePath() + "/.local/share";
    dirs << data_home + "/fonts" << QDir::homePath() + "/.fonts";
    QString data_dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (data_dirs.isEmpty()) data_dirs = "/usr/local/share:/usr/share";
    for (const QString& d : data_dirs.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs << d + "/fonts";
    dirs.removeDuplicates();
    return dirs;
}

}  // namespace

QString font_file(const QString& windows_file_name) {
    if (windows_file_name.isEmpty() || windows_file_name.contains('/') || windows_file_name.contains('\\')) return {};
    QStringList wanted{windows_file_name.toLower()};
    for (const QString& s : stand_ins().value(windows_file_name.toLower())) wanted << s.toLower();

    // One pass over the font folders; the first folder holding a name wins.
    QHash<QString, QString> found;
    for (const QString& dir : font_folders()) {
        QDirIterator it(dir, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName().toLower();
            if (wanted.contains(name) && !found.contains(name)) found.insert(name, it.filePath());
        }
    }
    for (const QString& name : wanted)
        if (found.contains(name)) return QFileInfo(found.value(name)).absoluteFilePath();
    return {};
}

QString executable_path() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QString::fromStdString(p.string());
}

void no_console(QProcess&) {}

bool start_detached_script(const QString& script_path) {
    QProcess p;
    p.setProgram("/bin/sh");
    p.setArguments({script_path});
    p.setStandardInputFile(QProcess::nullDevice());
    no_console(p);
    return p.startDetached();
}

QString make_private_dir(const QString& path) {
    std::filesystem::path target = std::filesystem::path(QFile::encodeName(path).toStdString()).lexically_normal();
    // A trailing separator would make lstat follow a link.
    if (target.has_parent_path() && target.filename().empty()) target = target.parent_path();
    auto failure = [&](int err) {
        return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": '") + path + QStringLiteral("'");
    };
    // Every level from the root down; only the last one is checked for
    // ownership, the levels above it may be shared folders such as /tmp.
    std::filesystem::path prefix;
    for (const auto& part : target) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno);
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return failure(errno);
    if (!S_ISDIR(st.st_mode)) return failure(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    if (st.st_uid != ::geteuid()) return failure(EPERM);
    if ((st.st_mode & 077) != 0 && ::chmod(target.c_str(), 0700) != 0) return failure(errno);
    return {};
}

bool is_path_separator(char32_t c) { return c == U'/'; }

char path_separator() { return '/'; }

std::size_t drive_prefix_length(std::string_view) { return 0; }

std::string native_line_ends(std::string text) { return text; }

bool windows_desktop() { return false; }

QString executable_file_name(const QString& base) { return base; }

QString fixed_ffmpeg_path() { return {}; }

QString local_server_name(const QString& key) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return key;
    return runtime + "/" + key;
}

namespace {

// The pipe the end signals write to: [0] is read by the event loop, [1]
// written by the handler.
int end_pipe[2] = {-1, -1};

// Only what a signal handler may do: one write, errno kept as it was.
extern "C" void on_end_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(end_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void on_end_request(QObject* context, std::function<void()> request) {
    if (end_pipe[0] >= 0 || ::pipe2(end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(end_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [request = std::move(request)] {
        // Every byte read: signals that came together are one request.
        char bytes[64];
        while (::read(end_pipe[0], bytes, sizeof bytes) > 0) {
        }
        request();
    });
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform

#endif  // !_WIN32
