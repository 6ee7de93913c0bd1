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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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

// The files of the font folders by lower-cased name, from one walk of the
// folders, and what tells that the walk is out of date. A curved text opens
// its font once a letter and every text layer opens its own, on the GUI
// thread and on workers alike; walking several hundred files each time cost
// a tenth of a second a text.
class FontIndex {
public:
    // The path of the first file in the folders' order named as the first
    // name of `names` (lower case) that any file has, or empty; walks the
    // folders again first when they changed.
    QString find(const QStringList& names) {
        const QStringList folders = font_folders();
        std::lock_guard<std::mutex> lock(_mutex);
        if (folders != _folders || changed()) walk(folders);
        for (const QString& name : names) {
            const auto it = _files.constFind(name);
            if (it != _files.constEnd()) return *it;
        }
        return {};
    }

private:
    // A folder as it was walked: its modification time, or none when it did not exist.
    struct Seen {
        QByteArray path;
        bool exists = false;
        timespec mtime{};
    };

    static Seen look(const QByteArray& path) {
        Seen seen{path, false, {}};
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            seen.exists = true;
            seen.mtime = st.st_mtim;
        }
        return seen;
    }

    // Whether a file was added, removed or renamed in a walked folder since
    // the walk (each such change sets the folder's time), or a folder came or went.
    bool changed() const {
        if (_racy) return true;
        for (const Seen& then : _seen) {
            const Seen now = look(then.path);
            if (now.exists != then.exists || now.mtime.tv_sec != then.mtime.tv_sec ||
                now.mtime.tv_nsec != then.mtime.tv_nsec)
                return true;
        }
        return false;
    }

    void walk(const QStringList& folders) {
        _folders = folders;
        _files.clear();
        _seen.clear();
        timespec started{};
        clock_gettime(CLOCK_REALTIME, &started);
        for (const QString& dir : folders) {
            _seen.push_back(look(QFile::encodeName(dir)));
            if (!_seen.back().exists) continue;
            QDirIterator dirs(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (dirs.hasNext()) _seen.push_back(look(QFile::encodeName(dirs.next())));
            // The first folder holding a name wins.
            QDirIterator it(dir, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                const QString name = it.fileName().toLower();
                if (!_files.contains(name)) _files.insert(name, it.filePath());
            }
        }
        // A folder changed in the moments before the walk may change again
        // within the same tick of the file system's clock, which its time
        // would not show: such a walk is taken again at the next look-up.
        _racy = std::any_of(_seen.begin(), _seen.end(),
                            [&](const Seen& s) { return s.exists && s.mtime.tv_sec + RACY_SECONDS >= started.tv_sec; });
    }

    // Wider than the coarsest clock of a file system a font folder may lie on (FAT's 2 s).
    static constexpr time_t RACY_SECONDS = 3;

    std::mutex _mutex;
    QStringList _folders;
    std::vector<Seen> _seen;
    QHash<QString, QString> _files;
    bool _racy = false;
};

}  // namespace

QString font_file(const QString& windows_file_name) {
    if (windows_file_name.isEmpty() || windows_file_name.contains('/') || windows_file_name.contains('\\')) return {};
    QStringList wanted{windows_file_name.toLower()};
    for (const QString& s : stand_ins().value(windows_file_name.toLower())) wanted << s.toLower();
    static FontIndex index;
    const QString found = index.find(wanted);
    return found.isEmpty() ? QString() : QFileInfo(found).absoluteFilePath();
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
