/*
 * Drives the paste-and-save page as a user would, through the clipboard, drops, buttons, keys and
 * screen capture, and checks its list, message boxes and written files. The fixture gives each
 * test its own home folder and a page whose save folder points into it. Widgets are found by
 * object name or by the text they show. Picture data joins the list at once, while files, captures
 * and saves finish later, so tests wait on the event loop for those. A box recorder has to exist
 * before the click that may raise a box, since it collects what appears during its lifetime.
 */
#include "features/paste_save/ui/paste_save_page.h"

#include "features/paste_save/paste_save.h"
#include "platform/platform.h"
#include "raster/codec.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/file_size_limit.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"
#include "toolkit/imaging_qt.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

using features::paste_save::PasteSavePage;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

// The boxes shown, as "title|text".
QStringList seen(const testutil::ModalAnswers& answers) {
    QStringList out;
    for (const auto& b : answers.boxes) out << b.title + "|" + b.text;
    return out;
}

// A flat picture makes expected pixel values easy to work out and compresses to a small file.
Image solid(int w, int h, Color c = Color(100, 100, 100)) { return Image(w, h, Mode::RGB, c); }

// Writes PNG data whatever the extension says, so a ".tif" or ".JpG" made here is still a readable
// picture and differs in its name alone. Returning the path lets the call stand inside a URL list.
fs::path write_png(const fs::path& path, const Image& img) {
    raster::save(img, path, {.format = "PNG"}, raster::WriteMode::Replace);
    return path;
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The failure names the missing text here because callers click the result straight away.
QPushButton* button(QWidget* page, const QString& text) {
    QPushButton* found = testutil::find_button(page, text);
    if (!found) ADD_FAILURE() << "no button " << text.toStdString();
    return found;
}

// The two "찾기" buttons, in the order the page lays them out: the save
// folder's first, then the watermark's.
QPushButton* browse(QWidget* page, int which) {
    QList<QPushButton*> found;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("찾기")) found << b;
    // Any other number of matches would make the index mean a different field, so it throws;
    // GoogleTest reports the exception as a failure of the running test.
    if (found.size() != 2) throw std::runtime_error("expected two browse buttons");
    return found[which];
}

// The gallery holds one row per picture, in the order of `images()`, so row numbers in the tests
// also index the pictures.
QListWidget* gallery(const QWidget& page) { return testutil::named<QListWidget>(page, "gallery"); }
template <class T>
T* field(const QWidget& page, const char* name) {
    // The object names are plain ASCII, so reading them as Latin-1 loses nothing.
    return testutil::named<T>(page, QString::fromLatin1(name));
}

// The count beside the rotate buttons reads `text`.
bool counts(QWidget* page, const QString& text) { return testutil::find_label(page, text) != nullptr; }

// Reads the captions from the top row down, for example "#1  64×48". One comparison thus checks
// order, numbering and size together.
QStringList captions(const QWidget& page) {
    QStringList out;
    QListWidget* list = gallery(page);
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Drops `img` on the page as picture data, as a browser or a viewer drags one.
void add(QWidget& page, const Image& img) {
    // No file has to be opened for picture data, so callers may read the list as soon as this
    // returns.
    QMimeData mime;
    mime.setImageData(toolkit::imaging::pil_to_qimage(img));
    testutil::drop_mime(page, mime);
}

// The member order matters: `home` comes first so that the page is built inside the temporary home
// and destroyed before it goes away, and `out` is derived from `home`.
class PastePage : public ::testing::Test {
protected:
    testutil::TempHome home;
    PasteSavePage page;
    // Just a path at this point; the folder is not created here, so a test can check whether a
    // save made it.
    fs::path out = home.file("out");

    void SetUp() override { field<QLineEdit>(page, "folder")->setText(q(out)); }

    // Presses "변환 후 저장" and returns the boxes it brought up; every save
    // ends with one, at once or when its job has ended.
    QStringList save() {
        // Created before the click because some boxes come up while the click is still being
        // handled. Being local, it returns the boxes of this one save and none from an earlier
        // one.
        testutil::ModalAnswers boxes;
        button(&page, QStringLiteral("변환 후 저장"))->click();
        // Waiting runs the event loop, which a save job needs to report its end. On a timeout the
        // test is marked failed and an empty list comes back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 60000));
        return seen(boxes);
    }
};

}  // namespace

