#include "features/viewer/ui/viewer_page.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"
#include "widgets/qt_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <fstream>

using namespace features::viewer;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

void save_png(const raster::Image& img, const fs::path& p) { raster::save(img, p, {.format = "PNG"}); }

raster::Image solid(int w, int h, raster::Color c) { return raster::Image(w, h, raster::Mode::RGBA, c); }

// Waits until every loader the page started has finished and reported.
void settle() {
    EXPECT_TRUE(QTest::qWaitFor([]() { return widgets::qt_helpers::alive_count() == 0; }, 30000));
    QTest::qWait(20);
}

QListWidget* photos(ViewerPage& page) { return testutil::named<QListWidget>(page, "photos"); }
QLabel* preview(ViewerPage& page) { return testutil::named<QLabel>(page, "preview"); }
void press(ViewerPage& page, const QString& text) {
    testutil::find_button(&page, text)->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
}

QStringList rows(ViewerPage& page) {
    QStringList out;
    for (int i = 0; i < photos(page)->count(); ++i) out << photos(page)->item(i)->text();
    return out;
}

class ViewerPageTest : public ::testing::Test {
protected:
    // Opens `folder` as the user would: its picture dropped on the page.
    void open_folder(const fs::path& folder) { testutil::drop_urls(_page, {QUrl::fromLocalFile(q(folder))}); }

    void SetUp() override {
        fs::create_directories(_dir);
        save_png(solid(64, 48, raster::Color(0, 0, 255)), _dir / "B.PNG");
        raster::Image cam(40, 30, raster::Mode::RGB, raster::Color(200, 100, 0));
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Pindo";
        exif["Exif.Image.Model"] = "P1";
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        cam.info().exif.assign(blob.begin(), blob.end());
        raster::save(cam, _dir / "a.jpg", {.format = "JPEG", .quality = 90});
        std::ofstream(_dir / "c.CR2") << "not a raw file";
        std::ofstream(_dir / "notes.txt") << "text";
        _page.resize(900, 700);
    }
    testutil::TempHome _home;
    fs::path _dir = _home.file("photos");
    ViewerPage _page;
};

}  // namespace

TEST_F(ViewerPageTest, BrowsingAFolder) {
    EXPECT_EQ(preview(_page)->text(), "폴더를 열어 사진을 넘겨보세요. RAW(카메라 원본)도 열립니다.");
    press(_page, "다음 ▶");  // no folder yet: nothing happens
    EXPECT_EQ(widgets::qt_helpers::alive_count(), 0u);

    open_folder(_dir);
    EXPECT_EQ(rows(_page), QStringList({"B.PNG", "a.jpg", "c.CR2  [RAW]"}));
    EXPECT_EQ(photos(_page)->currentRow(), 0);
    settle();
    EXPECT_EQ(_page.info_text(), "B.PNG   ·   64×48  ·  0KB");
    ASSERT_FALSE(_page.photo().empty());
    EXPECT_FALSE(preview(_page)->pixmap().isNull());
    // Small photos are enlarged to the preview minus 10 pixels.
    const QSize shown = preview(_page)->pixmap().size();
    EXPECT_TRUE(shown.width() == preview(_page)->width() - 10 || shown.height() == preview(_page)->height() - 10);
    EXPECT_GT(shown.width(), 64);

    press(_page, "◀ 이전");  // at the first photo: nothing is loaded again
    EXPECT_EQ(widgets::qt_helpers::alive_count(), 0u);
    EXPECT_FALSE(preview(_page)->pixmap().isNull());
    press(_page, "다음 ▶");
    EXPECT_EQ(preview(_page)->text(), "불러오는 중...");
    EXPECT_TRUE(_page.photo().empty());  // nothing to print or copy until the selected photo is in
    settle();
    EXPECT_TRUE(_page.info_text().startsWith("a.jpg   ·   40×30  ·  "));
    EXPECT_TRUE(_page.info_text().endsWith("  ·  Pindo P1"));

    press(_page, "다음 ▶");
    EXPECT_EQ(preview(_page)->text(), "불러오는 중...  (RAW 디코딩 — 잠시)");
    settle();
    EXPECT_EQ(preview(_page)->text(), "이 파일을 열 수 없습니다.");
    EXPECT_TRUE(_page.photo().empty());
    EXPECT_TRUE(_page.info_text().startsWith("a.jpg"));  // the line of the photo before stays
    press(_page, "다음 ▶");  // at the last photo
    EXPECT_EQ(widgets::qt_helpers::alive_count(), 0u);
    EXPECT_EQ(preview(_page)->text(), "이 파일을 열 수 없습니다.");

    // The same folder again starts over at the first photo.
    open_folder(_dir);
    EXPECT_EQ(photos(_page)->currentRow(), 0);
    settle();
    EXPECT_EQ(_page.photo().width(), 64);

    // A folder that cannot be listed changes nothing; one without photos
    // leaves nothing selected to act on.
    open_folder(_home.file("missing"));
    EXPECT_EQ(photos(_page)->count(), 3);
    fs::create_directories(_home.file("empty"));
    open_folder(_home.file("empty"));
    EXPECT_EQ(photos(_page)->count(), 0);
    EXPECT_EQ(preview(_page)->text(), "이 폴더에 이미지가 없습니다.");
    EXPECT_TRUE(_page.photo().empty());
}

