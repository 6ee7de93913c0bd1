// The tree's layering: the folder a source lives in decides what it may
// include. Every top folder under src/ has a rank, lowest first:
//
//   platform < raster < core < toolkit < save, engines < the services
//   (updates, telemetry, consent, promotions) < dialogs < features
//   < the widget kit (widgets/) < the ui/ folders < the shell
//
// An include, resolved to its file, may go to its own rank or lower, never
// higher; one page area never reaches into another (what two areas share
// lives below them); and only the widget ranks (widgets/, ui/ folders, the
// shell) may include a header of Qt's widget, print or SVG-widget modules.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <vector>

namespace {

struct Source {
    QString rel;  // relative to src/
    QString text;
};

// The rank of a file of the tree, by its folder; -1 for a folder the rules do
// not know (a new top folder must be given its place).
int rank_of(const QString& rel) {
    const QStringList parts = rel.split('/');
    if (parts.size() == 1) return rel == "main.cpp" ? 100 : 0;  // version.h and the generated settings
    if (parts.mid(0, parts.size() - 1).contains("ui")) return 9;
    static const QHash<QString, int> ranks = {
        {"platform", 0}, {"raster", 1},     {"core", 2},    {"toolkit", 3},    {"save", 4},
        {"engines", 4},  {"updates", 5},    {"telemetry", 5}, {"consent", 5}, {"promotions", 5},
        {"dialogs", 6},  {"features", 7},   {"widgets", 8}, {"shell", 10},
    };
    return ranks.value(parts[0], -1);
}

bool may_use_widgets(const QString& rel) { return rank_of(rel) >= 8; }

// "features/<area>/..." -> "<area>", else "".
QString area_of(const QString& rel) {
    if (!rel.startsWith("features/")) return {};
    const QStringList parts = rel.split('/');
    return parts.size() > 2 ? parts[1] : QString();
}

// The headers of the modules whose classes are widgets: QtWidgets, and the
// print and SVG-widget modules built on it ("QWidget", "QPrintDialog", ...).
QSet<QString> widget_headers() {
    QSet<QString> names;
    const QDir widgets(QStringLiteral(PINDO_QTWIDGETS_DIR));
    for (const char* module : {"QtWidgets", "QtPrintSupport", "QtSvgWidgets"}) {
        const QDir dir(widgets.absoluteFilePath(QStringLiteral("../") + module));
        for (const QString& name : dir.entryList(QDir::Files)) names.insert(name);
    }
    return names;
}

bool is_widget_header(const QString& target, const QSet<QString>& widgets) {
    for (const char* module : {"QtWidgets/", "QtPrintSupport/", "QtSvgWidgets/"})
        if (target.startsWith(module)) return true;
    return !target.contains('/') && widgets.contains(target);
}

// The file an include names, relative to src/: spelled from src/ or from the
// including file's folder (a relative "../" include too), a generated header
// by its ".in" template. Empty when no file of the tree matches.
QString resolve(const QString& from, const QString& target, const QSet<QString>& files) {
    const QString here = QFileInfo(from).path();
    const QStringList candidates = {QDir::cleanPath(target), QDir::cleanPath(here + "/" + target)};
    for (const QString& c : candidates) {
        if (c.startsWith("..")) continue;
        if (files.contains(c)) return c;
        if (files.contains(c + ".in")) return c + ".in";
    }
    return {};
}

// Every rule a source breaks, one line each. `files` is every path of the
// tree (the sources checked and the ones they may include).
std::vector<std::string> violations(const std::vector<Source>& sources, const QSet<QString>& files,
                                    const QSet<QString>& widgets) {
    std::vector<std::string> out;
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"),
                                            QRegularExpression::MultilineOption);
    for (const Source& s : sources) {
        const int from_rank = rank_of(s.rel);
        const QString area = area_of(s.rel);
        auto fail_for = [&](const QString& target, const QString& why) {
            out.push_back((s.rel + ": " + target + ": " + why).toStdString());
        };
        if (from_rank < 0) fail_for("", "a top folder without a rank");
        auto it = include.globalMatch(s.text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString target = m.captured(2);
            auto fail = [&](const QString& why) { fail_for(target, why); };
            QString file;
            if (m.captured(1) == "<") {
                if (is_widget_header(target, widgets) && !may_use_widgets(s.rel) && s.rel != "main.cpp")
                    fail("a widgets header below the widget kit");
                // src/ is a public include folder, so <shell/main_window.h>
                // reaches the tree's own headers too: those keep the layers.
                file = resolve(QString(), target, files);
                if (file.isEmpty()) continue;
            } else {
                if (target.contains("../")) fail("a relative include (spell it from src/)");
                file = resolve(s.rel, target, files);
            }
            if (file.isEmpty()) {
                fail("names no file of the tree");
                continue;
            }
            const int to_rank = rank_of(file);
            if (to_rank > from_rank)
                fail(QStringLiteral("%1 (rank %2) is above its includer (rank %3)").arg(file).arg(to_rank).arg(from_rank));
            const QString other = area_of(file);
            if (!area.isEmpty() && !other.isEmpty() && other != area) fail("one area includes another area's files");
        }
    }
    return out;
}

std::vector<Source> tree() {
    std::vector<Source> sources;
    const QDir root(QStringLiteral(PINDO_SOURCE_DIR "/src"));
    QDirIterator it(root.path(), {"*.h", "*.cpp", "*.c", "*.in"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        sources.push_back({root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll())});
    }
    return sources;
}

