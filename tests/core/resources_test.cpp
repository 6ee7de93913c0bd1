#include "core/resources.h"

#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <filesystem>

namespace fs = std::filesystem;
using namespace core::resources;

TEST(Resources, DevelopmentRunResolvesInTheSourceTree) {
    EXPECT_FALSE(is_frozen());
    const QString root = QString::fromStdString(testutil::source_dir().string());
    const QString old_cwd = QDir::currentPath();
    testutil::TempHome elsewhere;
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere.path().string())));
    EXPECT_EQ(resource_path("assets/icon.png"), root + "/assets/icon.png");
    // The relative part is appended as it is, whether or not it exists.
    EXPECT_EQ(resource_path("tools/ffmpeg.exe"), root + "/tools/ffmpeg.exe");
    EXPECT_EQ(resource_path("assets\\a/../b"), root + "/assets\\a/../b");
    QDir::setCurrent(old_cwd);
}

TEST(Resources, ShippedIconAndLogoLoad) {
    EXPECT_FALSE(window_icon().isNull());
    EXPECT_FALSE(window_icon().pixmap(32, 32).isNull());
    EXPECT_FALSE(QPixmap(resource_path("assets/logo_mark.png")).isNull());
}

TEST(Resources, IconCandidates) {
    testutil::TempHome tmp;
    const QString dir = QString::fromStdString(tmp.path().string());
    auto save = [&](const char* name, QColor colour, const char* format) {
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(dir + "/" + name, format));
    };
    auto colour_of = [&]() { return icon_from(dir).pixmap(32, 32).toImage().pixelColor(16, 16); };

    EXPECT_TRUE(icon_from(dir).isNull());  // neither file: the empty icon

    save("icon.png", Qt::blue, "PNG");
    EXPECT_EQ(colour_of(), QColor(Qt::blue));

    ASSERT_TRUE(QDir(dir).mkdir("Tolvi-Pindo.ico"));  // a folder of that name does not count
    EXPECT_EQ(colour_of(), QColor(Qt::blue));

    ASSERT_TRUE(QDir(dir).rmdir("Tolvi-Pindo.ico"));
    save("Tolvi-Pindo.ico", Qt::red, "ICO");
    EXPECT_EQ(colour_of(), QColor(Qt::red));
}

// Whatever the desktop's language, Qt's own texts come in Korean.
TEST(Resources, QtSpeaksKoreanOnceItsTranslationIsInstalled) {
    ASSERT_TRUE(install_qt_korean());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("취소"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The folder the shipped files are looked up in, for a program in bin/ of a
// prefix: beside the executable first, then the prefix's data folder, for a
// packaged and a development build alike; with neither, the packaged program
// keeps its own folder and a development run the project root.
TEST(Resources, BaseFolderBesideTheProgramThenTheInstalledDataFolder) {
    testutil::TempHome tmp;
    const QString prefix = QString::fromStdString(tmp.path().string());
    const QString bin = prefix + "/bin";
    const QString data = installed_data_dir(bin);
    EXPECT_EQ(data, prefix + "/share/tolvi-pindo");
    const QString source = "/source/root";
    ASSERT_TRUE(QDir().mkpath(bin));
    using detail::base_folder;
    for (const bool packaged : {true, false}) {
        SCOPED_TRACE(packaged ? "packaged" : "development");
        EXPECT_EQ(base_folder(bin, packaged, source), packaged ? bin : source);
        ASSERT_TRUE(QDir().mkpath(data + "/assets"));
        EXPECT_EQ(base_folder(bin, packaged, source), data);
        ASSERT_TRUE(QDir().mkpath(bin + "/assets"));
        EXPECT_EQ(base_folder(bin, packaged, source), bin);
        ASSERT_TRUE(QDir(bin + "/assets").removeRecursively());
        ASSERT_TRUE(QDir(data).removeRecursively());
        // A file named "assets" is no folder of assets.
        ASSERT_TRUE(QDir().mkpath(data));
        QFile file(data + "/assets");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(base_folder(bin, packaged, source), packaged ? bin : source);
        ASSERT_TRUE(QDir(data).removeRecursively());
    }
}