TEST_F(PastePage, StartsEmptyWithItsDefaults) {
    // A second page is needed because SetUp has already overwritten the folder field of the
    // fixture's page.
    PasteSavePage fresh;
    EXPECT_TRUE(counts(&fresh, QStringLiteral("0장")));
    EXPECT_EQ(gallery(fresh)->count(), 0);
    const QString folder = field<QLineEdit>(fresh, "folder")->text();
    EXPECT_EQ(folder.toStdString(), (home.path() / "Pictures" / "Tolvi-Pindo" / "사진" / "붙여넣기").string());
    // Showing the default folder must not create it on disk.
    EXPECT_FALSE(fs::exists(folder.toStdString()));
    EXPECT_EQ(field<QLineEdit>(fresh, "keyword")->text(), QStringLiteral("블로그이미지"));
    const QSpinBox* height = field<QSpinBox>(fresh, "height");
    EXPECT_EQ(height->value(), 800);
    EXPECT_EQ(height->minimum(), 100);
    EXPECT_EQ(height->singleStep(), 50);
    EXPECT_EQ(height->suffix(), QStringLiteral(" px"));
    EXPECT_EQ(field<QComboBox>(fresh, "format")->currentText(), QStringLiteral("JPG"));
    EXPECT_EQ(field<QComboBox>(fresh, "sharpness")->currentText(), QStringLiteral("없음"));
    EXPECT_TRUE(field<QCheckBox>(fresh, "reduce")->isChecked());
    EXPECT_FALSE(field<QCheckBox>(fresh, "flip")->isChecked() || field<QCheckBox>(fresh, "crop")->isChecked());
    const std::pair<const char*, int> spins[] = {{"quality", 92},  {"brightness", 100}, {"border", 0},
                                                 {"wm_width", 300}, {"wm_opacity", 70},  {"wm_margin", 30}};
    for (const auto& [name, value] : spins) EXPECT_EQ(field<QSpinBox>(fresh, name)->value(), value) << name;
    const QComboBox* position = field<QComboBox>(fresh, "wm_position");
    EXPECT_EQ(position->currentText(), QStringLiteral("오른쪽 아래"));
    EXPECT_EQ(position->count(), 7);
}

// A root chosen in the settings reaches a page that is already open.
TEST_F(PastePage, FolderFieldFollowsANewSaveRoot) {
    // Again a page of its own, whose folder field still holds the default. It is built before the
    // root changes, so the new text can only come from an update to an open page.
    PasteSavePage open;
    save::savedir::set_root(home.file("새 저장 폴더"));
    EXPECT_EQ(field<QLineEdit>(open, "folder")->text().toStdString(), (home.file("새 저장 폴더") / "사진" / "붙여넣기").string());
}

