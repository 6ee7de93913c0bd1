#include "widgets/thumbgrid.h"

#include "raster/codec.h"
#include "raster/file_io.h"
#include "raster/memory.h"
#include "support/memory_cap.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>
#include <string>
#include <vector>

using widgets::thumbgrid::ThumbGrid;

namespace {

// A picture whose width names it: A is 11 px wide, B 12 px, and so on.
raster::Image pic(char name, int h = 8) {
    const int w = 11 + (name - 'A');
    return testutil::make_image(w, h, raster::Mode::RGB,
                                [&](int x, int y) { return raster::Color(uint8_t(name), uint8_t(x), uint8_t(y)); });
}

std::string order(const ThumbGrid& g) {
    std::string s;
    for (const raster::Image& img : g.images()) s += char('A' + img.width() - 11);
    return s;
}

// Rows shown: images, tokens, items and captions agree.
void expect_consistent(const ThumbGrid& g) {
    const auto& imgs = g.images();
    const auto& toks = g.list().tokens();
    ASSERT_EQ(int(imgs.size()), g.count());
    ASSERT_EQ(toks.size(), imgs.size());
    for (int i = 0; i < g.count(); ++i) {
        EXPECT_EQ(g.item(i)->data(Qt::UserRole).toInt(), toks[i]) << i;
        EXPECT_EQ(g.item(i)->text(), QString("#%1  %2×%3").arg(i + 1).arg(imgs[i].width()).arg(imgs[i].height()));
    }
}

std::string rows_where(const ThumbGrid& g, bool checked) {
    std::string s;
    for (int i = 0; i < g.count(); ++i)
        if (checked ? g.item(i)->checkState() == Qt::Checked : g.item(i)->isSelected()) s += char('0' + i);
    return s;
}

// Adds `paths` and waits for the call to end; how many were added (-1 when
// it never ended).
int add_and_wait(ThumbGrid& g, const QStringList& paths) {
    int added = -1;
    g.add_paths(paths, [&](int n, std::exception_ptr) { added = n; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return added >= 0; }, 60000));
    return added;
}

struct Grid {
    int changes = 0;
    ThumbGrid g{[this]() { ++changes; }};
    explicit Grid(const char* names = "ABCDE") {
        for (const char* p = names; *p; ++p) g.add_pil(pic(*p));
        g.resize(900, 600);
        changes = 0;
    }
    void select(std::initializer_list<int> rows) {
        g.clearSelection();
        for (int r : rows) g.item(r)->setSelected(true);
    }
    void check(std::initializer_list<int> rows) {
        for (int r : rows) g.item(r)->setCheckState(Qt::Checked);
    }
};

// Delivers a drag over `pos` and then its drop, as a real drag does: Qt hands
// a drop only to the widget that accepted the drag's entry. Nothing when the
// entry is refused.
std::unique_ptr<QDropEvent> drag_and_drop(ThumbGrid& g, const QMimeData* mime, QPoint pos) {
    QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.viewport(), &enter);
    if (!enter.isAccepted()) return nullptr;
    auto drop = std::make_unique<QDropEvent>(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.viewport(), drop.get());
    return drop;
}

}  // namespace

