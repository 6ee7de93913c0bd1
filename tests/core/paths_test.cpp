#include "core/paths.h"

#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>
#include <type_traits>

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
// Names of another system's code page (CP949 "배경" is b9 e8 b0 e6) and other
// bytes that are no UTF-8: the text keeps every byte, shows U+FFFD for each,
// and nothing throws.
TEST(Paths, NamesThatAreNotUtf8KeepTheirBytes) {
    if constexpr (!std::is_same_v<fs::path::value_type, char>) GTEST_SKIP() << "names are UTF-16 here";
    const QChar bad(0xFFFD);
    const auto esc = [](unsigned b) { return QChar(char16_t(0xDC00 + b)); };
    const struct {
        std::string bytes;
        QString text, shown;
    } cases[] = {
        {"\xb9\xe8\xb0\xe6.png", QString() + esc(0xb9) + esc(0xe8) + esc(0xb0) + esc(0xe6) + ".png",
         QString(4, bad) + ".png"},
        {"한\xb9\xe8글", QString("한") + esc(0xb9) + esc(0xe8) + "글", "한" + QString(2, bad) + "글"},
        {"\xff", QString(esc(0xff)), QString(bad)},
        {"a\x80"
         "b",
         QString("a") + esc(0x80) + "b", "a" + QString(bad) + "b"},
        // An encoded surrogate, an overlong slash, a code point past U+10FFFF
        // and a cut character are bytes, not characters.
        {"\xed\xb2\x80", QString() + esc(0xed) + esc(0xb2) + esc(0x80), QString(3, bad)},
        {"\xc0\xaf", QString() + esc(0xc0) + esc(0xaf), QString(2, bad)},
        {"\xf4\x90\x80\x80", QString() + esc(0xf4) + esc(0x90) + esc(0x80) + esc(0x80), QString(4, bad)},
        {"x\xe2\x82", QString("x") + esc(0xe2) + esc(0x82), "x" + QString(2, bad)},
        {"이모지 😀.gif", QStringLiteral("이모지 😀.gif"), QStringLiteral("이모지 😀.gif")},
    };
    for (const auto& c : cases) {
        const fs::path p = fs::path("/폴더") / fs::path(c.bytes);
        QString text, shown_text;
        ASSERT_NO_THROW(text = to_qstring(p.filename())) << c.bytes;
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(to_path(to_qstring(p)), p) << c.bytes;
        EXPECT_EQ(to_path(text).native(), c.bytes) << c.bytes;
        ASSERT_NO_THROW(shown_text = shown(p.filename())) << c.bytes;
        EXPECT_EQ(shown_text, c.shown) << c.bytes;
        EXPECT_EQ(shown(c.shown), c.shown) << c.bytes;
        // The name taken from path text and a name made after it keep the bytes.
        EXPECT_EQ(file_name_of(to_qstring(p)), text) << c.bytes;
        EXPECT_EQ(to_path(file_name_of(to_qstring(p)) + "_min.png").native(), c.bytes + "_min.png") << c.bytes;
        EXPECT_EQ(to_path_utf8(to_utf8(p)), p) << c.bytes;
        // A URL carries the bytes percent-escaped, as a file manager's drag does.
        EXPECT_EQ(local_file(to_url(p)), to_qstring(p)) << c.bytes;
    }
    EXPECT_EQ(to_url(fs::path("/x/\xb9\xe8.png")).toEncoded(), "file:///x/%B9%E8.png");
    EXPECT_EQ(local_file(QUrl::fromEncoded("file:///tmp/%B9%E8%B0%E6.png")),
              to_qstring(fs::path("/tmp/\xb9\xe8\xb0\xe6.png")));
    EXPECT_EQ(local_file(QUrl::fromEncoded("file:///tmp/%ED%95%9C%20a%25.png")), QStringLiteral("/tmp/한 a%.png"));
    EXPECT_EQ(local_file(QUrl("https://example.com/a.png")), QString());
    // Text no listing gave: a surrogate without its pair that stands for no
    // byte is written as U+FFFD, and shown as one.
    const QString lone = QString("a") + QChar(char16_t(0xDC41)) + QChar(char16_t(0xD800)) + "b";
    EXPECT_EQ(to_path(lone).native(),
              "a\xef\xbf\xbd\xef\xbf\xbd"
              "b");
    EXPECT_EQ(shown(lone), "a" + QString(2, bad) + "b");
}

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
            EXPECT_EQ(folder_of(std::string_view(c.path)), c.folder) << c.path;
            EXPECT_EQ(folder_of(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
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
    // Stems before extensions: a copy follows its original, and a name's own
    // dots and spaces sort as characters of its stem.
    const QStringList sorted = {"",
                                "1.png",
                                "2.png",
                                "9.png",
                                "10.png",
                                "a.jpg",
                                "A.png",
                                "a (1).jpg",
                                "a.b.jpg",
                                "a1b.png",
                                "a01c.png",
                                "a2.png",
                                "a_1.jpg",
                                "b.png",
                                "IMG_1.JPG",
                                "IMG_2.png",
                                "img_10.png",
                                "IMG_0033.jpg",
                                "IMG_100.jpg",
                                "IMG_1234.jpg",
                                "IMG_1234 (1).jpg",
                                "IMG_1234 (2).jpg",
                                "IMG_1234_1.jpg",
                                "photo",
                                "photo (2).jpg",
                                "photo (10).jpg",
                                "여행1.jpg",
                                "여행2.jpg",
                                "여행12.jpg"};
    for (int i = 0; i < sorted.size(); ++i)
        for (int j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(name_order_less(sorted[i], sorted[j]), i < j) << sorted[i].toStdString() << " / " << sorted[j].toStdString();
    // Names equal but for case or leading zeros still have one order, either
    // way round; the extension decides before the zeros of the stem do.
    const std::pair<QString, QString> ties[] = {
        {"IMG_1.jpg", "IMG_01.jpg"}, {"ABC.png", "abc.png"}, {"x7", "x007"},
        {"a.JPG", "a.jpg"},          {"x07.jpg", "x7.png"},  {"x.jpg", "x.jpg.jpg"}};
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

// A name in another system's code page is listed by its own bytes beside the
// UTF-8 one, and its text names it again.
TEST(Paths, AFolderWithNamesThatAreNotUtf8IsListed) {
    testutil::TempHome home;
    const fs::path dir = home.file("unpacked");
    fs::create_directories(dir);
    const fs::path cp949 = dir / fs::path("\xb9\xe8\xb0\xe6.png"), utf8 = dir / to_path_utf8("배경.png");
    raster::write_file(cp949, "x");
    raster::write_file(utf8, "y");
    std::error_code ec;
    std::vector<fs::path> entries;
    ASSERT_NO_THROW(entries = folder_entries_by_name(dir, ec));
    EXPECT_FALSE(ec);
    // Hangul sorts before the escaped bytes.
    EXPECT_EQ(entries, (std::vector<fs::path>{utf8, cp949}));
    for (const fs::path& e : entries) {
        EXPECT_EQ(to_path(to_qstring(e)), e);
        EXPECT_TRUE(is_file(to_qstring(e)));
        EXPECT_FALSE(is_folder(to_qstring(e)));
    }
    EXPECT_TRUE(is_folder(to_qstring(dir)));
    EXPECT_FALSE(is_file(to_qstring(dir / "missing")));
    EXPECT_FALSE(is_file(QString()));
}