TEST_F(PastePage, PastesTheClipboardImage) {
    QImage shot(64, 48, QImage::Format_RGB32);
    shot.fill(QColor(10, 200, 30));
    // Allocated with new because the clipboard takes ownership of the data given to setMimeData.
    auto* mime = new QMimeData;
    mime->setImageData(shot);
    // The file is 5×5 and the image 64×48, so the caption below tells which of the two was taken.
    mime->setUrls({QUrl::fromLocalFile(q(write_png(home.file("a.png"), solid(5, 5))))});
    QGuiApplication::clipboard()->setMimeData(mime);

    testutil::ModalAnswers boxes;
    button(&page, QStringLiteral("붙여넣기"))->click();
    EXPECT_TRUE(seen(boxes).isEmpty());
    ASSERT_EQ(page.images().size(), 1u);  // the image wins over the file list
    EXPECT_EQ(page.images()[0].pixel(3, 3), Color(10, 200, 30));
    EXPECT_EQ(captions(page), QStringList{QStringLiteral("#1  64×48")});
    EXPECT_TRUE(counts(&page, QStringLiteral("1장")));
    // A new picture starts unticked but can be ticked, so the buttons that work on ticked pictures
    // leave it alone until the user marks it.
    EXPECT_EQ(gallery(page)->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(gallery(page)->item(0)->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(PastePage, PastesTheImageFilesOfTheClipboardList) {
    // A directory with a picture's extension, to show that the name alone is not enough.
    fs::create_directory(home.file("folder.jpg"));
    std::ofstream(home.file("broken.png")) << "not a picture";
    // Two of the seven entries qualify. "two.PNG" shows that the case of the extension does not
    // matter, and "three.tif" holds a good picture but has an extension the page does not take.
    // The rest are a file that cannot be decoded, a directory, a missing file and a web link.
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(q(write_png(home.file("one.png"), solid(30, 20)))),
        QUrl::fromLocalFile(q(write_png(home.file("two.PNG"), solid(12, 34)))),
        QUrl::fromLocalFile(q(write_png(home.file("three.tif"), solid(8, 8)))),
        QUrl::fromLocalFile(q(home.file("broken.png"))),
        QUrl::fromLocalFile(q(home.file("folder.jpg"))),
        QUrl::fromLocalFile(q(home.file("missing.png"))),
        QUrl(QStringLiteral("https://example.com/x.png")),
    };
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(mime);

    testutil::ModalAnswers boxes;
    button(&page, QStringLiteral("붙여넣기"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery(page)->count() == 2; }, 30000));
    // Entries that cannot be used are dropped without a word as long as others in the same paste
    // succeed.
    EXPECT_TRUE(seen(boxes).isEmpty());
    EXPECT_EQ(captions(page), (QStringList{QStringLiteral("#1  30×20"), QStringLiteral("#2  12×34")}));
    EXPECT_TRUE(counts(&page, QStringLiteral("2장")));
}

TEST_F(PastePage, TellsWhatIsMissingFromTheClipboard) {
    auto* links = new QMimeData;
    // Neither path exists in this test's home, so the paste yields no picture at all.
    links->setUrls({QUrl::fromLocalFile(q(home.file("a.tif"))), QUrl::fromLocalFile(q(home.file("folder.jpg")))});
    QGuiApplication::clipboard()->setMimeData(links);
    testutil::ModalAnswers boxes;
    button(&page, QStringLiteral("붙여넣기"))->click();
    // The first message must be there before the clipboard changes, otherwise the order of the two
    // boxes compared below would not be certain.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 1; }, 30000));  // once the files were tried
    // Data with no formats at all: neither an image nor a file list, which brings up the other
    // message.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    button(&page, QStringLiteral("붙여넣기"))->click();
    // The advice names the capture the desktop it runs on has.
    const QString advice =
        platform::windows_desktop()
            ? QStringLiteral("클립보드에 이미지가 없습니다. Win + Shift + S로 캡처한 뒤 다시 시도하세요.")
            : QStringLiteral("클립보드에 이미지가 없습니다. 📸 영역 캡처 버튼이나 Print Screen(PrtSc) 키로 캡처한 뒤 "
                             "다시 시도하세요.");
    EXPECT_EQ(seen(boxes), (QStringList{
                               QStringLiteral("사진 추가|지원하는 이미지 파일이 없습니다."),
                               QStringLiteral("붙여넣기|") + advice,
                           }));
    EXPECT_TRUE(page.images().empty());
}

// The header's hint names the desktop's own capture key, and the Windows one only on Windows.
TEST_F(PastePage, HintNamesThisDesktopsCaptureKey) {
    QStringList hints;
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("Ctrl + V"))) hints << l->text();
    // Exactly one label may carry the hint; the checks below read the first entry.
    ASSERT_EQ(hints.size(), 1);
    // Compares two booleans, so it fails both when Windows lacks its key and when another desktop
    // shows it.
    EXPECT_EQ(hints[0].contains(QStringLiteral("Win + Shift + S")), platform::windows_desktop()) << hints[0].toStdString();
    EXPECT_TRUE(hints[0].contains(platform::windows_desktop() ? QStringLiteral("Win + Shift + S")
                                                              : QStringLiteral("Print Screen(PrtSc)")));
}

TEST_F(PastePage, TakesDroppedFilesAndImages) {
    QMimeData files;
    // "d.JpG" contains PNG data: the extension is matched without regard to case, and the format
    // is taken from the content. "e.tif" is passed over.
    files.setUrls({QUrl::fromLocalFile(q(write_png(home.file("d.JpG"), solid(21, 11)))),
                   QUrl::fromLocalFile(q(write_png(home.file("e.tif"), solid(9, 9))))});
    // Lives through all the drops below, so the single box expected near the end also proves that
    // the earlier drops were silent.
    testutil::ModalAnswers boxes;
    testutil::drop_mime(page, files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery(page)->count() == 1; }, 30000));
    EXPECT_EQ(captions(page), QStringList{QStringLiteral("#1  21×11")});

    // Dropped on the gallery, files still reach the page.
    QMimeData on_gallery;
    on_gallery.setUrls({QUrl::fromLocalFile(q(write_png(home.file("f.png"), solid(7, 6))))});
    // The drop goes to the viewport, the child widget of a scroll area that receives its drag
    // events, as with a real drop on the list.
    testutil::drop_mime(*gallery(page)->viewport(), on_gallery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery(page)->count() == 2; }, 30000));
    EXPECT_EQ(captions(page).last(), QStringLiteral("#2  7×6"));

    // Image data with a web link: the picture is added, then the link is found wanting.
    QMimeData both;
    QImage img(16, 9, QImage::Format_ARGB32);
    img.fill(Qt::red);
    both.setImageData(img);
    both.setUrls({QUrl(QStringLiteral("https://example.com/p.jpg"))});
    testutil::drop_mime(page, both);
    // Read without waiting: the picture is already third in the list before the link has been
    // looked at.
    EXPECT_EQ(captions(page).last(), QStringLiteral("#3  16×9"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 30000));
    EXPECT_EQ(seen(boxes), QStringList{QStringLiteral("사진 추가|지원하는 이미지 파일이 없습니다.")});

    // Plain text is refused while it is still being dragged, before any drop.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(testutil::drag_accepted(page, text));
}

