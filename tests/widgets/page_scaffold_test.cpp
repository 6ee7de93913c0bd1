/*
 * Checks how pages take in drops, pastes and chosen files, and how their header cards and button
 * rows are built. Small page classes record what reaches them: DropPage calls the free functions
 * of the scaffold directly, while IntakePage and GridPage go through the shared base and its
 * intake settings. The tests build mime data or fill the clipboard, send it to a page, then
 * compare the recorded paths, kept files and picture. Pictures offered as encoded bytes may arrive
 * later than the call that brought them, so those tests wait in the event loop before looking. The
 * clipboard is shared by the whole process, so each test that pastes sets its contents first.
 */
#include "widgets/page_scaffold.h"

#include "raster/codec.h"
#include "support/camera_exif.h"
#include "support/drops.h"
#include "support/memory_cap.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "widgets/thumbgrid.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace scaffold = widgets::page_scaffold;

namespace {

// A page that takes what `takes` says and remembers the last drop.
class DropPage : public QWidget {
public:
    // A QWidget refuses drops until told otherwise, and this class has no base that would switch
    // them on for it.
    explicit DropPage(scaffold::Takes t) : takes(t) { setAcceptDrops(true); }
    scaffold::Takes takes;
    QStringList paths;
    QStringList files;
    QImage image;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { scaffold::accept_drag(e, takes); }
    void dropEvent(QDropEvent* e) override {
        // The three results are replaced at each drop, so a later drop without links or without a
        // picture empties what an earlier one left.
        paths = scaffold::dropped_paths(e->mimeData());
        files = scaffold::dropped_files(e->mimeData(), [](const QString& p) { return p.endsWith(".png"); });
        image = scaffold::dropped_image(e->mimeData());
    }
};

// A page on the base that keeps what reached it.
class IntakePage : public scaffold::Page {
public:
    // The intake fixes for the page's life which drags it takes, which files it keeps and whether
    // it pastes; settings a test leaves out keep their defaults.
    explicit IntakePage(scaffold::Intake intake) : Page(std::move(intake)) {}
    std::vector<scaffold::Delivery> drops;
    std::vector<scaffold::Delivery> pastes;
    using Page::header;

protected:
    // Deliveries are appended, not overwritten, so a test can check how many came as well as what
    // they held.
    void dropped(const scaffold::Delivery& d) override { drops.push_back(d); }
    void pasted(const scaffold::Delivery& d) override { pastes.push_back(d); }
};

// Looks at the end of the path alone, in lower case, and never opens the file. Tests that use it
// can therefore name files under /tmp that need not exist.
bool png_only(const QString& path) { return path.endsWith(".png"); }

// A picture with a pixel of its own, so the one delivered can be told apart.
QImage marked_picture() {
    // The sides differ and the marked pixel is off centre: mirrored, it would move from x = 3 to x
    // = 1, so a turned or flipped picture fails the pixel checks. RGB32 has no transparency, so
    // the pixel reads back opaque.
    QImage img(5, 4, QImage::Format_RGB32);
    img.fill(qRgb(10, 20, 30));
    img.setPixel(3, 2, qRgb(200, 100, 50));
    return img;
}

// A page whose pictures are a thumbnail grid, filled by the base alone.
class GridPage : public scaffold::Page {
public:
    explicit GridPage(scaffold::Intake intake) : Page(std::move(intake)) {
        grid = new widgets::thumbgrid::ThumbGrid;
        // The page owns the grid through Qt's parent link and deletes it with itself.
        grid->setParent(this);
        // From here the base feeds the grid by itself; this class overrides neither dropped() nor
        // pasted().
        collect_into(grid);
    }
    widgets::thumbgrid::ThumbGrid* grid = nullptr;
    using Page::add_files;
    using Page::choose_files;
};

// A JPEG of 32 x 16 stored pixels, red in its left half and blue in its
// right, whose EXIF says orientation 6: seen upright it is 16 x 32, red above
// blue (the stored left edge is the picture's top).
QByteArray turned_photo() {
    raster::Image stored(32, 16, raster::Mode::RGB, raster::Color(220, 20, 20));
    // The fill made every pixel red; only columns 16 to 31 are repainted blue.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) stored.set_pixel(x, y, raster::Color(20, 20, 220));
    // The tag has to be in place before encoding, since the JPEG bytes are the only thing handed
    // on. Orientation 6 asks for a quarter turn clockwise, which makes a stored column x the row x
    // of the upright picture.
    stored.info().exif = testutil::camera_exif(32, 16, 6);
    const std::string jpeg = raster::encode(stored, {.format = "JPEG", .quality = 95});
    // QByteArray copies the bytes, so the local string may go when the function returns.
    return QByteArray(jpeg.data(), qsizetype(jpeg.size()));
}

void expect_red_above_blue(const QImage& image) {
    // An unturned photo would be 32 x 16 and stop here, before pixels outside it are read. The
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(image.size(), QSize(16, 32));
    // Rows 6 and 25 lie well away from the colour border at row 16, where JPEG compression blends
    // red and blue. For the same reason the checks use limits, such as red above 180 for a stored
    // 220, and not exact values.
    const QColor top = image.pixelColor(8, 6), bottom = image.pixelColor(8, 25);
    EXPECT_GT(top.red(), 180);
    EXPECT_LT(top.blue(), 70);
    EXPECT_GT(bottom.blue(), 180);
    EXPECT_LT(bottom.red(), 70);
}

// A 1 x 1 PNG (pixel 0, 200, 0) carrying 200 compressed text chunks that each
// inflate to 7 MiB: 1.4 GB of text in a file of about 1.4 MB.
QByteArray text_bomb_png() {
    // 7 << 20 is 7,340,032 equal bytes, which pack down to a few kilobytes; 200 such chunks unpack
    // to 1,468,006,400 bytes.
    const std::string packed = testutil::zlib_packed(std::string(size_t(7) << 20, 'a'));
    // The length 9 is needed because the text holds zero bytes: 7 letters, the zero that ends the
    // keyword and the zero that names the compression method. Without it the string would stop
    // after "Comment".
    const std::string chunk = testutil::png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
    std::string png = testutil::png_bytes(1, 1, 0, 200, 0);
    std::string chunks;
    for (int i = 0; i < 200; ++i) chunks += chunk;
    // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // together 33. The texts thus come before the pixel data, and a reader meets them first.
    png.insert(33, chunks);  // after the signature and the header chunk
    return QByteArray(png.data(), qsizetype(png.size()));
}

bool move_accepted(QWidget& target, QMimeData& mime) {
    QDragMoveEvent ev(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so a true result can only come from the page accepting it.
    ev.setAccepted(false);
    QApplication::sendEvent(&target, &ev);
    return ev.isAccepted();
}

}  // namespace

// Qt reports a drag's entry and its later moves as separate events, and a page could answer them
// differently, so each case is tried with both.
TEST(PageBase, EntriesAndMovesOfADragFollowTheIntake) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    QMimeData picture;
    picture.setImageData(marked_picture());
    QMimeData text;
    // The text looks like a file name but carries no link, so neither kind of page may take it.
    text.setText("a.png");
    const struct {
        scaffold::Takes takes;
        QMimeData* mime;
        bool accepted;
    } cases[] = {
        {scaffold::Takes::Files, &files, true},
        {scaffold::Takes::Files, &picture, false},
        {scaffold::Takes::Files, &text, false},
        {scaffold::Takes::FilesAndImages, &files, true},
        {scaffold::Takes::FilesAndImages, &picture, true},
        {scaffold::Takes::FilesAndImages, &text, false},
    };
    for (const auto& c : cases) {
        // A new page for each case keeps an earlier drag from influencing the next answer.
        IntakePage page({.drops = c.takes});
        EXPECT_TRUE(page.acceptDrops());
        EXPECT_EQ(testutil::drag_accepted(page, *c.mime), c.accepted) << c.mime->formats().join(",").toStdString();
        EXPECT_EQ(move_accepted(page, *c.mime), c.accepted) << c.mime->formats().join(",").toStdString();
    }
}