TEST(ThumbGrid, ItemsTokensAndCaptions) {
    Grid t("");
    ThumbGrid& g = t.g;
    const raster::Image a = pic('A');
    g.add_pil(a);
    EXPECT_TRUE(g.images()[0].same_pixels(a));  // held as given, not copied
    EXPECT_EQ(g.item(0)->text(), "#1  11×8");
    EXPECT_EQ(g.list().tokens()[0], 1);
    EXPECT_EQ(g.item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(g.item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(g.item(0)->flags() & Qt::ItemIsDragEnabled);
    EXPECT_EQ(g.item(0)->toolTip(), "끌어서 순서를 바꿀 수 있습니다");
    for (char c : std::string("BCDE")) g.add_pil(pic(c));
    EXPECT_EQ(t.changes, 5);

    // After clearing, numbering restarts but tokens go on.
    g.clear_all();
    EXPECT_EQ(g.count(), 0);
    EXPECT_EQ(t.changes, 6);
    g.add_pil(pic('C'));
    EXPECT_EQ(g.item(0)->text(), "#1  13×8");
    EXPECT_EQ(g.list().tokens()[0], 6);
    g.clear_all();  // an empty grid still tells its page
    EXPECT_EQ(t.changes, 8);
}

TEST(ThumbGrid, AddPathsTakesOnlyReadableImageFiles) {
    testutil::TempHome tmp;
    const auto dir = tmp.path();
    raster::save(pic('B'), dir / "shot.JPG", {.format = "JPEG"});
    raster::save(pic('C'), dir / "next.png", {.format = "PNG"});
    raster::write_file(dir / "notes.txt", "hello");
    raster::write_file(dir / "broken.png", "not a picture at all");
    raster::write_file(dir / ".png", "hidden");
    std::filesystem::create_directories(dir / "folder.png");
    auto q = [&](const char* name) { return QString::fromStdString((dir / name).string()); };

    Grid t("A");
    ThumbGrid& g = t.g;
    const int added = add_and_wait(g, {"", q("notes.txt"), q("missing.png"), q("shot.JPG"), q("broken.png"), q(".png"),
                                       q("folder.png"), q("next.png")});
    EXPECT_EQ(added, 2);
    EXPECT_EQ(t.changes, 1);  // once for the whole call
    ASSERT_EQ(g.count(), 3);
    EXPECT_EQ(g.images()[1].width(), 12);  // in path order, after what was there
    EXPECT_EQ(g.images()[2].width(), 13);
    expect_consistent(g);

    EXPECT_EQ(add_and_wait(g, {q("notes.txt"), q("broken.png")}), 0);
    EXPECT_EQ(t.changes, 1);
}

TEST(ThumbGrid, ExtensionRule) {
    EXPECT_EQ(widgets::thumbgrid::detail::extension("/a/b/photo.Final.WEBP"), ".webp");
    EXPECT_EQ(widgets::thumbgrid::detail::extension("/a/.png"), "");
    EXPECT_EQ(widgets::thumbgrid::detail::extension("/a/..png"), "");
    EXPECT_EQ(widgets::thumbgrid::detail::extension("/a.d/noext"), "");
    EXPECT_EQ(widgets::thumbgrid::detail::extension("x.tar.gz"), ".gz");
}

TEST(ThumbGrid, PasteTakesTheImageBeforeFiles) {
    testutil::TempHome tmp;
    raster::save(pic('D'), tmp.file("d.png"), {.format = "PNG"});
    Grid t("");
    ThumbGrid& g = t.g;
    QClipboard* cb = QGuiApplication::clipboard();

    auto* both = new QMimeData;
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    both->setImageData(img);
    both->setUrls({QUrl::fromLocalFile(QString::fromStdString(tmp.file("d.png").string()))});
    cb->setMimeData(both);
    EXPECT_TRUE(g.paste_clipboard());
    ASSERT_EQ(g.count(), 1);
    EXPECT_EQ(g.images()[0].width(), 20);
    EXPECT_EQ(g.images()[0].mode(), raster::Mode::RGBA);

    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(tmp.file("d.png").string()))});
    cb->setMimeData(files);
    EXPECT_TRUE(g.paste_clipboard());
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.count() == 2; }, 30000));

    auto* web = new QMimeData;
    web->setUrls({QUrl("https://example.org/d.png")});
    cb->setMimeData(web);
    const int before = t.changes;
    EXPECT_FALSE(g.paste_clipboard());
    cb->setText("just words");
    EXPECT_FALSE(g.paste_clipboard());
    EXPECT_EQ(g.count(), 2);
    EXPECT_EQ(t.changes, before);
    cb->clear();
}

