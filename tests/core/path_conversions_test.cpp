// Path texts become paths in one place only. A conversion written elsewhere
// works here, where narrow strings are UTF-8, and loses every Hangul syllable
// on Windows, where they are in the local code page; no test on this system
// can see that fault happen, so the sources are held to the shared helpers.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <string>
#include <vector>

namespace {

struct Source {
    QString rel;  // relative to src/
    QString text;
};

// One line per conversion made outside core/paths. The platform layer talks
// to the system's own wide and narrow APIs and converts for itself.
std::vector<std::string> local_conversions(const std::vector<Source>& sources) {
    static const QRegularExpression pattern(
        QStringLiteral(R"((toStdU16String|toStdWString|fromStdU16String|fromStdWString|u8string\s*\(|std::u8string)"
                       R"(|(std::filesystem::path|fs::path)\s*\([^;]*\.toStdString\s*\(\)))"));
    std::vector<std::string> out;
    for (const Source& s : sources) {
        if (s.rel.startsWith("core/paths.") || s.rel.startsWith("platform/")) continue;
        const QStringList lines = s.text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (pattern.match(lines[i]).hasMatch())
                out.push_back((s.rel + ":" + QString::number(i + 1) + ": " + lines[i].trimmed()).toStdString());
    }
    return out;
}

std::vector<Source> tree() {
    std::vector<Source> sources;
    const QDir root(QStringLiteral(PINDO_SOURCE_DIR "/src"));
    QDirIterator it(root.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        sources.push_back({root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll())});
    }
    return sources;
}

}  // namespace

TEST(PathConversions, OnlyTheSharedHelpersConvert) {
    const std::vector<Source> sources = tree();
    ASSERT_GT(sources.size(), 100u);
    std::string report;
    for (const std::string& line : local_conversions(sources)) report += line + "\n";
    EXPECT_TRUE(report.empty()) << "use core::paths (core/paths.h):\n" << report;
}

TEST(PathConversions, InjectedConversionsAreCaught) {
    const struct {
        const char* rel;
        const char* text;
        bool bad;
    } cases[] = {
        {"widgets/thumbgrid.cpp", "open_image(std::filesystem::path(p.toStdString()));", true},
        {"features/x/x.cpp", "const fs::path f = fs::path(folder.toStdString()) / name;", true},
        {"save/x.cpp", "fs::path(s.toStdU16String())", true},
        {"toolkit/x.cpp", "return std::filesystem::path(std::u8string(s.begin(), s.end()));", true},
        {"features/x/ui/p.cpp", "QString::fromStdU16String(p.u16string())", true},
        // Allowed: the helpers themselves, the platform layer, UTF-8 text that is not a path.
        {"core/paths.cpp", "return std::filesystem::path(path.toStdU16String());", false},
        {"platform/platform_win.cpp", "::CreateFileW(p.toStdWString().c_str())", false},
        {"features/x/x.cpp", "const std::string label = text.toStdString();", false},
        {"features/x/x.cpp", "available_path(folder.toStdString(), stem, \".gif\")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!local_conversions({{c.rel, c.text}}).empty(), c.bad) << c.rel << ": " << c.text;
}
