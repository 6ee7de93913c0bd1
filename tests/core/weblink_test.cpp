#include "core/weblink.h"

#include "support/gui_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace core::weblink;

TEST(WebLink, OnlyHttpAndHttpsAddressesWithAHostOpen) {
    testutil::UrlRecorder opened;
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://challenge.example", true},
        {"HTTP://Example.org/a?b=1#c", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/x", false},
        {"/relative/path", false},
        {"example.org", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(open_url(c.url), c.opens) << c.url;
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("https://challenge.example"));
    EXPECT_EQ(opened.urls[1].host(), "example.org");
}

// Control characters anywhere in an address: C0, DEL and C1 (in UTF-8), and
// nothing else, however far from ASCII.
TEST(WebLink, ControlCharactersInAddresses) {
    struct Case {
        std::string url;
        bool control;
    };
    const Case cases[] = {
        {"https://updates.example/a.exe", false},
        {"https://shop.example/p?q=1&r=%0A#x", false},  // an escaped line break is only text
        {"https://한글.example/가?나=다", false},
        {"https://shop.example/\xC2\xA0nbsp", false},  // U+00A0, just past C1
        {"https://shop.example/\xC3\x85", false},      // U+00C5: C3 85, no C1 lead byte
        {" https://shop.example/ ", false},
        {"", false},
        {"https://updates.example/a.exe\n", true},
        {"https://updates.example/\r\nHost: evil.example", true},
        {"https://updates.\texample/a.exe", true},
        {std::string("https://updates.example/a\0.exe", 30), true},
        {"https://updates.example/a\x7F.exe", true},
        {"https://updates.example/a\xC2\x85.exe", true},  // U+0085, next line
        {"https://updates.example/a\xC2\x80", true},      // U+0080
        {"https://updates.example/a\xC2\x9F", true},      // U+009F
        {"\x1Fhttps://updates.example/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(has_control_character(c.url), c.control) << testing::PrintToString(c.url);
}