TEST(ThumbGrid, CheckedPicturesWinOverHighlighted) {
    Grid t;
    ThumbGrid& g = t.g;
    t.check({1, 3});
    t.select({4});
    EXPECT_EQ(g.rotate_selected(true), 2);
    EXPECT_EQ(g.images()[1].width(), 8);   // B and D turned
    EXPECT_EQ(g.images()[4].width(), 15);  // E only highlighted: untouched
    EXPECT_EQ(rows_where(g, true), "13");  // marks stay
    EXPECT_EQ(rows_where(g, false), "4");
    EXPECT_EQ(g.item(1)->text(), "#2  8×12");
    EXPECT_EQ(t.changes, 1);

    const std::vector<int> tokens = g.list().tokens();
    g.remove_selected();
    ASSERT_EQ(g.count(), 3);
    EXPECT_EQ(g.list().tokens(), (std::vector<int>{tokens[0], tokens[2], tokens[4]}));
    EXPECT_EQ(g.images()[1].width(), 13);
    expect_consistent(g);
    EXPECT_EQ(t.changes, 2);

    // Nothing checked: the highlighted picture (E, now row 2) is the one acted on.
    EXPECT_EQ(g.rotate_selected(false), 1);
    EXPECT_EQ(g.images()[2].width(), 8);
    g.remove_selected();
    EXPECT_EQ(order(g), "AC");

    // Nothing marked at all: delete still refreshes and reports, rotate does neither.
    g.clearSelection();
    const int before = t.changes;
    g.remove_selected();
    EXPECT_EQ(t.changes, before + 1);
    EXPECT_EQ(g.rotate_selected(true), 0);
    EXPECT_EQ(t.changes, before + 1);
}

TEST(ThumbGrid, MoveSelectedKeepsMarksOnTheirPictures) {
    {
        Grid t;
        t.select({2, 3});
        t.g.move_selected(-1);
        EXPECT_EQ(order(t.g), "ACDBE");
        EXPECT_EQ(rows_where(t.g, false), "12");
        expect_consistent(t.g);
        EXPECT_EQ(t.changes, 1);
    }
    {
        Grid t;  // at the edge nothing changes and the highlight survives for the next press
        t.select({0, 1});
        t.g.move_selected(-1);
        EXPECT_EQ(order(t.g), "ABCDE");
        EXPECT_EQ(rows_where(t.g, false), "01");
        EXPECT_EQ(t.changes, 0);
    }
    {
        Grid t;  // checked rows decide what moves; highlight and check both travel
        t.check({1});
        t.select({0, 1});
        t.g.move_selected(+1);
        EXPECT_EQ(order(t.g), "ACBDE");
        EXPECT_EQ(rows_where(t.g, false), "02");
        EXPECT_EQ(rows_where(t.g, true), "2");
    }
    {
        Grid t;
        t.check({0, 1, 3});
        t.g.move_selected(-1);
        EXPECT_EQ(order(t.g), "ABDCE");
        EXPECT_EQ(rows_where(t.g, true), "012");
    }
}

TEST(ThumbGrid, ReorderHighlightsExactlyTheMovedPictures) {
    Grid t;
    ThumbGrid& g = t.g;
    t.check({4});
    t.select({0});
    EXPECT_TRUE(g.reorder({1, 3}, 2));
    EXPECT_EQ(order(g), "ABDCE");
    EXPECT_EQ(rows_where(g, false), "12");  // A lost its highlight
    EXPECT_EQ(rows_where(g, true), "4");    // E, not moved, still checked
    expect_consistent(g);
    EXPECT_EQ(t.changes, 1);

    EXPECT_FALSE(g.reorder({1}, 2));  // dropped onto itself
    EXPECT_FALSE(g.reorder({}, 0));
    EXPECT_EQ(rows_where(g, false), "12");
    EXPECT_EQ(t.changes, 1);
}