// A large photo follows the preview as the page shrinks and grows: it is
// scaled to the view each time, never kept large and cut.
TEST_F(ViewerPageTest, ThePhotoIsScaledToEveryNewSizeOfThePreview) {
    const fs::path big = _home.file("big");
    fs::create_directories(big);
    save_png(solid(3000, 2000, raster::Color(0, 160, 0)), big / "large.png");
    _page.resize(1100, 800);
    _page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&_page));
    open_folder(big);
    settle();
    ASSERT_FALSE(preview(_page)->pixmap().isNull());
    for (const QSize size : {QSize(700, 450), QSize(1100, 800), QSize(560, 400)}) {
        _page.resize(size);
        QCoreApplication::processEvents();
        QLabel* view = preview(_page);
        const QSize shown = view->pixmap().size();
        SCOPED_TRACE(size.width());
        EXPECT_LE(view->width(), size.width()) << "the view fits the page";
        EXPECT_LE(shown.width(), view->width() - 10);
        EXPECT_LE(shown.height(), view->height() - 10);
        EXPECT_TRUE(shown.width() == view->width() - 10 || shown.height() == view->height() - 10)
            << "as large as the view allows";
    }
}

TEST_F(ViewerPageTest, ALateResultOfAnEarlierSelectionIsDropped) {
    // A large photo that takes a while to decode, selected just before a small one.
    raster::Image big(4000, 3000, raster::Mode::RGB);
    cv::randu(big.mat(), 0, 255);
    raster::save(big, _dir / "0_big.png", {.format = "PNG", .compress_level = 1});
    open_folder(_dir);
    photos(_page)->setCurrentRow(1);
    settle();
    ASSERT_EQ(_page.photo().width(), 64);
    photos(_page)->setCurrentRow(0);
    photos(_page)->setCurrentRow(1);
    settle();  // both loaders, the big one last
    EXPECT_EQ(_page.photo().width(), 64);
    EXPECT_TRUE(_page.info_text().startsWith("B.PNG"));
}

TEST_F(ViewerPageTest, PrintCopyAndSaveActOnThePhoto) {
    testutil::ModalAnswers boxes;
    press(_page, "🖨 인쇄");
    press(_page, "클립보드 복사");
    press(_page, "이 형식으로 저장");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "인쇄");
    EXPECT_EQ(boxes.boxes[0].text, "먼저 사진을 선택하세요.");

    // A 30 x 10 photo, half transparent on the right.
    raster::Image photo = solid(30, 10, raster::Color(255, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 15; x < 30; ++x) photo.set_pixel(x, y, raster::Color(0, 255, 0, 0));
    fs::create_directories(_home.file("one"));
    save_png(photo, _home.file("one/p.png"));
    open_folder(_home.file("one"));
    settle();
    ASSERT_EQ(_page.photo().width(), 30);

    // Enlarged to the page, centred, aspect ratio kept.
    QImage sheet(300, 300, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    _page.print_to(sheet);
    EXPECT_EQ(sheet.pixelColor(5, 150), QColor(Qt::red));
    EXPECT_EQ(sheet.pixelColor(140, 105), QColor(Qt::red));
    EXPECT_EQ(sheet.pixelColor(5, 95), QColor(Qt::white));
    EXPECT_EQ(sheet.pixelColor(5, 205), QColor(Qt::white));
    EXPECT_EQ(sheet.pixelColor(200, 150), QColor(Qt::white));  // transparent part

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = q(_home.file("print.pdf"));
    printer.setOutputFileName(pdf);
    _page.print_to(printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));

    press(_page, "클립보드 복사");
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(30, 10));
    EXPECT_EQ(_page.info_text(), "클립보드에 복사됨 — 다른 탭에서 Ctrl+V 로 붙여넣을 수 있어요.");

    boxes.boxes.clear();
    const QString folder = core::paths::to_qstring(save::savedir::folder("convert", false));
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    for (int i = 1; i <= 3; ++i) press(_page, "이 형식으로 저장");
    ASSERT_EQ(boxes.boxes.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        const QString path = folder + "/변환_" + day + QString("_%1.jpg").arg(i, 2, 10, QChar('0'));
        EXPECT_EQ(boxes.boxes[size_t(i - 1)].text, "저장했습니다.\n" + path);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    const raster::Image jpg = raster::decode_file((folder + "/변환_" + day + "_01.jpg").toStdString());
    EXPECT_GT(jpg.pixel(25, 5).r, 240);  // white where the photo was transparent
    EXPECT_GT(jpg.pixel(25, 5).g, 240);

    boxes.boxes.clear();
    testutil::named<QComboBox>(_page, "format")->setCurrentText("PNG");
    press(_page, "이 형식으로 저장");
    const raster::Image png = raster::decode_file((folder + "/변환_" + day + "_01.png").toStdString());
    EXPECT_EQ(png.pixel(25, 5).a, 0);
    EXPECT_EQ(png.pixel(5, 5), raster::Color(255, 0, 0));
}

