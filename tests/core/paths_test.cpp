#include "core/paths.h"

#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace core::paths;

namespace {

// Hangul, a space, a fully composed syllable outside the BMP-safe Latin range
// and an emoji (a surrogate pair in UTF-16): every conversion must keep them.
const char* const kNames[] = {
    "사진 테스트/한글 이름.png",
    "폴더/파일.JPG",
    "a b/ü é.webp",
    "이모지 😀/끝.gif",
};

}  // namespace

TEST(Paths, ConversionsRoundTrip) {
    for (const char* name : kNames) {
        const std::string utf8 = name;
        const QString q = QString::fromUtf8(name);
        const fs::path from_q = to_path(q);
        const fs::path from_utf8 = to_path_utf8(utf8);
        EXPECT_EQ(from_q, from_utf8) << name;
        EXPECT_EQ(to_utf8(from_q), utf8) << name;
        EXPECT_EQ(to_qstring(from_utf8), q) << name;
        // The components survive too, not only the whole text.
        EXPECT_EQ(to_qstring(from_q.filename()), QFileInfo(q).fileName()) << name;
        EXPECT_EQ(to_utf8(from_q.parent_path()), folder_of(utf8)) << name;
    }
    EXPECT_TRUE(to_path(QString()).empty());
    EXPECT_TRUE(to_path_utf8("").empty());
    EXPECT_TRUE(to_qstring(fs::path()).isEmpty());
}

// A file made through one type is found through the others: Qt and the
// standard library name the same file on disk.
TEST(Paths, KoreanFileOnDisk) {
    testutil::TempHome home;
    const QString folder = to_qstring(home.path()) + QStringLiteral("/사진 테스트");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/한글 이름.png");
    raster::write_file(to_path(file), "bytes", raster::WriteMode::CreateNew);

    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(fs::is_regular_file(to_path_utf8(file.toStdString())));
    bool listed = false;
    for (const auto& e : fs::directory_iterator(to_path(folder)))
        listed |= to_qstring(e.path().filename()) == QStringLiteral("한글 이름.png");
    EXPECT_TRUE(listed);
}

// The one extension rule every page and engine decides file kinds by.
TEST(Paths, ExtensionOfTheFileName) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"a.JPG", ".jpg"},          {"폴더/사진.PnG", ".png"}, {"a.b.webp", ".webp"},  {"/x/y.tar.GZ", ".gz"},
        {"noext", ""},              {".png", ""},              {"..png", ""},          {"a.", "."},
        {"dir.png/photo", ""},      {"dir/", ""},              {"", ""},               {"한글 이름.ÉX", ".Éx"},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_of(to_path_utf8(c.path)), c.ext) << c.path;
}

// Names and folders of path texts, whether or not the files exist. A list may
// hold Windows paths written with either separator, and the name shown is the
// same on every system.
TEST(Paths, FileNameAndFolderOfAPathText) {
    const struct {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"사진/한글 이름.png", "한글 이름.png", "사진"},
        {"a/b/c.png", "c.png", "a/b"},
        {"name.png", "name.png", "."},
        {"/f.png", "f.png", "/"},
        {"rel/sub//f.png", "f.png", "rel/sub"},  // doubled separators go with the name
        {"a/b/", "", "a/b"},
        {"", "", "."},
        {"C:\\clips\\d.mov", "d.mov", nullptr},
        {"C:\\mixed/영상.mp4", "영상.mp4", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_of(std::string_view(c.path)), c.name) << c.path;
        EXPECT_EQ(file_name_of(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
        if (c.folder) {
            EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
        }
    }
}

TEST(Paths, NamesAreCutBetweenCharactersToFit) {
    using core::paths::MAX_NAME_BYTES;
    using core::paths::name_within_limit;
    std::string hangul;
    for (int i = 0; i < 90; ++i) hangul += "한";  // three bytes each
    const struct {
        std::string stem, tail, expected;
    } cases[] = {
        {"short", "_min.png", "short_min.png"},
        {std::string(251, 'a'), ".png", std::string(251, 'a') + ".png"},
        {std::string(252, 'a'), ".png", std::string(251, 'a') + ".png"},
        {std::string(255, 'a'), "_min.png", std::string(247, 'a') + "_min.png"},
        // 247 bytes of room hold 82 syllables; the 83rd would be cut in two.
        {hangul, "_min.png", hangul.substr(0, 246) + "_min.png"},
        {hangul, "_2.jpg", hangul.substr(0, 249) + "_2.jpg"},
        {"a가", std::string(253, 'x'), "a" + std::string(253, 'x')},
    };
    for (const auto& c : cases) {
        const std::string name = name_within_limit(c.stem, c.tail);
        EXPECT_EQ(name, c.expected) << c.stem.size() << " + " << c.tail;
        EXPECT_LE(name.size(), MAX_NAME_BYTES);
    }
}

// A file manager's order: letters without case, digit runs as numbers.
TEST(Paths, NamesSortAsAFileManagerShowsThem) {
    const QStringList sorted = {"", "1.png", "2.png", "9.png", "10.png", "A.png", "a1b.png", "a01c.png", "a2.png",
                                "b.png", "IMG_1.JPG", "IMG_2.png", "img_10.png", "IMG_0033.jpg", "IMG_100.jpg",
                                "photo", "photo (2).jpg", "photo (10).jpg", "여행1.jpg", "여행2.jpg", "여행12.jpg"};
    for (int i = 0; i < sorted.size(); ++i)
        for (int j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(name_order_less(sorted[i], sorted[j]), i < j) << sorted[i].toStdString() << " / " << sorted[j].toStdString();
    // Names equal but for case or leading zeros still have one order, either way round.
    const std::pair<QString, QString> ties[] = {{"IMG_1.jpg", "IMG_01.jpg"}, {"ABC.png", "abc.png"}, {"x7", "x007"}};
    for (const auto& [first, second] : ties) {
        EXPECT_TRUE(name_order_less(first, second)) << first.toStdString();
        EXPECT_FALSE(name_order_less(second, first)) << second.toStdString();
    }
}

TEST(Paths, AFolderIsListedByName) {
    testutil::TempHome home;
    const fs::path dir = home.file("폴더");
    fs::create_directories(dir);
    // Made in an order of their own on a fresh folder, so the system's listing
    // order owes nothing to name order.
    for (const char* name : {"IMG_0033.jpg", "img_10.png", "b.txt", "IMG_2.png", "Sub", "a.png", "여행.png", "IMG_9.jpg"}) {
        if (std::string(name) == "Sub")
            fs::create_directories(dir / name);
        else
            raster::write_file(dir / to_path_utf8(name), "x");
    }
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::path& p : folder_entries_by_name(dir, ec)) {
        EXPECT_EQ(p.parent_path(), dir);
        names.push_back(to_utf8(p.filename()));
    }
    EXPECT_FALSE(ec);
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.txt", "IMG_2.png", "IMG_9.jpg", "img_10.png", "IMG_0033.jpg",
                                               "Sub", "여행.png"}));
    EXPECT_TRUE(folder_entries_by_name(home.file("missing"), ec).empty());
    EXPECT_TRUE(ec);
}
