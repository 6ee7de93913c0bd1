#include "core/page_table.h"

#include <gtest/gtest.h>

#include <QString>

#include <set>

using namespace core::page_table;

namespace {
std::u32string cps(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU32String(); }
}  // namespace

// Every icon is one emoji as the sidebar and the home shortcuts draw it: valid
// UTF-8 for a single pictograph (U+2600 and up), optionally asking for emoji
// presentation with U+FE0F, and nothing else (a stray space, a second glyph or
// a broken byte would show as a box or as text).
TEST(PageTable, EveryIconIsOneEmoji) {
    for (int i = 0; i < PAGE_COUNT; ++i) {
        const std::string_view icon = FEATURES[i].icon;
        const QString decoded = QString::fromUtf8(icon.data(), qsizetype(icon.size()));
        ASSERT_EQ(decoded.toUtf8().toStdString(), std::string(icon)) << "page " << i << ": not valid UTF-8";
        const std::u32string points = cps(icon);
        ASSERT_FALSE(points.empty()) << i;
        EXPECT_GE(points[0], U'\u2600') << "page " << i;
        EXPECT_TRUE(points.size() == 1 || (points.size() == 2 && points[1] == U'\uFE0F')) << "page " << i;
    }
}

// Titles tell the pages apart, and every title and subtitle shows as written:
// valid UTF-8 (arrows, middle dots and multiplication signs included) with no
// control character and no replacement character.
TEST(PageTable, TitlesUniqueAndSpecialCharacters) {
    std::set<std::string_view> titles;
    for (const Feature& f : FEATURES) {
        EXPECT_TRUE(titles.insert(f.title).second) << f.title;
        EXPECT_FALSE(f.title.empty());
        EXPECT_FALSE(f.subtitle.empty());
        for (std::string_view text : {f.title, f.subtitle}) {
            const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
            EXPECT_EQ(decoded.toUtf8().toStdString(), std::string(text)) << "not valid UTF-8";
            for (char32_t c : cps(text)) {
                EXPECT_GE(c, U' ') << text;
                EXPECT_NE(c, U'\uFFFD') << text;
            }
        }
    }
}

// A home shortcut opens another page than home, no two the same page, and
// shows that page's own icon and title.
TEST(PageTable, EveryShortcutShowsTheRowItOpens) {
    std::set<int> opened;
    for (const Shortcut& s : home_shortcuts) {
        ASSERT_GT(s.page, 0);
        ASSERT_LT(s.page, PAGE_COUNT);
        EXPECT_TRUE(opened.insert(s.page).second) << s.page;
        EXPECT_EQ(s.emoji, FEATURES[s.page].icon);
        EXPECT_EQ(s.label, FEATURES[s.page].title);
    }
}