// A turned picture gets the cell a picture of its new shape gets: its icon and
// size label are laid out again, not drawn over the old cell.
TEST_F(PastePage, TurnedThumbnailIsLaidOutAgain) {
    // The page is given a size and shown so that the list lays its rows out against real geometry.
    page.resize(1000, 700);
    page.show();
    add(page, testutil::noise_image(100, 300));
    add(page, testutil::noise_image(300, 100));
    // Lets the pending layout finish, so that the turn below meets cells already laid out for the
    // old shape.
    QApplication::processEvents();
    QListWidget* list = gallery(page);
    list->item(0)->setCheckState(Qt::Checked);
    button(&page, QStringLiteral("↻"))->click();
    QApplication::processEvents();
    const QRect first = list->visualItemRect(list->item(0));
    const QRect second = list->visualItemRect(list->item(1));
    // Turning the 100×300 picture makes it 300×100, the shape of its neighbour, so both cells must
    // now have the same size.
    EXPECT_EQ(first.size(), second.size());
    EXPECT_FALSE(first.intersects(second));
}

// Ticked items win over highlighted ones; a turn one way and back restores the pixels.
TEST_F(PastePage, RotatesAndRemovesTheMarkedPictures) {
    // The widths 40, 41, 42 and 43 identify the pictures in the captions after turning and
    // removing.
    for (int i = 0; i < 4; ++i) add(page, testutil::noise_image(40 + i, 20));
    ASSERT_EQ(page.images().size(), 4u);
    const Image second = page.images()[1];
    QListWidget* list = gallery(page);
    // Rows 1 and 3 are ticked and rows 0 and 2 highlighted. The two sets do not overlap, so a
    // wrong choice would show as the wrong captions changing.
    list->item(1)->setCheckState(Qt::Checked);
    list->item(3)->setCheckState(Qt::Checked);
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);

    button(&page, QStringLiteral("↻"))->click();
    EXPECT_EQ(captions(page), (QStringList{QStringLiteral("#1  40×20"), QStringLiteral("#2  20×41"),
                                           QStringLiteral("#3  42×20"), QStringLiteral("#4  20×43")}));
    // A clockwise turn moves (x, y) to (height - 1 - y, x). With a height of 20, the corner (0, 0)
    // lands on (19, 0).
    EXPECT_EQ(page.images()[1].pixel(19, 0), second.pixel(0, 0));  // clockwise: the top-left corner goes top-right
    button(&page, QStringLiteral("↺"))->click();
    // Also shows that the ticks survive a turn, since the second button worked on the same picture
    // without it being ticked again.
    EXPECT_TRUE(raster::pixels_equal(page.images()[1], second));

    button(&page, QStringLiteral("선택 삭제"))->click();
    // The pictures left are numbered afresh: the 42-wide one moves from #3 to #2.
    EXPECT_EQ(captions(page), (QStringList{QStringLiteral("#1  40×20"), QStringLiteral("#2  42×20")}));
    EXPECT_TRUE(counts(&page, QStringLiteral("2장")));

    // Nothing ticked: the highlighted rows, also with the Delete key.
    list->clearSelection();
    list->item(0)->setSelected(true);
    page.show();
    // Key events go to the focused widget of the active window, so the page has to be active
    // before the list takes the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(captions(page), QStringList{QStringLiteral("#1  42×20")});
    list->clearSelection();
    button(&page, QStringLiteral("↻"))->click();  // nothing marked: nothing changes
    EXPECT_EQ(captions(page), QStringList{QStringLiteral("#1  42×20")});

    button(&page, QStringLiteral("전체 삭제"))->click();
    EXPECT_TRUE(page.images().empty());
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(counts(&page, QStringLiteral("0장")));
}

