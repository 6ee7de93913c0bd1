#include "core/weblink.h"

#include "support/gui_util.h"

#include <gtest/gtest.h>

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