TEST(PageBase, ADropArrivesAsPathsKeptFilesAndThePicture) {
    IntakePage page({.drops = scaffold::Takes::FilesAndImages, .keep = png_only});
    QMimeData both;
    // Picture and links travel in the same mime data, and both must come out in a single delivery.
    both.setImageData(marked_picture());
    both.setUrls(
        {QUrl::fromLocalFile("/tmp/사진 1.png"), QUrl("https://example.com/b.png"), QUrl::fromLocalFile("/tmp/c.jpg")});
    testutil::drop_mime(page, both);
    ASSERT_EQ(page.drops.size(), 1u);
    const scaffold::Delivery& d = page.drops.front();
    // The paths keep one entry per link, in order: the web address becomes "" and the JPEG stays.
    // The filter works on the files only, which leaves the first link alone.
    EXPECT_EQ(d.paths, (QStringList{"/tmp/사진 1.png", "", "/tmp/c.jpg"}));
    EXPECT_EQ(d.files, QStringList{"/tmp/사진 1.png"});
    ASSERT_EQ(d.image.size(), QSize(5, 4));
    EXPECT_EQ(d.image.pixel(3, 2), qRgb(200, 100, 50));

    // A page that takes files only never sees the picture of the same drop.
    IntakePage files_only({.keep = png_only});
    // The same mime data goes to a page that left its drops setting at the default.
    testutil::drop_mime(files_only, both);
    ASSERT_EQ(files_only.drops.size(), 1u);
    EXPECT_TRUE(files_only.drops.front().image.isNull());
    EXPECT_EQ(files_only.drops.front().files, QStringList{"/tmp/사진 1.png"});

    // A picture alone reaches a files-only page as nothing at all.
    QMimeData picture;
    picture.setImageData(marked_picture());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&files_only, &drop);
    // The count still stands at the one drop from before, so dropped() was not called at all, not
    // even with an empty delivery.
    EXPECT_EQ(files_only.drops.size(), 1u);
}