// Three pictures at 200 px high as JPEG with a text watermark: names, sizes,
// format and the count in the notice; the list stays; a second save takes "_2".
TEST_F(PastePage, SavesEveryPictureNumberedByKeyword) {
    add(page, solid(400, 300));
    add(page, solid(300, 600));
    add(page, solid(1000, 500));
    field<QSpinBox>(page, "height")->setValue(200);
    // The outer spaces are trimmed and ":" and "/" each become "_", giving "리뷰_1_2". The picture
    // number follows directly, so the first file is "리뷰_1_21".
    field<QLineEdit>(page, "keyword")->setText(QStringLiteral("  리뷰:1/2  "));
    field<QLineEdit>(page, "watermark")->setText(QStringLiteral("  My Blog  "));
    field<QSpinBox>(page, "wm_width")->setValue(100);
    field<QSpinBox>(page, "wm_margin")->setValue(10);
    field<QSpinBox>(page, "wm_opacity")->setValue(100);

    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|3장을 저장했습니다.")});
    EXPECT_EQ(testutil::file_names(out), (std::set<std::string>{"리뷰_1_21.jpg", "리뷰_1_22.jpg", "리뷰_1_23.jpg"}));
    // Widths follow from the new height of 200: 400×300 gives 266.7, rounded to 267; 300×600 gives
    // 100; 1000×500 gives 400.
    const int widths[] = {267, 100, 400};
    for (int n = 1; n <= 3; ++n) {
        const Image img = raster::decode_file(out / ("리뷰_1_2" + std::to_string(n) + ".jpg"));
        EXPECT_EQ(img.info().format, "JPEG");
        EXPECT_EQ(img.mode(), Mode::RGB);
        EXPECT_EQ(img.width(), widths[n - 1]);
        EXPECT_EQ(img.height(), 200);
    }
    // The watermark sits at the bottom right; the top left is the picture alone.
    const Image first = raster::decode_file(out / "리뷰_1_21.jpg");
    // The first picture is 267×200. With a margin of 10 and a watermark width of 100, the mark
    // spans x from 157 to 256 and ends above y 190. The background is grey 100, so clearly lighter
    // or darker pixels belong to the text.
    int marked = 0;
    for (int y = 150; y < 190; ++y)
        for (int x = 157; x < 257; ++x) marked += first.pixel(x, y).r > 180 || first.pixel(x, y).r < 40;
    EXPECT_GT(marked, 50);
    // A tolerance of 3 allows for JPEG loss.
    EXPECT_NEAR(first.pixel(20, 20).r, 100, 3);

    EXPECT_EQ(captions(page).size(), 3);
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|3장을 저장했습니다.")});
    EXPECT_TRUE(fs::exists(out / "리뷰_1_21_2.jpg"));
    // Three new files beside the first three: the second save overwrote nothing.
    EXPECT_EQ(testutil::file_names(out).size(), 6u);
}

// Transparent parts of a pasted picture are white in the JPEG, not the black hidden under them.
TEST_F(PastePage, JpegShowsTransparencyOnWhite) {
    // Fully transparent with black underneath, so simply dropping the alpha would give a black
    // JPEG.
    add(page, Image(300, 200, Mode::RGBA, Color(0, 0, 0, 0)));
    field<QSpinBox>(page, "height")->setValue(200);
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
    const Image img = raster::decode_file(out / "블로그이미지1.jpg");
    const Color c = img.pixel(150, 100);
    // The darkest of the three channels is tested, with a little room below 255 for JPEG loss.
    EXPECT_GE(std::min({c.r, c.g, c.b}), 250);
}

// A phone photo in Display P3 keeps its profile in every format, a JPEG made
// white under transparent parts too, and no output says where it was taken.
TEST_F(PastePage, KeepsTheColourProfileAndDropsTheLocation) {
    QMimeData files;
    // Dropped as a file, not as picture data, so that the profile and location stored in it are
    // there to be kept or removed.
    files.setUrls({QUrl::fromLocalFile(q(testutil::write_phone_photo(home.file("phone.jpg"))))});
    testutil::drop_mime(page, files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery(page)->count() == 1; }, 30000));
    add(page, Image(300, 200, Mode::RGBA, Color(0, 0, 0, 0)));  // a transparent picture makes the JPEG flatten
    field<QSpinBox>(page, "height")->setValue(64);
    for (const char* format : {"JPG", "PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        // A folder for each format keeps the count at two and the first file the photo, which was
        // added first and is numbered 1.
        const fs::path folder = out / format;
        field<QLineEdit>(page, "folder")->setText(q(folder));
        field<QComboBox>(page, "format")->setCurrentText(QString::fromLatin1(format));
        EXPECT_EQ(save(), QStringList{QStringLiteral("완료|2장을 저장했습니다.")});
        const std::vector<fs::path> written = testutil::files_in(folder);
        ASSERT_EQ(written.size(), 2u);
        testutil::expect_keeps_p3(written.front());
        for (const fs::path& file : written) testutil::expect_no_location(file, false);
    }
}