TEST(ThumbGrid, DropRowBySideOfTheItem) {
    // A dragged to a point over C (row 2) or below the last row.
    enum class At { CentreOfC, RightOfCentre, LeftEdgeOfC, BelowLastRow };
    const struct {
        At at;
        const char* order;
    } cases[] = {
        {At::CentreOfC, "BACDE"},  // the centre column counts as the left half: in front of C
        {At::RightOfCentre, "BCADE"},
        {At::LeftEdgeOfC, "BACDE"},
        {At::BelowLastRow, "BCDEA"},
    };
    for (const auto& c : cases) {
        Grid t;
        ThumbGrid& g = t.g;
        g.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
        const QRect r = g.visualRect(g.model()->index(2, 0));
        const QPoint pos = c.at == At::CentreOfC       ? r.center()
                           : c.at == At::RightOfCentre ? r.center() + QPoint(1, 0)
                           : c.at == At::LeftEdgeOfC   ? QPoint(r.left() + 1, r.center().y())
                                                       : QPoint(5, g.viewport()->height() - 3);
        t.select({0});
        QMimeData items;
        items.setData(ThumbGrid::ITEM_MIME, QByteArray("x"));
        ASSERT_TRUE(drag_and_drop(g, &items, pos));
        EXPECT_EQ(order(g), c.order) << int(c.at);
    }
}

TEST(ThumbGrid, InternalDragReordersExternalDropAdds) {
    testutil::TempHome tmp;
    raster::save(pic('F'), tmp.file("f.png"), {.format = "PNG"});
    raster::save(pic('G'), tmp.file("g.webp"), {.format = "WEBP", .quality = 90});

    Grid t;
    ThumbGrid& g = t.g;
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));

    // A drag of B and C (item-list data, as Qt's views carry it) dropped on
    // the right half of E goes behind E.
    t.select({1, 2});
    const QRect e = g.visualRect(g.model()->index(4, 0));
    auto* items = new QMimeData;
    items->setData(ThumbGrid::ITEM_MIME, QByteArray("x"));
    auto drop = drag_and_drop(g, items, e.center() + QPoint(3, 0));
    ASSERT_TRUE(drop);
    EXPECT_TRUE(drop->isAccepted());
    EXPECT_EQ(drop->dropAction(), Qt::CopyAction);
    EXPECT_EQ(order(g), "ADEBC");
    EXPECT_EQ(rows_where(g, false), "34");
    expect_consistent(g);
    EXPECT_EQ(t.changes, 1);
    delete items;

    // From outside: a picture and two files are appended, the picture first,
    // whatever the drop position; a web address adds nothing.
    auto* ext = new QMimeData;
    QImage img(30, 9, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    ext->setImageData(img);
    ext->setUrls({QUrl::fromLocalFile(QString::fromStdString(tmp.file("f.png").string())),
                  QUrl("https://example.org/x.png"),
                  QUrl::fromLocalFile(QString::fromStdString(tmp.file("g.webp").string()))});
    drop = drag_and_drop(g, ext, QPoint(5, 5));
    ASSERT_TRUE(drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.count() == 8; }, 30000));
    EXPECT_EQ(g.images()[5].width(), 30);
    EXPECT_EQ(g.images()[6].width(), 16);
    EXPECT_EQ(g.images()[7].width(), 17);
    EXPECT_EQ(t.changes, 3);  // once for the picture, once for the files
    expect_consistent(g);
    delete ext;

    // Plain text is refused on entry.
    auto* text = new QMimeData;
    text->setText("words");
    EXPECT_FALSE(drag_and_drop(g, text, QPoint(5, 5)));
    EXPECT_EQ(g.count(), 8);
    delete text;
}

