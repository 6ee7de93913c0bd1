// The tree's layering: the folder a source lives in decides what it may
// include. Widgets live in src/shell/, src/widgets/ and the ui/ folders;
// every other source builds into the core library, which links no widget
// module. Pages never reach into one another: what two areas share lives
// below them.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <vector>

namespace {

struct Source {
    QString rel;  // relative to src/
    QString text;
};

bool is_gui(const QString& rel) {
    return rel.startsWith("shell/") || rel.startsWith("widgets/") || rel.contains(QRegularExpression("(^|/)ui/"));
}

// "features/<area>/..." -> "<area>", else "".
QString area_of(const QString& rel) {
    if (!rel.startsWith("features/")) return {};
    const QStringList parts = rel.split('/');
    return parts.size() > 2 ? parts[1] : QString();
}

// The class headers of the widget module ("QWidget", "QLabel", ...).
QSet<QString> widget_headers() {
    QSet<QString> names;
    for (const QString& name : QDir(QStringLiteral(PINDO_QTWIDGETS_DIR)).entryList(QDir::Files)) names.insert(name);
    return names;
}

// Every rule a source breaks, one line each.
std::vector<std::string> violations(const std::vector<Source>& sources, const QSet<QString>& widgets) {
    std::vector<std::string> out;
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"),
                                            QRegularExpression::MultilineOption);
    for (const Source& s : sources) {
        const bool gui = is_gui(s.rel) || s.rel == "main.cpp";
        const QString area = area_of(s.rel);
        auto it = include.globalMatch(s.text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString target = m.captured(2);
            auto fail = [&](const char* why) { out.push_back((s.rel + ": " + target + ": ").toStdString() + why); };
            if (m.captured(1) == "<") {
                const bool widget = target.startsWith("QtWidgets") || target.startsWith("QtPrintSupport") ||
                                    target.startsWith("QtSvgWidgets") ||
                                    (!target.contains('/') && widgets.contains(target));
                if (widget && !gui) fail("a widgets header in a core source");
                continue;
            }
            if (target.startsWith("shell/") && s.rel != "main.cpp" && !s.rel.startsWith("shell/"))
                fail("the shell is included from below it");
            if (target.startsWith("features/")) {
                const QString other = area_of(target);
                if (area.isEmpty() && !s.rel.startsWith("shell/") && s.rel != "main.cpp")
                    fail("a page area is included from below the pages");
                else if (!area.isEmpty() && other != area)
                    fail("one area includes another area's files");
            }
            if (is_gui(target) && !gui) fail("a core source includes a widget source");
            if (s.rel.startsWith("raster/") && !target.startsWith("raster/") && !target.startsWith("platform/"))
                fail("the raster layer includes something above it");
        }
    }
    return out;
}

std::vector<Source> tree() {
    std::vector<Source> sources;
    const QDir root(QStringLiteral(PINDO_SOURCE_DIR "/src"));
    QDirIterator it(root.path(), {"*.h", "*.cpp", "*.c"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        sources.push_back({root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll())});
    }
    return sources;
}

TEST(Layering, TheTreeKeepsItsLayers) {
    const QSet<QString> widgets = widget_headers();
    ASSERT_TRUE(widgets.contains("QWidget")) << "the widget module's headers were not found";
    const std::vector<Source> sources = tree();
    ASSERT_GT(sources.size(), 100u);
    std::string report;
    for (const std::string& v : violations(sources, widgets)) report += v + "\n";
    EXPECT_TRUE(report.empty()) << report;
}

TEST(Layering, InjectedFaultsAreCaught) {
    const QSet<QString> widgets = widget_headers();
    struct Case {
        const char* rel;
        const char* text;
        bool bad;
    };
    const Case cases[] = {
        {"toolkit/x.cpp", "#include <QWidget>\n", true},
        {"save/x.cpp", "#include <QtWidgets/QLabel>\n", true},
        {"features/mosaic/mosaic.cpp", "  #  include <QMessageBox>\n", true},
        {"features/mosaic/mosaic.cpp", "#include \"widgets/theme.h\"\n", true},
        {"features/mosaic/ui/mosaic_page.cpp", "#include \"features/batch/batch.h\"\n", true},
        {"features/mosaic/ui/mosaic_page.cpp", "#include \"features/paste_save/ui/paste_save_page.h\"\n", true},
        {"save/processing.cpp", "#include \"features/mosaic/mosaic.h\"\n", true},
        {"widgets/thumbgrid.cpp", "#include \"shell/main_window.h\"\n", true},
        {"raster/image.cpp", "#include \"core/config.h\"\n", true},
        // Allowed: widgets in gui folders, an area's own files, the layers below.
        {"features/mosaic/ui/mosaic_page.cpp", "#include <QWidget>\n#include \"features/mosaic/mosaic.h\"\n", false},
        {"features/mosaic/mosaic.cpp", "#include <QImage>\n#include \"toolkit/detect.h\"\n", false},
        {"shell/main_window.cpp", "#include \"features/batch/ui/batch_page.h\"\n", false},
        {"save/ui/save_flow.cpp", "#include <QMessageBox>\n#include \"widgets/qt_helpers.h\"\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!violations({{c.rel, c.text}}, widgets).empty(), c.bad) << c.rel << "\n" << c.text;
}

}  // namespace