QSet<QString> paths_of(const std::vector<Source>& sources) {
    QSet<QString> files;
    for (const Source& s : sources) files.insert(s.rel);
    return files;
}

TEST(Layering, TheTreeKeepsItsLayers) {
    const QSet<QString> widgets = widget_headers();
    ASSERT_TRUE(widgets.contains("QWidget")) << "the widget module's headers were not found";
    ASSERT_TRUE(widgets.contains("QPrintDialog")) << "the print module's headers were not found";
    const std::vector<Source> sources = tree();
    ASSERT_GT(sources.size(), 100u);
    std::string report;
    for (const std::string& v : violations(sources, paths_of(sources), widgets)) report += v + "\n";
    EXPECT_TRUE(report.empty()) << report;
}

TEST(Layering, InjectedFaultsAreCaught) {
    const QSet<QString> widgets = widget_headers();
    // The files the injected includes may name.
    const QSet<QString> files = {
        "platform/platform.h", "raster/image.h", "core/config.h", "core/jobs.h", "toolkit/detect.h",
        "engines/fx/fx.h", "engines/shapes/shapes.h", "save/processing.h", "promotions/affiliate.h",
        "telemetry/telemetry.h", "dialogs/color/color_tools.h", "features/mosaic/mosaic.h", "features/batch/batch.h",
        "features/paste_save/ui/paste_save_page.h", "features/batch/ui/batch_page.h", "widgets/theme.h",
        "widgets/qt_helpers.h", "promotions/ui/ad_interstitial.h", "shell/main_window.h", "build_paths.h.in",
        "updates/update_settings.h.in",
    };
    struct Case {
        const char* rel;
        const char* text;
        bool bad;
    };
    const Case cases[] = {
        // Widget headers below the widget kit, with or without their module.
        {"toolkit/x.cpp", "#include <QWidget>\n", true},
        {"save/x.cpp", "#include <QtWidgets/QLabel>\n", true},
        {"features/mosaic/mosaic.cpp", "  #  include <QMessageBox>\n", true},
        {"core/x.cpp", "#include <QPrintDialog>\n", true},
        {"engines/fx/fx.cpp", "#include <QSvgWidget>\n", true},
        // Every step up the ranks.
        {"raster/image.cpp", "#include \"core/config.h\"\n", true},
        {"core/x.cpp", "#include \"toolkit/detect.h\"\n", true},
        {"toolkit/x.cpp", "#include \"engines/fx/fx.h\"\n", true},
        {"engines/fx/fx.cpp", "#include \"dialogs/color/color_tools.h\"\n", true},
        {"save/processing.cpp", "#include \"promotions/affiliate.h\"\n", true},
        {"save/processing.cpp", "#include \"features/mosaic/mosaic.h\"\n", true},
        {"features/mosaic/mosaic.cpp", "#include \"widgets/theme.h\"\n", true},
        {"widgets/qt_helpers.cpp", "#include \"promotions/ui/ad_interstitial.h\"\n", true},
        {"widgets/theme.cpp", "#include \"shell/main_window.h\"\n", true},
        {"features/batch/ui/batch_page.cpp", "#include \"shell/main_window.h\"\n", true},
        // Areas, relative spellings and names of no file.
        {"features/mosaic/ui/mosaic_page.cpp", "#include \"features/batch/batch.h\"\n", true},
        {"features/mosaic/ui/mosaic_page.cpp", "#include \"features/paste_save/ui/paste_save_page.h\"\n", true},
        {"features/mosaic/ui/mosaic_page.cpp", "#include \"../../batch/ui/batch_page.h\"\n", true},
        {"core/x.cpp", "#include \"../toolkit/detect.h\"\n", true},
        {"core/x.cpp", "#include \"core/nothing_here.h\"\n", true},
        {"core/x.cpp", "#include <shell/main_window.h>\n", true},
        {"raster/image.cpp", "#  include <core/config.h>\n", true},
        {"features/mosaic/ui/mosaic_page.cpp", "#include <features/batch/batch.h>\n", true},
        {"nowhere/x.cpp", "#include \"raster/image.h\"\n", true},
        // Allowed: widgets in the widget ranks, an area's own files, the ranks below.
        {"features/mosaic/ui/mosaic_page.cpp", "#include <QWidget>\n#include \"features/mosaic/mosaic.h\"\n", false},
        {"features/mosaic/mosaic.cpp", "#include <QImage>\n#include \"toolkit/detect.h\"\n", false},
        {"features/mosaic/mosaic.cpp", "#include <raster/image.h>\n#include <version>\n", false},
        {"shell/main_window.cpp", "#include \"features/batch/ui/batch_page.h\"\n", false},
        {"save/ui/save_flow.cpp", "#include <QMessageBox>\n#include \"widgets/qt_helpers.h\"\n", false},
        {"promotions/affiliate.cpp", "#include \"telemetry/telemetry.h\"\n#include \"save/processing.h\"\n", false},
        {"engines/fx/fx.cpp", "#include \"engines/shapes/shapes.h\"\n#include \"core/jobs.h\"\n", false},
        {"updates/updater.cpp", "#include \"update_settings.h\"\n#include \"build_paths.h\"\n", false},
        {"main.cpp", "#include <QApplication>\n#include \"shell/main_window.h\"\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!violations({{c.rel, c.text}}, files, widgets).empty(), c.bad) << c.rel << "\n" << c.text;
}

}  // namespace
