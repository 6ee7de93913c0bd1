#include "features/viewer/ui/viewer_page.h"

#include "raster/codec.h"
#include "support/drops.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "widgets/qt_helpers.h"
#include "save/savedir.h"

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

QStringList rows(const ViewerPage& page) {
    QStringList out;
    for (int i = 0; i < page.list->count(); ++i) out << page.list->item(i)->text();
    return out;
}

class ViewerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_);
        save_png(solid(64, 48, raster::Color(0, 0, 255)), dir_ / "B.PNG");
        raster::Image cam(40, 30, raster::Mode::RGB, raster::Color(200, 100, 0));
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Pindo";
        exif["Exif.Image.Model"] = "P1";
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        cam.info().exif.assign(blob.begin(), blob.end());
        raster::save(cam, dir_ / "a.jpg", {.format = "JPEG", .quality = 90});
        std::ofstream(dir_ / "c.CR2") << "not a raw file";
        std::ofstream(dir_ / "notes.txt") << "text";
        page_.resize(900, 700);
    }
    testutil::TempHome home_;
    fs::path dir_ = home_.file("photos");
    ViewerPage page_;
};

}  // namespace

TEST_F(ViewerPageTest, BrowsingAFolder) {
    EXPECT_EQ(page_.preview->text(), "폴더를 열어 사진을 넘겨보세요. RAW(카메라 원본)도 열립니다.");
    page_._step(1);  // no folder yet: nothing happens
    EXPECT_FALSE(page_._worker);

    page_._load_folder(q(dir_));
    EXPECT_EQ(rows(page_), QStringList({"B.PNG", "a.jpg", "c.CR2  [RAW]"}));
    EXPECT_EQ(page_.list->currentRow(), 0);
    settle();
    EXPECT_EQ(page_.info->text(), "B.PNG   ·   64×48  ·  0KB");
    ASSERT_FALSE(page_._pil.empty());
    EXPECT_FALSE(page_.preview->pixmap().isNull());
    // Small photos are enlarged to the preview minus 10 pixels.
    const QSize shown = page_.preview->pixmap().size();
    EXPECT_TRUE(shown.width() == page_.preview->width() - 10 || shown.height() == page_.preview->height() - 10);
    EXPECT_GT(shown.width(), 64);

    auto* first = page_._worker.get();
    page_._step(-1);  // at the first photo
    EXPECT_EQ(page_._worker.get(), first);
    page_._step(1);
    EXPECT_EQ(page_.preview->text(), "불러오는 중...");
    EXPECT_TRUE(page_._pil.empty());  // nothing to print or copy until the selected photo is in
    settle();
    EXPECT_TRUE(page_.info->text().startsWith("a.jpg   ·   40×30  ·  "));
    EXPECT_TRUE(page_.info->text().endsWith("  ·  Pindo P1"));

    page_._step(1);
    EXPECT_EQ(page_.preview->text(), "불러오는 중...  (RAW 디코딩 — 잠시)");
    settle();
    EXPECT_EQ(page_.preview->text(), "이 파일을 열 수 없습니다.");
    EXPECT_TRUE(page_._pil.empty());
    EXPECT_TRUE(page_.info->text().startsWith("a.jpg"));  // the line of the photo before stays
    auto* last = page_._worker.get();
    page_._step(1);
    EXPECT_EQ(page_._worker.get(), last);

    // The same folder again starts over at the first photo.
    page_._load_folder(q(dir_));
    EXPECT_EQ(page_.list->currentRow(), 0);
    settle();
    EXPECT_EQ(page_._pil.width(), 64);

    // A folder that cannot be listed changes nothing; one without photos
    // leaves nothing selected to act on.
    page_._load_folder(q(home_.file("missing")));
    EXPECT_EQ(page_.list->count(), 3);
    fs::create_directories(home_.file("empty"));
    page_._load_folder(q(home_.file("empty")));
    EXPECT_EQ(page_.list->count(), 0);
    EXPECT_EQ(page_.preview->text(), "이 폴더에 이미지가 없습니다.");
    EXPECT_TRUE(page_._pil.empty());
}