TEST(PageBase, PastesReadTheClipboardsPictureElseItsFiles) {
    IntakePage page({.keep = png_only, .paste = true});
    QClipboard* clipboard = QGuiApplication::clipboard();

    // None of the three pastes is waited for: a ready picture, links or an empty clipboard must be
    // delivered before paste_clipboard() returns.
    clipboard->setImage(marked_picture());
    page.paste_clipboard();
    // The clipboard takes ownership of mime data given to it, so it is made with new and not
    // deleted here.
    auto* links = new QMimeData;
    links->setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.gif")});
    clipboard->setMimeData(links);
    page.paste_clipboard();
    clipboard->setMimeData(new QMimeData);
    page.paste_clipboard();

    ASSERT_EQ(page.pastes.size(), 3u);
    EXPECT_EQ(page.pastes[0].image.pixel(3, 2), qRgb(200, 100, 50));
    EXPECT_TRUE(page.pastes[0].paths.isEmpty());
    EXPECT_TRUE(page.pastes[1].image.isNull());
    // As with drops, the paths hold every link and the files only those the page's filter keeps.
    EXPECT_EQ(page.pastes[1].paths, (QStringList{"/tmp/a.png", "/tmp/b.gif"}));
    EXPECT_EQ(page.pastes[1].files, QStringList{"/tmp/a.png"});
    // An empty clipboard still reaches the page, which says so in its own words.
    EXPECT_TRUE(page.pastes[2].image.isNull());
    EXPECT_TRUE(page.pastes[2].paths.isEmpty());
    EXPECT_TRUE(page.drops.empty());
}

