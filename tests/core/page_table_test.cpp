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

TEST(PageTable, TitlesUniqueAndSpecialCharacters) {
    std::set<std::string_view> titles;
    for (const Feature& f : FEATURES) {
        EXPECT_TRUE(titles.insert(f.title).second) << f.title;
        EXPECT_FALSE(f.subtitle.empty());
    }
    EXPECT_EQ(FEATURES[0].title, "홈");
    EXPECT_EQ(cps(FEATURES[5].title), U"영상 \u2192 GIF");
    EXPECT_EQ(cps(FEATURES[14].title), U"뷰어 \u00B7 인쇄");
    EXPECT_NE(cps(FEATURES[15].subtitle).find(U"3.5\u00D74.5cm"), std::u32string::npos);
    EXPECT_EQ(FEATURES[13].title, "이미지 최적화");
}

TEST(PageTable, EveryShortcutShowsTheRowItOpens) {
    const int pages[6] = {1, 10, 3, 5, 6, 13};
    for (int i = 0; i < 6; ++i) {
        const Shortcut& s = home_shortcuts[i];
        EXPECT_EQ(s.page, pages[i]);
        EXPECT_EQ(s.emoji, FEATURES[s.page].icon);
        EXPECT_EQ(s.label, FEATURES[s.page].title);
    }
}
