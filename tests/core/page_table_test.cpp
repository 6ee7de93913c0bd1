#include "core/page_table.h"

#include <gtest/gtest.h>

#include <QString>

#include <set>

using namespace core::page_table;

namespace {
std::u32string cps(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU32String(); }
}  // namespace

TEST(PageTable, IconsAreExactlyTheirCodePoints) {
    const std::u32string icons[PAGE_COUNT] = {
        U"\U0001F3E0", U"\U0001F5BC", U"\U0001F9E9", U"\u2702\uFE0F", U"\U0001F600", U"\U0001F3AC",
        U"\U0001F4D0", U"\U0001F5C2", U"\U0001F4CE", U"\U0001F9F7",   U"\U0001FA84", U"\U0001F9D1",
        U"\U0001F3A8", U"\U0001F5DC", U"\U0001F5BC", U"\U0001FAAA",
    };
    for (int i = 0; i < PAGE_COUNT; ++i) EXPECT_EQ(cps(FEATURES[i].icon), icons[i]) << i;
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
