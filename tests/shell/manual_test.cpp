#include "shell/manual.h"

#include "support/gui_util.h"
#include "support/widget_lookup.h"
#include "widgets/theme.h"
#include "core/resources.h"
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <QFile>
#include <QFileInfo>

#include <set>

using shell::manual::ManualDialog;
using shell::manual::SECTIONS;

namespace {

// The top of the block that carries the anchor `name`, in document pixels.
int anchor_top(QTextBrowser* b, const QString& name) {
    QTextDocument* doc = b->document();
    for (QTextBlock blk = doc->begin(); blk.isValid(); blk = blk.next())
        for (auto it = blk.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name))
                return int(doc->documentLayout()->blockBoundingRect(blk).top());
    return -1;
}

}  // namespace

TEST(Manual, DocumentHasTwentyTwoAnchoredSections) {
    const QString html = shell::manual::detail::html();
    std::set<std::string> anchors;
    for (const auto& s : SECTIONS) {
        EXPECT_TRUE(anchors.insert(s.anchor).second) << s.anchor;
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"#%1\"").arg(s.anchor))) << s.anchor;
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\"").arg(s.anchor))) << s.anchor;
        EXPECT_TRUE(html.contains(QString::fromUtf8(s.heading))) << s.anchor;
    }
    EXPECT_EQ(anchors.size(), 22u);
    EXPECT_TRUE(html.contains("(v0.1.51)"));
    EXPECT_TRUE(html.contains("📖 Tolvi - Pindo 사용 설명서"));
    EXPECT_FALSE(html.contains('{'));  // every placeholder filled in
    EXPECT_TRUE(html.contains(QStringLiteral("color:%1").arg(widgets::theme::PRIMARY)));
    if (!platform::windows_desktop()) {
        // Linux wording: no Windows key combination is named.
        EXPECT_FALSE(html.contains("Win + Shift") || html.contains("Win) + Shift") || html.contains("윈도우키"));
        EXPECT_TRUE(html.contains("Print Screen"));
    }
    // The credits name the licences the build really carries, and where their texts are.
    for (const char* name :
         {"Qt 6", "OpenCV", "LibRaw", "Exiv2", "GPL-2.0", "FreeType", "nlohmann/json", "libcurl", "libzip", "FFmpeg",
          "yt-dlp", "BlazeFace", "Black Han Sans", "Gaegu", "DejaVu", "Noto Color Emoji", "assets/licenses/README.txt"})
        EXPECT_TRUE(html.contains(name)) << name;
}

TEST(Manual, ContentsLinksScrollToEachSection) {
    testutil::UrlRecorder web;
    ManualDialog dlg;
    auto* browser = testutil::named<QTextBrowser>(dlg, "manual_text");
    EXPECT_EQ(dlg.windowTitle(), "Tolvi - Pindo · 사용 설명서");
    EXPECT_EQ(dlg.minimumSize(), QSize(560, 480));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QScrollBar* bar = browser->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QString doc_before = browser->toHtml();

    int last_top = -1;
    for (const auto& s : SECTIONS) {
        const int top = anchor_top(browser, s.anchor);
        ASSERT_GT(top, last_top) << s.anchor;  // in document order
        last_top = top;
        bar->setValue(0);
        emit browser->anchorClicked(QUrl(QStringLiteral("#%1").arg(s.anchor)));
        QApplication::processEvents();
        // The heading sits at the top of the view, unless the end of the document is reached.
        EXPECT_NEAR(bar->value(), std::min(top, bar->maximum()), 2) << s.anchor;
        EXPECT_GT(bar->value(), 0) << s.anchor;
    }
    EXPECT_EQ(browser->toHtml(), doc_before);
    EXPECT_TRUE(web.urls.empty());

    // A fragment-less link names the anchor by its text; an empty one does nothing.
    bar->setValue(0);
    emit browser->anchorClicked(QUrl("faq"));
    EXPECT_GT(bar->value(), 0);
    const int at = bar->value();
    emit browser->anchorClicked(QUrl(""));
    EXPECT_EQ(bar->value(), at);

    testutil::find_button(&dlg, "맨 위로")->click();
    EXPECT_EQ(bar->value(), 0);
    testutil::find_button(&dlg, "닫기")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(Manual, ClickingAContentsEntry) {
    ManualDialog dlg;
    auto* browser = testutil::named<QTextBrowser>(dlg, "manual_text");
    dlg.resize(760, 680);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Find where the entry "⑩ 배경 제거 (AI 누끼)" is drawn and click there.
    QTextDocument* doc = browser->document();
    const QTextCursor c = doc->find(QString::fromUtf8(SECTIONS[12].toc));
    ASSERT_FALSE(c.isNull());
    QTextCursor mid(doc);
    mid.setPosition(c.selectionStart() + 2);
    const QRect r = browser->cursorRect(mid);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_NEAR(browser->verticalScrollBar()->value(), anchor_top(browser, "bgremove"), 2);
}

TEST(Manual, TheLicenceTextsItPointsToAreShipped) {
    const QString dir = core::resources::resource_path("assets/licenses");
    QFile readme(dir + "/README.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // Every file the index names is there, beside it or in the fonts and stickers folders.
    const QRegularExpression name(R"(([\w./-]+\.txt))");
    int named = 0;
    for (auto it = name.globalMatch(text); it.hasNext();) {
        const QString file = it.next().captured(1);
        if (file == "NAME.txt") continue;
        EXPECT_TRUE(QFileInfo(dir + "/" + file).isFile()) << file.toStdString();
        ++named;
    }
    EXPECT_GT(named, 25);
}