// Icons hold only what they show, the list keeps the full pictures, and files
// opened on several workers still arrive in path order.
TEST(ThumbGrid, IconsAreIconSizedAndFilesKeepTheirOrder) {
    testutil::TempHome tmp;
    QStringList paths;
    for (int i = 0; i < 9; ++i) {
        const auto file = tmp.path() / ("p" + std::to_string(i) + ".png");
        if (i == 4)
            raster::write_file(file, "damaged");
        else
            raster::save(testutil::noise_image(300 + i, 200), file, {.format = "PNG"});
        paths << QString::fromStdString(file.string());
    }
    ThumbGrid g;
    ASSERT_EQ(add_and_wait(g, paths), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.images()[i].width(), 300 + (i < 4 ? i : i + 1));
    auto expect_icons = [&] {
        for (int i = 0; i < g.count(); ++i) {
            const QList<QSize> sizes = g.item(i)->icon().availableSizes();
            ASSERT_EQ(sizes.size(), 1);
            EXPECT_EQ(sizes[0], QSize(140, 140 * 200 / g.images()[i].width()));
        }
    };
    expect_icons();
    g.item(0)->setSelected(true);
    g.move_selected(+1);
    EXPECT_EQ(g.images()[1].width(), 300);
    expect_icons();  // the moved icons still belong to their pictures
    g.clearSelection();
    g.item(1)->setSelected(true);
    EXPECT_EQ(g.rotate_selected(true), 1);
    EXPECT_EQ(g.item(1)->icon().availableSizes().value(0), QSize(93, 140));
}

TEST(ThumbGrid, FilesOpenWhileTheEventLoopGoesOnAndCallsEndInOrder) {
    testutil::TempHome tmp;
    // A large picture takes its time to open; the GUI thread must not wait for it.
    const auto big = tmp.file("big.png"), small = tmp.file("small.png");
    raster::save(testutil::noise_image(3000, 2000), big, {.format = "PNG"});
    raster::save(pic('B'), small, {.format = "PNG"});
    ThumbGrid g;
    std::vector<int> ended;
    bool ticked_before_the_end = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { if (ended.empty()) ticked_before_the_end = true; });
    tick.start(0);
    g.add_paths({QString::fromStdString(big.string())}, [&](int n, std::exception_ptr) { ended.push_back(n); });
    g.add_paths({QString::fromStdString(small.string())}, [&](int n, std::exception_ptr) { ended.push_back(10 + n); });
    EXPECT_EQ(g.count(), 0) << "add_paths returns before the files are open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 60000));
    tick.stop();
    EXPECT_TRUE(ticked_before_the_end) << "the event loop ran while the files opened";
    EXPECT_EQ(ended, (std::vector<int>{1, 11})) << "the big file was asked for first";
    ASSERT_EQ(g.count(), 2);
    EXPECT_EQ(g.images()[0].width(), 3000);
    expect_consistent(g);
}

#if !defined(__SANITIZE_ADDRESS__)
// A picture that reads but cannot be held is no unreadable file: the shortage
// of memory reaches the caller instead of the picture quietly going missing.
TEST(ThumbGrid, AShortageOfMemoryWhileOpeningReachesTheCaller) {
    testutil::TempHome tmp;
    const auto big = tmp.file("big.png");
    raster::save(raster::Image(8192, 4096, raster::Mode::RGB, raster::Color(20, 90, 200)), big, {.format = "PNG"});
    QStringList small;
    for (char name : {'A', 'B', 'C', 'D'}) {
        const auto p = tmp.file(std::string(1, name) + ".png");
        raster::save(pic(name), p, {.format = "PNG"});
        small << QString::fromStdString(p.string());
    }
    ThumbGrid g;
    // The pool's threads start before the cap, so only the picture's own memory runs short.
    ASSERT_EQ(add_and_wait(g, small), 4);
    int added = -1;
    std::exception_ptr failure;
    {
        testutil::MemoryCap cap(32u << 20);
        ASSERT_TRUE(cap.ok());
        g.add_paths({QString::fromStdString(big.string())}, [&](int n, std::exception_ptr f) { added = n, failure = f; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added >= 0; }, 60000));
    }
    EXPECT_EQ(added, 0);
    EXPECT_EQ(g.count(), 4);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        EXPECT_TRUE(raster::is_out_of_memory(e)) << e.what();
    }
}
#endif