// PNG keeps the alpha; an image watermark is scaled, faded and placed by its position.
TEST_F(PastePage, SavesPngWithAnImageWatermark) {
    // Already 100 pixels high, the height chosen below, so single pixels can be compared without
    // scaling in between.
    Image clear = Image(200, 100, Mode::RGBA, Color(100, 100, 100, 255));
    // The clear pixel is at the top right, out of reach of the watermark at the top left.
    clear.set_pixel(199, 0, Color(1, 2, 3, 0));
    add(page, clear);
    field<QSpinBox>(page, "height")->setValue(100);
    field<QComboBox>(page, "format")->setCurrentText(QStringLiteral("PNG"));
    // A keyword of nothing but spaces falls back to the default, as the file name checked below
    // shows.
    field<QLineEdit>(page, "keyword")->setText(QStringLiteral("   "));
    // The 25×25 logo is enlarged to 50 wide and, with a margin of 10, covers 10 to 59 in both
    // directions. The pixels read below are its centre, one in the margin and one just past its
    // right edge.
    field<QLineEdit>(page, "watermark")->setText(q(write_png(home.file("logo.png"), solid(25, 25, Color(255, 0, 0)))));
    field<QSpinBox>(page, "wm_width")->setValue(50);
    field<QComboBox>(page, "wm_position")->setCurrentText(QStringLiteral("왼쪽 위"));
    field<QSpinBox>(page, "wm_margin")->setValue(10);

    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
    const Image img = raster::decode_file(out / "블로그이미지1.png");
    EXPECT_EQ(img.info().format, "PNG");
    ASSERT_EQ(img.mode(), Mode::RGBA);
    EXPECT_EQ(img.pixel(199, 0).a, 0);
    // The opacity is left at its default of 70: red is 0.7 × 255 + 0.3 × 100 = 208.5, and green is
    // 0.3 × 100 = 30.
    const Color c = img.pixel(35, 35);  // 70 % red over grey
    EXPECT_NEAR(c.r, 208, 2);
    EXPECT_NEAR(c.g, 30, 2);
    EXPECT_EQ(img.pixel(5, 5), Color(100, 100, 100));
    EXPECT_EQ(img.pixel(65, 35), Color(100, 100, 100));
}

TEST_F(PastePage, StopsWithItsMessages) {
    EXPECT_EQ(save(), QStringList{QStringLiteral("저장|저장할 이미지가 없습니다.")});
    // With nothing to save, the page stops before it creates the folder.
    EXPECT_FALSE(fs::exists(out));

    add(page, solid(50, 50));
    std::ofstream(home.file("not_image.png")) << "text";
    QLineEdit* mark = field<QLineEdit>(page, "watermark");
    // Text that names an existing file is taken as an image watermark, so an undecodable one stops
    // the save and is not written out as text.
    mark->setText(q(home.file("not_image.png")));
    EXPECT_EQ(save(), QStringList{QStringLiteral("워터마크|워터마크 파일을 열 수 없습니다.")});
    EXPECT_TRUE(testutil::file_names(out).empty());

    // The bad watermark has to go first, or the next save would stop at the same message again.
    mark->clear();
    std::ofstream(home.file("plain")) << "a file";
    // No folder can be created below a regular file, whatever rights the test runs with.
    field<QLineEdit>(page, "folder")->setText(q(home.file("plain") / "sub"));
    const QStringList boxes = save();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("저장|폴더를 만들 수 없습니다.\n"))) << boxes[0].toStdString();
    // Text must follow the fixed sentence: the reason for the failure.
    EXPECT_GT(boxes[0].size(), QStringLiteral("저장|폴더를 만들 수 없습니다.\n").size());
}

TEST_F(PastePage, EmptyFolderFieldMeansThePasteFolder) {
    add(page, solid(50, 50));
    field<QLineEdit>(page, "folder")->setText(QStringLiteral("  "));
    EXPECT_EQ(save(), QStringList{QStringLiteral("완료|1장을 저장했습니다.")});
    EXPECT_TRUE(fs::exists(features::paste_save::detail::default_folder() / "블로그이미지1.jpg"));
    // The default folder is used for the save without being written back into the field.
    EXPECT_EQ(field<QLineEdit>(page, "folder")->text(), QStringLiteral("  "));
}

// A folder nobody may write into: every picture is skipped and the page says none was saved.
TEST_F(PastePage, UnwritableFolderSavesNothing) {
    add(page, solid(50, 50));
    add(page, solid(60, 50));
    // This directory exists, so the step that makes the folder passes and the failure comes with
    // each file. The kernel refuses new files there even to root.
    field<QLineEdit>(page, "folder")->setText(QStringLiteral("/proc/self"));
    EXPECT_EQ(save(), QStringList{QStringLiteral("저장|저장된 파일이 없습니다. 다시 시도해 주세요.")});
    // The pictures stay in the list, so the user can pick another folder and try again.
    EXPECT_EQ(page.images().size(), 2u);
}

