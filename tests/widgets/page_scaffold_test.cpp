#include "widgets/page_scaffold.h"

#include "support/drops.h"

#include <gtest/gtest.h>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace scaffold = widgets::page_scaffold;

namespace {

// A page that takes what `takes` says and remembers the last drop.
class DropPage : public QWidget {
public:
    explicit DropPage(scaffold::Takes t) : takes(t) { setAcceptDrops(true); }
    scaffold::Takes takes;
    QStringList paths;
    QStringList files;
    QImage image;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { scaffold::accept_drag(e, takes); }
    void dropEvent(QDropEvent* e) override {
        paths = scaffold::dropped_paths(e->mimeData());
        files = scaffold::dropped_files(e->mimeData(), [](const QString& p) { return p.endsWith(".png"); });
        image = scaffold::dropped_image(e->mimeData());
    }
};

}  // namespace

TEST(PageScaffold, DragsAreTakenByWhatThePageAccepts) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    QMimeData picture;
    picture.setImageData(QImage(4, 3, QImage::Format_RGB32));
    QMimeData text;
    text.setText("a.png");

    DropPage only_files(scaffold::Takes::Files);
    DropPage both(scaffold::Takes::FilesAndImages);
    EXPECT_TRUE(testutil::drag_accepted(only_files, files));
    EXPECT_FALSE(testutil::drag_accepted(only_files, picture));
    EXPECT_FALSE(testutil::drag_accepted(only_files, text));
    EXPECT_TRUE(testutil::drag_accepted(both, files));
    EXPECT_TRUE(testutil::drag_accepted(both, picture));
    EXPECT_FALSE(testutil::drag_accepted(both, text));
}

TEST(PageScaffold, DropsBecomePathsInOrder) {
    DropPage page(scaffold::Takes::FilesAndImages);
    // A web address has no local path: it stays as "" among the paths, so a page
    // can tell a drop of nothing usable, and is left out of the files.
    testutil::drop_urls(page, {QUrl::fromLocalFile("/tmp/사진 1.png"), QUrl("https://example.com/b.png"),
                               QUrl::fromLocalFile("/tmp/c.jpg"), QUrl::fromLocalFile("/tmp/d.png")});
    EXPECT_EQ(page.paths, (QStringList{"/tmp/사진 1.png", "", "/tmp/c.jpg", "/tmp/d.png"}));
    EXPECT_EQ(page.files, (QStringList{"/tmp/사진 1.png", "/tmp/d.png"}));
    EXPECT_TRUE(page.image.isNull());

    QMimeData picture;
    picture.setImageData(QImage(4, 3, QImage::Format_RGB32));
    testutil::drop_mime(page, picture);
    EXPECT_EQ(page.image.size(), QSize(4, 3));
    EXPECT_TRUE(page.paths.isEmpty());

    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile("/x/y.webp"), QUrl()});
    EXPECT_EQ(scaffold::dropped_files(&urls), QStringList{"/x/y.webp"});
    EXPECT_TRUE(scaffold::dropped_paths(nullptr).isEmpty());
    EXPECT_TRUE(scaffold::dropped_image(nullptr).isNull());
}

TEST(PageScaffold, HeaderCardAndRowsTakeTheThemesRolesAndMargins) {
    QWidget page;
    QVBoxLayout* root = scaffold::page_column(&page);
    EXPECT_EQ(root->contentsMargins(), QMargins(24, 20, 24, 20));
    EXPECT_EQ(root->spacing(), 14);

    const scaffold::Card header = scaffold::header_card(QStringLiteral("제목"), QStringLiteral("도움말"));
    root->addWidget(header.frame);
    EXPECT_EQ(header.frame->objectName(), "Card");
    EXPECT_EQ(header.column->contentsMargins(), QMargins(24, 18, 24, 18));
    EXPECT_EQ(header.column->spacing(), 6);
    ASSERT_EQ(header.column->count(), 2);
    EXPECT_EQ(header.column->itemAt(0)->widget(), header.title);
    EXPECT_EQ(header.title->objectName(), "H1");
    EXPECT_EQ(header.title->text(), "제목");
    EXPECT_EQ(header.hint->objectName(), "Muted");

    int clicks = 0;
    QHBoxLayout* row = scaffold::row();
    auto* spin = new QLabel("x");
    scaffold::add_options(row, {{QStringLiteral("크기"), spin}, {{}, new QLabel("y"), 1}});
    const QList<QPushButton*> buttons =
        scaffold::add_buttons(row, &page,
                              {{QStringLiteral("하나"), "Primary", [&] { ++clicks; }},
                               {QStringLiteral("둘"), "Secondary", [&] { clicks += 10; }}});
    header.column->addLayout(row);
    EXPECT_EQ(row->spacing(), 8);
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(qobject_cast<QLabel*>(row->itemAt(0)->widget())->text(), "크기");
    EXPECT_EQ(row->itemAt(1)->widget(), spin);
    EXPECT_EQ(row->stretch(2), 1);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->objectName(), "Primary");
    EXPECT_EQ(buttons[1]->text(), "둘");
    buttons[1]->click();
    buttons[0]->click();
    EXPECT_EQ(clicks, 11);
}

TEST(PageScaffold, ButtonsStopActingWhenTheirContextGoes) {
    int clicks = 0;
    QWidget holder;
    auto* row = new QHBoxLayout(&holder);
    auto context = std::make_unique<QObject>();
    QPushButton* b =
        scaffold::add_buttons(row, context.get(), {{QStringLiteral("a"), "Secondary", [&] { ++clicks; }}}).front();
    b->click();
    context.reset();
    b->click();
    EXPECT_EQ(clicks, 1);
}

TEST(PageScaffold, CtrlVOnThePageRunsThePaste) {
    QWidget page;
    int pastes = 0;
    scaffold::on_paste(&page, [&] { ++pastes; });
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 1);
}