// Drops, Ctrl+V, the paste button, the add dialog and added paths all reach a
// page's grid through the base, in the page's own filter; the clipboard's
// picture comes in as it is.
TEST(PageBase, AGridPageTakesEveryRouteIntoItsGrid) {
    testutil::TempHome home;
    QStringList pngs;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        const auto path = home.file(name);
        // Real files are needed here, unlike in the tests that only compare paths, because the
        // grid has to load them.
        raster::save(raster::Image(6, 4, raster::Mode::RGB, raster::Color(40, 80, 120)), path, {.format = "PNG"});
        pngs << QString::fromStdString(path.string());
    }
    // Only the name is used; no such file is written, and the filter should turn it away by its
    // ending.
    const QString text = QString::fromStdString(home.file("notes.txt").string());
    GridPage page({.keep = png_only, .paste = true});
    // Waits up to 20 s for an exact total. Nothing is removed between the steps, so the totals run
    // from 1 to 5 and each route has to add exactly one picture.
    auto count_reaches = [&](int n) { return QTest::qWaitFor([&] { return page.grid->count() == n; }, 20000); };

    // Two links are dropped, but the count must reach 1, since the text file is filtered out.
    testutil::drop_urls(page, {QUrl::fromLocalFile(pngs[0]), QUrl::fromLocalFile(text)});
    ASSERT_TRUE(count_reaches(1));

    QGuiApplication::clipboard()->setImage(marked_picture());
    page.paste_clipboard();  // the paste button
    ASSERT_TRUE(count_reaches(2));
    // The newest picture stands last. It reads back with alpha 255 because the source format is
    // opaque.
    EXPECT_EQ(page.grid->images().back().pixel(3, 2), raster::Color(200, 100, 50, 255));

    auto* links = new QMimeData;
    links->setUrls({QUrl::fromLocalFile(pngs[1])});
    QGuiApplication::clipboard()->setMimeData(links);
    // The key press goes to a shown window, as a user's would; the earlier steps call the page
    // directly and need no window.
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::keyClick(&page, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(count_reaches(3));

    page.add_files({pngs[2]});
    ASSERT_TRUE(count_reaches(4));

    testutil::ModalAnswers answers;
    // The answer has to be queued before choose_files() asks for it. The pending count of 0
    // further down shows that the dialog really used it.
    answers.next_file(pngs[3]);
    page.choose_files();
    ASSERT_TRUE(count_reaches(5));
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_TRUE(answers.boxes.empty()) << "nothing failed, nothing is told";
}

TEST(PageBase, CtrlVPastesOnlyOnPagesThatTakePastes) {
    QGuiApplication::clipboard()->setImage(marked_picture());
    // Only the paste setting differs between the two pages; both get the same key press with the
    // same clipboard.
    IntakePage pasting({.paste = true});
    IntakePage not_pasting({});
    for (IntakePage* page : {&pasting, &not_pasting}) {
        page->show();
        page->activateWindow();
        // A shortcut works only in the active window, so without this wait a missing paste would
        // prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page));
        QTest::keyClick(page, Qt::Key_V, Qt::ControlModifier);
        // Hidden again so that the next page can become the active window.
        page->hide();
    }
    ASSERT_EQ(pasting.pastes.size(), 1u);
    EXPECT_EQ(pasting.pastes.front().image.size(), QSize(5, 4));
    EXPECT_TRUE(not_pasting.pastes.empty());
}