// The second of three files is larger than the system lets a file grow: it is
// skipped, leaves nothing behind, and the others keep their numbers.
TEST_F(PastePage, SkipsAFileThatCannotBeWritten) {
    add(page, solid(300, 300));
    // Noise hardly compresses: 300 × 300 × 3 is 270,000 bytes, well over the limit of 65,536,
    // while the flat pictures stay far below it.
    add(page, testutil::noise_image(300, 300));
    add(page, solid(300, 300));
    field<QSpinBox>(page, "height")->setValue(300);
    field<QComboBox>(page, "format")->setCurrentText(QStringLiteral("PNG"));
    fs::create_directories(out);

    QStringList boxes;
    {
        // The inner block lifts the limit as soon as the save has ended, so it does not affect
        // anything written later in the run.
        testutil::FileSizeLimit limit(64 * 1024);
        boxes = save();
    }
    EXPECT_EQ(boxes, QStringList{QStringLiteral("완료|2장을 저장했습니다.")});
    // Number 2 is left as a gap and not given to the third picture.
    EXPECT_EQ(testutil::file_names(out), (std::set<std::string>{"블로그이미지1.png", "블로그이미지3.png"}));
}

TEST_F(PastePage, FullCaptureRestoresTheWindow) {
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    button(&page, QStringLiteral("🖥 전체 캡처"))->click();
    // Checked right after the click: the window is already out of the way before the event loop
    // runs again.
    EXPECT_TRUE(page.isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isMinimized(); }, 10000));
    // The offscreen screen can be grabbed: the capture joins the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.images().size() == 1; }, 10000));
}

// Ctrl+V reaches the page only while it is the page shown.
TEST_F(PastePage, PasteKeyWorksOnlyOnTheShownPage) {
    QImage shot(8, 8, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(shot);
    QStackedWidget stack;
    auto* other = new QWidget;
    // Allocated with new because the stack becomes the parent of both widgets and deletes them.
    auto* paste = new PasteSavePage;
    stack.addWidget(other);
    stack.addWidget(paste);
    stack.show();
    stack.activateWindow();
    // Shortcuts work in the active window, so without this wait the first check could pass for the
    // wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));

    QTest::keySequence(&stack, QKeySequence::Paste);
    EXPECT_TRUE(paste->images().empty());
    stack.setCurrentWidget(paste);
    // Puts the focus inside the page, so the shortcut has to work while a child widget holds it.
    gallery(*paste)->setFocus();
    QTest::keySequence(&stack, QKeySequence::Paste);
    EXPECT_EQ(paste->images().size(), 1u);
}

TEST_F(PastePage, DialogsFillTheListAndTheFields) {
    testutil::ModalAnswers answers;
    // The answer is queued before the click, because the dialog is opened and answered while the
    // click is being handled.
    answers.next_file(q(write_png(home.file("chosen.png"), solid(33, 22))));
    button(&page, QStringLiteral("사진 추가"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery(page)->count() == 1; }, 30000));
    EXPECT_EQ(captions(page), QStringList{QStringLiteral("#1  33×22")});

    fs::create_directories(home.file("elsewhere"));
    answers.next_file(q(home.file("elsewhere")));
    browse(&page, 0)->click();
    EXPECT_EQ(fs::path(field<QLineEdit>(page, "folder")->text().toStdString()), home.file("elsewhere"));

    QLineEdit* mark = field<QLineEdit>(page, "watermark");
    // Existing text shows that a chosen file replaces the field's content and is not added to it.
    mark->setText(QStringLiteral("old text"));
    answers.next_file(q(home.file("chosen.png")));
    browse(&page, 1)->click();
    EXPECT_EQ(fs::path(mark->text().toStdString()), home.file("chosen.png"));
    answers.next_file(QString());  // cancelled: the field stays
    browse(&page, 1)->click();
    EXPECT_EQ(fs::path(mark->text().toStdString()), home.file("chosen.png"));
    // Every queued answer was used. This matters for the cancelled dialog, where an unchanged
    // field alone would not prove that a dialog had opened.
    EXPECT_EQ(answers.pending(), 0u);
}

namespace {

// The region overlay once it shows, or null.
features::paste_save::capture::RegionOverlay* shown_overlay() {
    // The overlay is a window of its own, not a child of the page, so it is looked for among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* overlay = qobject_cast<features::paste_save::capture::RegionOverlay*>(w); overlay && w->isVisible())
            return overlay;
    return nullptr;
}

}  // namespace

