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

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Source {
    QString rel;  // relative to src/
    QString text;
};

// A check's self-test: each case's text alone, as the file `rel`, is
// reported or not as `bad` says.
struct Case {
    const char* rel;
    const char* text;
    bool bad;
};
void expect_cases(std::vector<std::string> (*check)(const std::vector<Source>&), const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(!check({{c.rel, c.text}}).empty(), c.bad) << c.rel << ": " << c.text;
}

// One line per conversion made outside core/paths. The platform layer talks
// to the system's own wide and narrow APIs and converts for itself.
//
// A path's UTF-16 text throws on a name that is not UTF-8, and a URL's local
// file reads its percent-escapes as UTF-8 and loses such bytes: both go
// through the helpers too.
//
// A path built from narrow text reads that text in the local code page on
// Windows, whatever the text came from, so any explicit construction from
// something other than a plain ASCII literal counts (a path copies a path by
// `=`), as do initialisations and joins from narrow-string expressions and
// narrow literals that hold more than ASCII.
std::vector<std::string> local_conversions(const std::vector<Source>& sources) {
    static const QRegularExpression wide(QStringLiteral(
        R"(toStdU16String|toStdWString|fromStdU16String|fromStdWString|u8string\s*\(|std::u8string|u16string\s*\()"
        R"(|toLocalFile\s*\()"));
    // `path(arg)`, `path{arg}`, `path name(arg)`, `path name{arg}` with an argument that is not an ASCII
    // literal; a function declared to return a path (its list opens with a parameter) is no construction.
    static const QRegularExpression built(QStringLiteral(
        R"(\b(?:std::filesystem::path|fs::path)(?:\s+\w+(?!\s*[({]\s*(?:const\b|[\w:]+(?:<[^>]*>)?\s*[&*]*\s+\w+\s*[,)=])))?)"
        R"(\s*[({](?!\s*[)}])(?!\s*"[\x{20}-\x{7E}]*"\s*[)}]))"));
    // `path name = <narrow text>` and `path / <narrow text>`.
    static const QRegularExpression narrow(QStringLiteral(
        R"(\b(?:std::filesystem::path|fs::path)\s+\w+\s*=\s*[^;]*(?:\.toStdString\s*\(\)|\.toUtf8\s*\(\)|\.string\s*\(\)|\bstd::string\s*[({]))"
        R"(|(?<![/*])/=?(?![/*])\s*(?:std::string\s*[({]|"[^"]*[^\x{00}-\x{7F}"][^"]*"))"));
    std::vector<std::string> out;
    for (const Source& s : sources) {
        if (s.rel.startsWith("core/paths.") || s.rel.startsWith("platform/")) continue;
        const QStringList lines = s.text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = lines[i].trimmed();
            if (code.startsWith("//")) continue;
            if (wide.match(code).hasMatch() || built.match(code).hasMatch() || narrow.match(code).hasMatch())
                out.push_back((s.rel + ":" + QString::number(i + 1) + ": " + code).toStdString());
        }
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
    const std::vector<Case> cases = {
        {"widgets/thumbgrid.cpp", "open_image(std::filesystem::path(p.toStdString()));", true},
        {"features/x/x.cpp", "const fs::path f = fs::path(folder.toStdString()) / name;", true},
        {"save/x.cpp", "fs::path(s.toStdU16String())", true},
        {"toolkit/x.cpp", "return std::filesystem::path(std::u8string(s.begin(), s.end()));", true},
        {"features/x/ui/p.cpp", "QString::fromStdU16String(p.u16string())", true},
        {"features/x/x.cpp", "const std::u16string name = entry.path().filename().u16string();", true},
        {"widgets/x.cpp", "for (const QUrl& u : mime->urls()) paths << u.toLocalFile();", true},
        {"platform/portal_screenshot.cpp", "const QFileInfo file(url.toLocalFile());", false},
        // Allowed: the helpers themselves, the platform layer, UTF-8 text that is not a path.
        {"core/paths.cpp", "return std::filesystem::path(path.toStdU16String());", false},
        {"platform/platform_win.cpp", "::CreateFileW(p.toStdWString().c_str())", false},
        {"features/x/x.cpp", "const std::string label = text.toStdString();", false},
        {"features/x/x.cpp", "available_path(folder.toStdString(), stem, \".gif\")", false},
        // Narrow text of any origin, not only Qt's, becomes a path through the helpers.
        {"promotions/x.cpp", "const std::filesystem::path p = path.empty() ? def() : std::filesystem::path(path);",
         true},
        {"features/x/x.cpp", "std::filesystem::path file(utf8_name);", true},
        {"features/x/x.cpp", "fs::path out{record.folder};", true},
        {"toolkit/x.cpp", "const fs::path p = name.toStdString();", true},
        {"save/x.cpp", "const fs::path p = std::string(base) + \".png\";", true},
        {"save/x.cpp", "const fs::path p = root / \"사진\";", true},
        {"save/x.cpp", "p /= std::string(part);", true},
        // Allowed: ASCII literals, paths from paths, joins of paths and ASCII names, comments.
        {"core/assets.cpp", "if (rel.empty()) return fs::path(\".\");", false},
        {"core/x.cpp", "const fs::path d = core::config::config_dir() / \"cache\";", false},
        {"core/x.cpp", "const std::filesystem::path p = path.empty() ? _catalog_path() : path;", false},
        {"core/x.cpp", "fs::path name = \".\";", false},
        {"core/x.cpp", "std::filesystem::path _font_file(std::string_view path);", false},
        {"save/x.cpp", "fs::path join(const std::string& base, const std::vector<std::string>& parts) {", false},
        {"core/x.cpp", "// never write std::filesystem::path(name) here", false},
    };
    expect_cases(local_conversions, cases);
}

namespace {

// Parameters of the public headers outside the widget layers (ui/, widgets/,
// shell/) whose name says they hold a path and whose type is narrow text
// (std::string or std::string_view): such a parameter invites a caller to
// pass a std::string where a path belongs, and the implicit conversion reads
// it in the local code page on Windows. Paths travel as std::filesystem::path
// below the widgets. Only the path-text rules themselves take texts: the
// conversions and display names of core/paths.h, and the platform's rule for
// a drive prefix that they use.
std::vector<std::string> narrow_path_parameters(const std::vector<Source>& sources) {
    static const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
    static const QRegularExpression param(
        QStringLiteral(R"((\w+)\s*\((?:[^()]*,)?\s*(?:const\s+)?std::string(?:_view)?\s*&{0,2}\s*)"
                       R"((\w*(?:path|folder|dir|file)\w*)\s*(?=[,)=]))"),
        QRegularExpression::CaseInsensitiveOption);
    static const std::set<std::pair<QString, QString>> path_text_rules = {
        {"platform/platform.h", "drive_prefix_length"}};
    std::vector<std::string> out;
    for (const Source& s : sources) {
        if (!s.rel.endsWith(".h") || s.rel.contains("/ui/") || s.rel.startsWith("ui/") ||
            s.rel.startsWith("widgets/") || s.rel.startsWith("shell/") || s.rel == "core/paths.h")
            continue;
        const QString code = QString(s.text).remove(comment);
        for (auto it = param.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (path_text_rules.count({s.rel, m.captured(1)})) continue;
            out.push_back((s.rel + ": " + m.captured(1) + "(" + m.captured(2) + ")").toStdString());
        }
    }
    return out;
}

// Functions of the save route's public headers whose name says they give a
// path (a root, a folder, a path, a file or a directory) and whose result is
// narrow text: the caller would have to turn that text back into a path.
std::vector<std::string> narrow_path_results(const std::vector<Source>& sources) {
    static const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
    static const QRegularExpression result(
        QStringLiteral(R"((?:^|[\s;{}])std::string(?:_view)?\s+(\w*(?:path|folder|dir|root|file)\w*)\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> out;
    for (const Source& s : sources) {
        if (!s.rel.startsWith("save/") || !s.rel.endsWith(".h") || s.rel.contains("/ui/")) continue;
        const QString code = QString(s.text).remove(comment);
        for (auto it = result.globalMatch(code); it.hasNext();)
            out.push_back((s.rel + ": " + it.next().captured(1) + "()").toStdString());
    }
    return out;
}

}  // namespace

TEST(PathConversions, PublicHeadersTakePathsAsPaths) {
    std::string report;
    for (const std::string& line : narrow_path_parameters(tree())) report += line + "\n";
    for (const std::string& line : narrow_path_results(tree())) report += line + " returns text\n";
    EXPECT_TRUE(report.empty()) << "take std::filesystem::path (convert with core/paths.h):\n" << report;

    const std::vector<Case> cases = {
        {"core/x.h", "void load(const std::string& model_path);", true},
        {"save/x.h", "int write(const std::vector<int>& v,\n          std::string folder, int n);", true},
        {"toolkit/x.h", "void f(std::string&& out_file = {});", true},
        {"engines/x/x.h", "Session(const std::string& dir)", true},
        {"toolkit/x.h", "bool is_raw(std::string_view path);", true},
        {"toolkit/x.h", "Image tile(std::string_view text, std::string_view font_path, double px);", true},
        {"platform/platform.h", "bool f(std::string_view path);", true},
        // Paths as paths, text that is not a path, members, comments and the widget layers are fine.
        {"core/x.h", "void load(const std::filesystem::path& model_path);", false},
        {"core/x.h", "std::string sanitize(const std::string& name, const std::string& fallback);", false},
        {"core/x.h", "Image tile(std::string_view text, const std::filesystem::path& font_path);", false},
        {"core/paths.h", "std::filesystem::path to_path_utf8(std::string_view path);", false},
        {"platform/platform.h", "std::size_t drive_prefix_length(std::string_view path);", false},
        {"features/x/x.h", "struct R { std::string path; std::string folder = \"a\"; };", false},
        {"core/x.h", "// f(const std::string& path) was the old form", false},
        {"features/x/ui/p.h", "void open(const std::string& path);", false},
        {"widgets/w.h", "void open(const std::string& path);", false},
        {"features/x/x.cpp", "void open(const std::string& path) {}", false},
    };
    expect_cases(narrow_path_parameters, cases);

    const std::vector<Case> results = {
        {"save/x.h", "std::string root();", true},
        {"save/x.h", "std::string new_path(const std::string& key, const std::string& base);", true},
        {"save/x.h", "inline std::string_view default_folder() { return {}; }", true},
        {"save/x.h", "std::filesystem::path folder(const std::string& key, bool create = true);", false},
        {"save/x.h", "std::string sanitize(const std::string& name);", false},
        {"save/x.h", "// std::string root() was the old form", false},
        {"save/ui/x.h", "std::string folder();", false},
        {"toolkit/x.h", "std::string folder_text();", false},
    };
    expect_cases(narrow_path_results, results);
}