TEST(PageBase, TheHeaderHoldsTitleHintAndButtonRow) {
    IntakePage page({});
    // The buttons add 1 and 10, so a sum of 11 means each ran once: two runs of the first would
    // give 2, two of the second 20.
    int clicks = 0;
    const scaffold::Header card =
        page.header({.title = QStringLiteral("제목"),
                     .hint = QStringLiteral("도움말"),
                     .wrap_hint = true,
                     .gap = 4,
                     .buttons = {{QStringLiteral("하나"), "Primary", [&] { ++clicks; }},
                                 {QStringLiteral("둘"), "Secondary", [&] { clicks += 10; }}}});
    ASSERT_NE(card.frame, nullptr);
    EXPECT_EQ(card.frame->objectName(), "Card");
    EXPECT_EQ(card.column->contentsMargins(), QMargins(24, 18, 24, 18));
    // Title, hint, the gap, the row.
    ASSERT_EQ(card.column->count(), 4);
    EXPECT_EQ(card.column->itemAt(0)->widget(), card.title);
    EXPECT_EQ(card.column->itemAt(1)->widget(), card.hint);
    // The gap is an item of its own in the column, which is why the button row has index 3 and not
    // 2.
    EXPECT_EQ(card.column->itemAt(2)->spacerItem()->sizeHint().height(), 4);
    EXPECT_EQ(card.column->itemAt(3)->layout(), card.row);
    EXPECT_EQ(card.title->objectName(), "H1");
    EXPECT_EQ(card.hint->objectName(), "Muted");
    EXPECT_TRUE(card.hint->wordWrap());
    ASSERT_EQ(card.buttons.size(), 2);
    EXPECT_EQ(card.row->itemAt(0)->widget(), card.buttons[0]);
    EXPECT_EQ(card.buttons[0]->objectName(), "Primary");
    EXPECT_EQ(card.buttons[1]->text(), "둘");
    card.buttons[1]->click();
    card.buttons[0]->click();
    EXPECT_EQ(clicks, 11);

    // Laid into the page's own column, with the title leading the row and the
    // hint under it.
    auto* column = new QVBoxLayout(&page);
    // Given a column, header() adds its parts straight to it and makes no card, so the frame is
    // null.
    const scaffold::Header inline_head =
        page.header(column, {.title = QStringLiteral("붙여넣기"),
                             .hint = QStringLiteral("설명"),
                             .title_in_row = true,
                             .buttons = {{QStringLiteral("열기"), "Secondary", [] {}}}});
    EXPECT_EQ(inline_head.frame, nullptr);
    ASSERT_EQ(column->count(), 2);
    EXPECT_EQ(column->itemAt(0)->layout(), inline_head.row);
    EXPECT_EQ(column->itemAt(1)->widget(), inline_head.hint);
    EXPECT_EQ(inline_head.row->itemAt(0)->widget(), inline_head.title);
    // Index 2, not 1: another item lies between the title and the first button.
    EXPECT_EQ(inline_head.row->itemAt(2)->widget(), inline_head.buttons.front());

    // No hint and no buttons: the title alone.
    const scaffold::Header bare = page.header({.title = QStringLiteral("편집")});
    // Parts that were not asked for are null, so a caller must check hint and row before using
    // them.
    EXPECT_EQ(bare.hint, nullptr);
    EXPECT_EQ(bare.row, nullptr);
    EXPECT_EQ(bare.column->count(), 1);
}