// A phone photo converted to every format keeps its Display P3 profile and
// carries no EXIF, so nothing says where it was taken.
TEST_F(ViewerPageTest, ConvertingKeepsTheColourProfileAndDropsTheLocation) {
    fs::create_directories(_home.file("one"));
    testutil::write_phone_photo(_home.file("one/phone.jpg"));
    open_folder(_home.file("one"));
    settle();
    ASSERT_EQ(_page.photo().width(), 96);
    for (const char* format : {"JPG", "PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        testutil::named<QComboBox>(_page, "format")->setCurrentText(format);
        testutil::ModalAnswers boxes;
        press(_page, "이 형식으로 저장");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const fs::path file = core::paths::to_path(boxes.boxes[0].text.section('\n', 1));
        testutil::expect_keeps_p3(file);
        testutil::expect_no_location(file, false);
    }
}

TEST_F(ViewerPageTest, ASaveThatCannotBeWrittenIsReported) {
    fs::create_directories(_home.file("one"));
    save_png(solid(8, 8, raster::Color(1, 2, 3)), _home.file("one/p.png"));
    open_folder(_home.file("one"));
    settle();
    // No save folder can be made under a file.
    std::ofstream(_home.file("Pictures")) << "x";
    testutil::ModalAnswers boxes;
    press(_page, "이 형식으로 저장");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "저장");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 중 문제가 발생했습니다.\n"));
}

TEST_F(ViewerPageTest, TheFolderDialog) {
    testutil::ModalAnswers dialogs;
    dialogs.next_file(q(_dir));
    press(_page, "폴더 열기");
    EXPECT_EQ(photos(_page)->count(), 3);
    dialogs.next_file("");
    press(_page, "폴더 열기");
    EXPECT_EQ(photos(_page)->count(), 3);
    EXPECT_EQ(dialogs.pending(), 0u);
    settle();
}

TEST_F(ViewerPageTest, DropsOpenAFolder) {
    testutil::drop_urls(_page, {QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile(q(_home.file("gone")))});
    EXPECT_EQ(photos(_page)->count(), 0);

    testutil::drop_urls(_page,
                        {QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile(q(_dir)), QUrl::fromLocalFile("/")});
    EXPECT_EQ(photos(_page)->count(), 3);

    fs::create_directories(_home.file("other"));
    save_png(solid(8, 8, raster::Color(1, 2, 3)), _home.file("other/z.png"));
    std::ofstream(_home.file("other/readme.txt")) << "x";
    testutil::drop_urls(_page, {QUrl::fromLocalFile(q(_home.file("other/readme.txt")))});
    EXPECT_EQ(rows(_page), QStringList({"z.png"}));
    settle();
    EXPECT_EQ(_page.photo().width(), 8);
}

// A folder unpacked from an archive made on another system: a name in CP949
// (배경 is b9 e8 b0 e6) beside the same name in UTF-8. Both are listed, the
// undecodable bytes shown as U+FFFD, and each opens by its own bytes; a file
// manager's drag of the CP949 file (its bytes percent-escaped) opens the folder.
TEST_F(ViewerPageTest, NamesThatAreNotUtf8AreListedAndOpened) {
    const fs::path dir = _home.file("unpacked");
    fs::create_directories(dir);
    save_png(solid(20, 10, raster::Color(255, 0, 0)), dir / fs::path("\xb9\xe8\xb0\xe6.png"));
    save_png(solid(30, 10, raster::Color(0, 255, 0)), dir / core::paths::to_path_utf8("배경.png"));
    const QString cp949_shown = QString(4, QChar(0xFFFD)) + ".png";

    open_folder(dir);
    // By bytes: b9 comes before the UTF-8 of 배 (eb b0 b0).
    EXPECT_EQ(rows(_page), QStringList({cp949_shown, "배경.png"}));
    settle();
    EXPECT_EQ(_page.photo().width(), 20);
    EXPECT_EQ(_page.info_text(), cp949_shown + "   ·   20×10  ·  0KB");
    press(_page, "다음 ▶");
    settle();
    EXPECT_EQ(_page.photo().width(), 30);

    open_folder(_dir);
    EXPECT_EQ(photos(_page)->count(), 3);
    testutil::drop_urls(_page, {QUrl::fromEncoded(QUrl::fromLocalFile(q(dir)).toEncoded() + "/%B9%E8%B0%E6.png")});
    EXPECT_EQ(rows(_page), QStringList({cp949_shown, "배경.png"}));
    settle();
    EXPECT_EQ(_page.photo().width(), 20);
}
