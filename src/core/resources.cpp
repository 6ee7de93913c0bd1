#include "core/resources.h"

#include "build_paths.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace core::resources {

namespace {

QString base_folder() {
    return detail::base_folder(QFileInfo(platform::executable_path()).absolutePath(), is_frozen(),
                               QDir::cleanPath(QString::fromUtf8(PINDO_SOURCE_DIR)));
}

}  // namespace

namespace detail {

QString base_folder(const QString& exe_dir, bool packaged, const QString& source_root) {
    // Beside the executable first: a packaged folder moves as one, and its own
    // files win over any installed copy. Then the data folder of an installed
    // program, whichever configuration was installed there.
    for (const QString& folder : {exe_dir, installed_data_dir(exe_dir)})
        if (QFileInfo(folder + "/assets").isDir()) return folder;
    // Nothing found: a packaged program still names its own folder, a
    // development run the project root this build was configured from.
    return packaged ? exe_dir : source_root;
}

}  // namespace detail

QString installed_data_dir(const QString& exe_dir) {
    return QDir::cleanPath(exe_dir + "/" + QString::fromUtf8(PINDO_DATA_FROM_BIN));
}

bool is_frozen() {
#ifdef PINDO_PACKAGED
    return true;
#else
    return false;
#endif
}

bool from_source_tree() {
    const QString root = QDir::cleanPath(QString::fromUtf8(PINDO_SOURCE_DIR));
    return !is_frozen() && QDir::cleanPath(base_folder()) == root && QFileInfo(root + "/scripts").isDir();
}

QString resource_path(const QString& rel) { return QDir::toNativeSeparators(base_folder()) + QDir::separator() + rel; }

namespace {

// The first icon candidate that is a regular file in `assets_dir`.
QString icon_file_in(const QString& assets_dir) {
    for (const char* name : {"Tolvi-Pindo.ico", "icon.png"}) {
        const QString path = assets_dir + QDir::separator() + QString::fromLatin1(name);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

}  // namespace

QIcon icon_from(const QString& assets_dir) {
    const QString file = icon_file_in(assets_dir);
    return file.isEmpty() ? QIcon() : QIcon(file);
}

QString window_icon_file() { return icon_file_in(resource_path("assets")); }

QIcon window_icon() { return icon_from(resource_path("assets")); }

bool install_qt_korean() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 resource_path(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>(app);
        if (!translator->load(QStringLiteral("qtbase_ko"), folder)) continue;
        if (!QCoreApplication::installTranslator(translator.get())) continue;
        translator.release();  // the application owns it now
        return true;
    }
    return false;
}

}  // namespace core::resources