TEST(PageScaffold, DragsAreTakenByWhatThePageAccepts) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    QMimeData picture;
    // The pixels are never set; only the presence of a picture matters to the answer.
    picture.setImageData(QImage(4, 3, QImage::Format_RGB32));
    QMimeData text;
    text.setText("a.png");

    // These pages pass their events to accept_drag() themselves, so the rule is checked here
    // without the base's intake.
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
    // The web address and the JPEG both fall out, while the order of the rest stays.
    EXPECT_EQ(page.files, (QStringList{"/tmp/사진 1.png", "/tmp/d.png"}));
    EXPECT_TRUE(page.image.isNull());

    QMimeData picture;
    picture.setImageData(QImage(4, 3, QImage::Format_RGB32));
    testutil::drop_mime(page, picture);
    EXPECT_EQ(page.image.size(), QSize(4, 3));
    EXPECT_TRUE(page.paths.isEmpty());

    QMimeData urls;
    // With no filter given, any local file is kept whatever its ending; the empty link is still
    // left out.
    urls.setUrls({QUrl::fromLocalFile("/x/y.webp"), QUrl()});
    EXPECT_EQ(scaffold::dropped_files(&urls), QStringList{"/x/y.webp"});
    // Null mime data is a permitted input and gives empty results.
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
    // An option with a label fills two places, label and widget. One with an empty label fills
    // only the widget's place, and the trailing 1 is its stretch.
    scaffold::add_options(row, {{QStringLiteral("크기"), spin}, {{}, new QLabel("y"), 1}});
    const QList<QPushButton*> buttons =
        scaffold::add_buttons(row, &page,
                              {{QStringLiteral("하나"), "Primary", [&] { ++clicks; }},
                               {QStringLiteral("둘"), "Secondary", [&] { clicks += 10; }}});
    // The column takes the row over, and with it the row's widgets come under the card.
    header.column->addLayout(row);
    EXPECT_EQ(row->spacing(), 8);
    // Two items for the labelled option, one for the unlabelled and two buttons make 5; the
    // stretched item therefore sits at index 2.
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
    // The context is kept apart from the widget that holds the row, so it can be destroyed while
    // the button lives on.
    auto context = std::make_unique<QObject>();
    QPushButton* b =
        scaffold::add_buttons(row, context.get(), {{QStringLiteral("a"), "Secondary", [&] { ++clicks; }}}).front();
    b->click();
    context.reset();
    // The button still exists and can be clicked, but its action was tied to the context, so the
    // count stays at 1.
    b->click();
    EXPECT_EQ(clicks, 1);
}

TEST(PageScaffold, CtrlVOnThePageRunsThePaste) {
    QWidget page;
    int pastes = 0;
    // A plain QWidget is enough: on_paste() brings the shortcut without the page base.
    scaffold::on_paste(&page, [&] { ++pastes; });
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 1);
}

// A photo copied from a file manager or a browser comes as a JPEG file's
// bytes: it is pasted and dropped upright, as the same file opens.
TEST(PageBase, CopiedPhotosArriveUpright) {
    // The link below is named photo.png so that it passes this filter, although the offered bytes
    // are JPEG.
    IntakePage page({.drops = scaffold::Takes::FilesAndImages, .keep = png_only, .paste = true});
    auto* copied = new QMimeData;
    copied->setData("image/jpeg", turned_photo());
    copied->setUrls({QUrl::fromLocalFile("/tmp/photo.png")});
    QGuiApplication::clipboard()->setMimeData(copied);
    page.paste_clipboard();
    // Encoded bytes still have to be decoded, so the delivery is awaited here, unlike that of a
    // ready picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.pastes.size() == 1; }, 20000));
    expect_red_above_blue(page.pastes[0].image);
    // The copied picture wins over its links.
    EXPECT_TRUE(page.pastes[0].paths.isEmpty());

    QMimeData dragged;
    dragged.setData("image/jpeg", turned_photo());
    dragged.setUrls({QUrl::fromLocalFile("/tmp/photo.png")});
    EXPECT_TRUE(testutil::drag_accepted(page, dragged));
    testutil::drop_mime(page, dragged);
    // One delivery carries both the decoded picture and the links. A drop keeps its links beside
    // the picture, where the paste above leaves them out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.drops.size() == 1; }, 20000));
    expect_red_above_blue(page.drops[0].image);
    EXPECT_EQ(page.drops[0].files, QStringList{"/tmp/photo.png"});

    // A PNG among the types comes first; a drawing is no picture for the decoders.
    QMimeData several;
    // The PNG is added last on purpose of the check: it has to be chosen by its type, not by its
    // place among the formats.
    several.setData("image/svg+xml", "<svg/>");
    several.setData("image/jpeg", turned_photo());
    several.setData("image/png", QByteArray::fromStdString(testutil::png_bytes(3, 2)));
    // The result is the offered bytes themselves, unchanged and not yet decoded.
    EXPECT_EQ(scaffold::offered_picture(&several), QByteArray::fromStdString(testutil::png_bytes(3, 2)));
    QMimeData drawing;
    drawing.setData("image/svg+xml", "<svg/>");
    EXPECT_TRUE(scaffold::offered_picture(&drawing).isEmpty());
    EXPECT_FALSE(scaffold::offers_picture(&drawing));
    // Emptied so that tests run later in the same process do not find this picture.
    QGuiApplication::clipboard()->clear();
}