// A capture gives the window back as it was shown: maximised stays maximised.
// The region overlay says what to do while it waits.
TEST_F(PastePage, CaptureGivesTheWindowBackAsItWas) {
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (maximised)
            page.showMaximized();
        else
            page.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Confirms the starting state, without which the comparison after the capture would mean
        // nothing.
        ASSERT_EQ(page.isMaximized(), maximised);

        button(&page, QStringLiteral("📸 영역 캡처"))->click();
        QWidget* overlay = nullptr;
        // The assignment inside the condition keeps the overlay that ended the wait for the steps
        // below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (overlay = shown_overlay()) != nullptr; }, 10000));
        auto* tip = testutil::named<QLabel>(*overlay, QStringLiteral("capture_instruction"));
        EXPECT_TRUE(tip->isVisible());
        EXPECT_TRUE(tip->text().contains(QStringLiteral("드래그")));
        EXPECT_TRUE(tip->text().contains(QStringLiteral("Esc")));
        EXPECT_TRUE(overlay->rect().contains(tip->geometry())) << "the instruction is on the screen";
        // Wider than half of the text on one line: the instruction may wrap once or so, but not
        // shrink to a narrow column.
        EXPECT_GT(tip->width(), tip->fontMetrics().horizontalAdvance(tip->text()) / 2);
        QTest::keyClick(overlay, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isMinimized(); }, 10000));
        EXPECT_EQ(page.isMaximized(), maximised);

        // The full capture takes a different route with no overlay, so the window state is checked
        // for it as well.
        button(&page, QStringLiteral("🖥 전체 캡처"))->click();
        EXPECT_TRUE(page.isMinimized());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isMinimized(); }, 10000));
        EXPECT_EQ(page.isMaximized(), maximised);
    }
}

// Esc in the region overlay: the window comes back, nothing is added, nothing is said.
TEST_F(PastePage, CancelledRegionCaptureRestoresTheWindow) {
    // Set up before the capture starts, so a box raised at any point of it would be recorded.
    testutil::ModalAnswers boxes;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    button(&page, QStringLiteral("📸 영역 캡처"))->click();
    EXPECT_TRUE(page.isMinimized());
    QWidget* overlay = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (overlay = shown_overlay()) != nullptr; }, 10000));
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isMinimized(); }, 10000));
    EXPECT_TRUE(page.images().empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

// A region dragged on the overlay joins the list at its own size and the window
// comes back; a drag too small to be a region adds nothing.
TEST_F(PastePage, DraggedRegionJoinsTheList) {
    struct Case {
        QPoint from, to;
        QStringList captions;
    };
    // Both end points belong to the region: 69 - 10 + 1 = 60 wide and 59 - 20 + 1 = 40 high. The
    // second drag is 41 high but only 4 wide, so one short side is enough to reject it.
    const Case cases[] = {
        {{10, 20}, {69, 59}, {QStringLiteral("#1  60×40")}},
        {{10, 20}, {13, 60}, {}},
    };
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const Case& c : cases) {
        // Empties the list so that numbering starts at #1 and the picture from the previous case
        // does not count.
        button(&page, QStringLiteral("전체 삭제"))->click();
        testutil::ModalAnswers boxes;
        button(&page, QStringLiteral("📸 영역 캡처"))->click();
        QWidget* overlay = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (overlay = shown_overlay()) != nullptr; }, 10000));
        QTest::mousePress(overlay, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(overlay, c.to);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, c.to);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isMinimized(); }, 10000));
        // Read as soon as the window is back, with no further wait: by then the region is already
        // in the list.
        EXPECT_EQ(captions(page), c.captions);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The gallery's icons hold only what they show; the list keeps every full
// picture for saving.
TEST_F(PastePage, IconsAreIconSizedWhileThePicturesStayWhole) {
    const fs::path file = write_png(home.file("big.png"), testutil::noise_image(1200, 300));
    testutil::drop_urls(page, {QUrl::fromLocalFile(q(file))});
    // Nothing has run the event loop since the drop, so the opened picture cannot have been handed
    // over yet.
    EXPECT_TRUE(page.images().empty()) << "the file opens off the GUI thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.images().size() == 1; }, 30000));
    add(page, solid(100, 900));
    ASSERT_EQ(page.images().size(), 2u);
    EXPECT_EQ(page.images()[0].width(), 1200);
    EXPECT_EQ(page.images()[1].height(), 900);
    // One size means the icon holds a single pixmap. The longer side is fitted to 150 and the
    // other rounded down: 300 × 150 / 1200 = 37.5 gives 37, and below 100 × 150 / 900 = 16.7 gives
    // 16.
    EXPECT_EQ(gallery(page)->item(0)->icon().availableSizes(), QList<QSize>{QSize(150, 37)});
    EXPECT_EQ(gallery(page)->item(1)->icon().availableSizes(), QList<QSize>{QSize(16, 150)});
}