TEST_F(ViewerPageTest, ALateResultOfAnEarlierSelectionIsDropped) {
    // A large photo that takes a while to decode, selected just before a small one.
    raster::Image big(4000, 3000, raster::Mode::RGB);
    cv::randu(big.mat(), 0, 255);
    raster::save(big, dir_ / "0_big.png", {.format = "PNG", .compress_level = 1});
    page_._load_folder(q(dir_));
    page_._select(1);
    settle();
    ASSERT_EQ(page_._pil.width(), 64);
    page_._select(0);
    page_._select(1);
    settle();  // both loaders, the big one last
    EXPECT_EQ(page_._pil.width(), 64);
    EXPECT_TRUE(page_.info->text().startsWith("B.PNG"));
}

TEST_F(ViewerPageTest, PrintCopyAndSaveActOnThePhoto) {
    testutil::ModalAnswers boxes;
    page_._print();
    page_._copy();
    page_._save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "인쇄");
    EXPECT_EQ(boxes.boxes[0].text, "먼저 사진을 선택하세요.");

    // A 30 x 10 photo, half transparent on the right.
    raster::Image photo = solid(30, 10, raster::Color(255, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 15; x < 30; ++x) photo.set_pixel(x, y, raster::Color(0, 255, 0, 0));
    fs::create_directories(home_.file("one"));
    save_png(photo, home_.file("one/p.png"));
    page_._load_folder(q(home_.file("one")));
    settle();
    ASSERT_EQ(page_._pil.width(), 30);

    // Enlarged to the page, centred, aspect ratio kept.
    QImage sheet(300, 300, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    page_._print_to(sheet);
    EXPECT_EQ(sheet.pixelColor(5, 150), QColor(Qt::red));
    EXPECT_EQ(sheet.pixelColor(140, 105), QColor(Qt::red));
    EXPECT_EQ(sheet.pixelColor(5, 95), QColor(Qt::white));
    EXPECT_EQ(sheet.pixelColor(5, 205), QColor(Qt::white));
    EXPECT_EQ(sheet.pixelColor(200, 150), QColor(Qt::white));  // transparent part

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = q(home_.file("print.pdf"));
    printer.setOutputFileName(pdf);
    page_._print_to(printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));

    page_._copy();
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(30, 10));
    EXPECT_EQ(page_.info->text(), "클립보드에 복사됨 — 다른 탭에서 Ctrl+V 로 붙여넣을 수 있어요.");

    boxes.boxes.clear();
    const QString folder = QString::fromStdString(save::savedir::folder("convert", false));
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    for (int i = 1; i <= 3; ++i) page_._save();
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
    page_.fmt->setCurrentText("PNG");
    page_._save();
    const raster::Image png = raster::decode_file((folder + "/변환_" + day + "_01.png").toStdString());
    EXPECT_EQ(png.pixel(25, 5).a, 0);
    EXPECT_EQ(png.pixel(5, 5), raster::Color(255, 0, 0));
}

TEST_F(ViewerPageTest, ASaveThatCannotBeWrittenIsReported) {
    fs::create_directories(home_.file("one"));
    save_png(solid(8, 8, raster::Color(1, 2, 3)), home_.file("one/p.png"));
    page_._load_folder(q(home_.file("one")));
    settle();
    // No save folder can be made under a file.
    std::ofstream(home_.file("Pictures")) << "x";
    testutil::ModalAnswers boxes;
    page_._save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "저장");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 중 문제가 발생했습니다.\n"));
}

TEST_F(ViewerPageTest, TheFolderDialog) {
    testutil::ModalAnswers dialogs;
    dialogs.next_file(q(dir_));
    page_._open_folder();
    EXPECT_EQ(page_.list->count(), 3);
    dialogs.next_file("");
    page_._open_folder();
    EXPECT_EQ(page_.list->count(), 3);
    EXPECT_EQ(dialogs.pending(), 0u);
    settle();
}

TEST_F(ViewerPageTest, DropsOpenAFolder) {
    testutil::drop_urls(page_, {QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile(q(home_.file("gone")))});
    EXPECT_EQ(page_.list->count(), 0);

    testutil::drop_urls(page_,
                        {QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile(q(dir_)), QUrl::fromLocalFile("/")});
    EXPECT_EQ(page_.list->count(), 3);

    fs::create_directories(home_.file("other"));
    save_png(solid(8, 8, raster::Color(1, 2, 3)), home_.file("other/z.png"));
    std::ofstream(home_.file("other/readme.txt")) << "x";
    testutil::drop_urls(page_, {QUrl::fromLocalFile(q(home_.file("other/readme.txt")))});
    EXPECT_EQ(rows(page_), QStringList({"z.png"}));
    settle();
    EXPECT_EQ(page_._pil.width(), 8);
}