// A PNG whose text chunks inflate to gigabytes, pasted: the GUI thread only
// reads the bytes, and the program's own decoder, which leaves such texts
// unread, hands over the pixel within a small memory bound.
TEST(PageBase, APastedTextBombNeitherBlocksNorInflates) {
    IntakePage page({.paste = true});
    auto* copied = new QMimeData;
    copied->setData("image/png", text_bomb_png());
    QGuiApplication::clipboard()->setMimeData(copied);
    {
#if !defined(__SANITIZE_ADDRESS__)
        // 384 MiB is far below the 1.4 GB of unpacked text, so a decoder that inflates and keeps
        // it all cannot finish. AddressSanitizer needs much memory of its own, so its builds go
        // without the cap.
        testutil::MemoryCap cap(size_t(384) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        QElapsedTimer clock;
        clock.start();
        page.paste_clipboard();
        // Qt's own reader took 28 s on the GUI thread for this file.
        EXPECT_LT(clock.elapsed(), 5000);
        // No event loop has run since the paste, so a picture already here would have been decoded
        // inside paste_clipboard().
        EXPECT_TRUE(page.pastes.empty()) << "decoded on the GUI thread";
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.pastes.size() == 1; }, 20000));
        // The clock was not restarted: the 15 s cover the paste call and the decoding together.
        EXPECT_LT(clock.elapsed(), 15000);
    }
    ASSERT_EQ(page.pastes[0].image.size(), QSize(1, 1));
    // The exact colour can be asked for because PNG loses nothing; it shows that the pixel was
    // decoded even though the texts were passed over.
    EXPECT_EQ(page.pastes[0].image.pixel(0, 0), qRgb(0, 200, 0));
    QGuiApplication::clipboard()->clear();
}

// Bytes that no decoder reads are told once, in the paste's words, and
// nothing reaches the page; a drop keeps its links.
TEST(PageBase, UnreadablePictureBytesAreTold) {
    testutil::ModalAnswers answers;
    IntakePage page({.drops = scaffold::Takes::FilesAndImages, .paste = true});
    auto* copied = new QMimeData;
    // The signature is a correct PNG one, but no valid chunk follows, so the bytes pass for a PNG
    // at first sight and fail only in decoding.
    copied->setData("image/png", "\x89PNG\r\n\x1a\nnot really");
    QGuiApplication::clipboard()->setMimeData(copied);
    page.paste_clipboard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.boxes.size() == 1; }, 20000));
    EXPECT_EQ(answers.boxes[0].title, "붙여넣기");
    // Only the opening sentence is compared, which leaves room for details after it.
    EXPECT_TRUE(answers.boxes[0].text.startsWith("이미지를 불러오지 못했습니다."));
    EXPECT_TRUE(page.pastes.empty());

    QMimeData dragged;
    // Again the right opening letters for the type, with no usable picture behind them.
    dragged.setData("image/bmp", "BM broken");
    dragged.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    testutil::drop_mime(page, dragged);
    // A failed picture does not cancel a drop: the page still gets its delivery, with a null image
    // and the links intact.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.drops.size() == 1; }, 20000));
    EXPECT_TRUE(page.drops[0].image.isNull());
    EXPECT_EQ(page.drops[0].paths, QStringList{"/tmp/a.png"});
    // The boxes add up over the test: one from the paste and one from the drop, so each failure
    // was told once.
    EXPECT_EQ(answers.boxes.size(), 2u);
    QGuiApplication::clipboard()->clear();
}
