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
    const QString exe_dir = QFileInfo(platform::executable_path()).absolutePath();
    if (is_frozen()) return exe_dir;
    // An installed program: its data folder beside bin/ holds the assets.
    if (const QString installed = installed_data_dir(exe_dir); QFileInfo(installed + "/assets").isDir())
        return installed;
    // A development run: the project root this build was configured from.
    return QDir::cleanPath(QString::fromUtf8(PINDO_SOURCE_DIR));
}

}  // namespace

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

QString resource_path(const QString& rel) { return QDir::toNativeSeparators(base_folder()) + QDir::separator() + rel; }

QIcon icon_from(const QString& assets_dir) {
    for (const char* name : {"Tolvi-Pindo.ico", "icon.png"}) {
        const QString path = assets_dir + QDir::separator() + QString::fromLatin1(name);
        if (QFileInfo(path).isFile()) return QIcon(path);
    }
    return QIcon();
}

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
